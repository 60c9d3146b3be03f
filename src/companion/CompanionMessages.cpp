#include "companion/CompanionMessages.h"

#include "link/LumoJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavrel {
namespace {

// One JSON string literal, escaped as the JSON writer escapes it.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

ClipboardAck ClipboardAck::fromJson(const QJsonObject& object) {
    return ClipboardAck{json::requiredBool(object, u"ok")};
}

ScreenshotError ScreenshotError::fromJson(const QJsonObject& object) {
    return ScreenshotError{json::requiredString(object, u"message")};
}

// Written by hand: QJsonObject keeps its keys sorted, and the code's reader may expect them
// in the order the phone's side declares them.
QByteArray PairingDetails::toJson() const {
    QByteArray out;
    out.reserve(certificate.size() + 128);
    out += "{\"host\":" + jsonString(host);
    out += ",\"port\":" + QByteArray::number(port);
    out += ",\"certificate\":" + jsonString(certificate);
    out += ",\"token\":" + jsonString(token) + '}';
    return out;
}

LumoFrame companionFrame(const QString& type, const QString& id, QByteArray payload) {
    return LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), std::move(payload));
}

}  // namespace tavrel
