#pragma once

#include "link/LumoFrame.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tavrel {

// The messages of companion mode beside the file transfer ("file.*").
namespace companionMessage {
inline const QString clipboardText = QStringLiteral("clipboard.text");
inline const QString clipboardAck = QStringLiteral("clipboard.ack");
inline const QString clipboardRequest = QStringLiteral("clipboard.request");
inline const QString screenRequest = QStringLiteral("screen.request");
inline const QString screenError = QStringLiteral("screen.error");
}  // namespace companionMessage

// The body of "clipboard.ack": whether the receiver put the text on its clipboard.
struct ClipboardAck {
    bool ok;

    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("ok"), ok}}; }
    // Throws json::JsonError.
    static ClipboardAck fromJson(const QJsonObject& object);
};

// The body of "screen.error": why no screenshot comes.
struct ScreenshotError {
    QString message;

    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("message"), message}}; }
    // Throws json::JsonError.
    static ScreenshotError fromJson(const QJsonObject& object);
};

// What the pairing QR code holds, as compact JSON with its keys in this order: "host", "port",
// "certificate", "token".
struct PairingDetails {
    QString host;
    quint16 port;
    QString certificate;
    QString token;

    QByteArray toJson() const;
};

// A companion frame as this side sends it: version 1, no transferId, no sequence.
LumoFrame companionFrame(const QString& type, const QString& id, QByteArray payload = {});

}  // namespace tavrel
