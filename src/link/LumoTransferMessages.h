#pragma once

#include "link/LumoFrame.h"

#include <QJsonObject>
#include <QString>

namespace tavrel {

// The seven messages of a file transfer; the side that owns the file is the sender.
namespace transferMessage {
inline const QString offer = QStringLiteral("file.offer");
inline const QString ready = QStringLiteral("file.ready");
inline const QString chunk = QStringLiteral("file.chunk");
inline const QString chunkAck = QStringLiteral("file.chunk.ack");
inline const QString finish = QStringLiteral("file.finish");
inline const QString result = QStringLiteral("file.result");
inline const QString cancel = QStringLiteral("file.cancel");
}  // namespace transferMessage

// The body of "file.ready" (accepts or refuses an offer) and "file.result" (file saved or not).
struct TransferAnswer {
    bool ok;

    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("ok"), ok}}; }
    // Throws json::JsonError.
    static TransferAnswer fromJson(const QJsonObject& object);
};

// Frames of a transfer other than chunks and acknowledgements: version 1, the transfer's
// identifier as id, no transferId, no sequence.
LumoFrame transferFrame(const QString& type, const QString& id, const QJsonObject& body);
LumoFrame transferFrame(const QString& type, const QString& id);
// "file.chunk" and "file.chunk.ack": the identifier also as transferId, with the sequence.
LumoFrame sequencedFrame(const QString& type, const QString& id, quint32 sequence, QByteArray payload);

}  // namespace tavrel
