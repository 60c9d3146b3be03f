/*
 * Builds the frames that both sides of a transfer send, and reads the yes-or-no body that answers
 * an offer or a finish.
 */
#include "link/LumoTransferMessages.h"

#include "link/LumoJson.h"

namespace tavrel {

TransferAnswer TransferAnswer::fromJson(const QJsonObject& object) {
    return TransferAnswer{json::requiredBool(object, u"ok")};
}

LumoFrame transferFrame(const QString& type, const QString& id, const QJsonObject& body) {
    return LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), json::write(body));
}

LumoFrame transferFrame(const QString& type, const QString& id) {
    return LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), QByteArray());
}

LumoFrame sequencedFrame(const QString& type, const QString& id, quint32 sequence, QByteArray payload) {
    // receiveChunk and chunkAcknowledged compare both id and transferId with the running
    // transfer's; qint64 holds every quint32 sequence without turning negative.
    return LumoFrame(LumoHeader(1, id, type, id, qint64(sequence)), std::move(payload));
}

}  // namespace tavrel
