#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "link/LumoTransferCoordinator.h"
#include "link/LumoTransferMessages.h"
#include "link/RemoveItem.h"
#include "platform/ErrorDescription.h"
#include "platform/ThreadCheck.h"
#include "platform/Uuid.h"

namespace tavrel {
namespace {

bool plainHeader(const LumoHeader& header) {
    return !header.transferId && !header.sequence;
}

QString resultStatus(bool ok, const std::optional<QString>& purpose) {
    if (!ok) return QStringLiteral("对方未能保存文件");
    if (purpose == LumoFileTransfer::screenshotPurpose) return QStringLiteral("截图已发送到对方剪贴板");
    if (purpose == LumoFileTransfer::clipboardImagePurpose) return QStringLiteral("剪贴板图片已发送到对方");
    return QStringLiteral("文件已发送并由对方保存");
}

}  // namespace

void LumoTransferCoordinator::start(const QUrl& url, std::optional<QString> purpose, std::optional<QString> requestId,
                                    std::optional<QUrl> cleanupURL) {
    assertOwnThread(this);
    if (outgoing_) throw LumoError::message(QStringLiteral("已有文件正在发送"));
    auto sender = std::make_shared<LumoFileSender>(url, std::move(purpose), std::move(requestId));
    const QString id = uuidString();
    const LumoFileOffer offer = sender->offer();
    outgoing_ = Outgoing{id, std::move(sender), std::move(cleanupURL), 0, Phase::ready};
    if (onBusyChanged) onBusyChanged(true);
    status(QStringLiteral("等待对方接收文件：") + offer.name);
    transmit(transferFrame(transferMessage::offer, id, offer.toJson()), id, std::nullopt);
    arm(outgoingTimer_, id, timeouts_.offerAnswer);
}

void LumoTransferCoordinator::ready(const LumoFrame& frame) {
    if (!outgoing_ || frame.header.id != outgoing_->id || outgoing_->phase != Phase::ready ||
        !plainHeader(frame.header))
        return;
    if (!TransferAnswer::fromJson(json::parseObject(frame.payload)).ok) {
        cancelTransfer(outgoing_->id, QStringLiteral("对方拒绝接收文件"), false);
        return;
    }
    // The first chunk is read now: its step is timed from here, as each later one is from the
    // acknowledgement before it, and no longer by the offer's time-out.
    arm(outgoingTimer_, outgoing_->id, timeouts_.chunkAck);
    sendNextChunk();
}

void LumoTransferCoordinator::sendNextChunk() {
    if (!outgoing_) return;
    outgoing_->phase = Phase::reading;
    readAndSend(this, outgoing_->id, outgoing_->sender);
}

// The next piece is read on the sender's lane while this thread goes on; the outgoing
// time-out armed for the chunk before keeps running, so a read that never ends ends the
// transfer with it. Ends at once, without a turn of the event loop, when the read ahead is
// there already.
QCoro::Task<> LumoTransferCoordinator::readAndSend(QPointer<LumoTransferCoordinator> self, QString id,
                                                   std::shared_ptr<LumoFileSender> sender) {
    std::optional<QByteArray> chunk;
    std::optional<LumoFileFinish> finish;
    std::exception_ptr error;
    try {
        chunk = co_await sender->nextChunk();
        if (!chunk) finish = co_await sender->finish();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !self->outgoing_ || self->outgoing_->sender != sender) co_return;
    if (error)
        self->transferFailed(id, errorDescription(error));
    else if (chunk)
        self->sendChunk(std::move(*chunk));
    else
        self->sendFinish(*finish);
}

void LumoTransferCoordinator::sendChunk(QByteArray chunk) {
    const QString id = outgoing_->id;
    outgoing_->phase = Phase::chunk;
    transmit(sequencedFrame(transferMessage::chunk, id, outgoing_->sequence, std::move(chunk)), id, std::nullopt);
    arm(outgoingTimer_, id, timeouts_.chunkAck);
    // Both queue on the sender's one worker thread: the read goes first, as the next step
    // waits for it and not for the hash.
    outgoing_->sender->readNextAhead();
    outgoing_->sender->hashHandedOut();
}

void LumoTransferCoordinator::sendFinish(const LumoFileFinish& finish) {
    const QString id = outgoing_->id;
    outgoing_->phase = Phase::result;
    transmit(transferFrame(transferMessage::finish, id, finish.toJson()), id, std::nullopt);
    arm(outgoingTimer_, id, timeouts_.result);
}

void LumoTransferCoordinator::chunkAcknowledged(const LumoFrame& frame) {
    const LumoHeader& header = frame.header;
    if (!outgoing_ || header.id != outgoing_->id || outgoing_->phase != Phase::chunk ||
        header.transferId != outgoing_->id || header.sequence != qint64(outgoing_->sequence) ||
        !frame.payload.isEmpty())
        return;
    ++outgoing_->sequence;
    // The next chunk is read first: its time-out runs from here, so a read that never ends
    // ends the transfer, and a time-out of the chunk before that was held back lapses.
    arm(outgoingTimer_, outgoing_->id, timeouts_.chunkAck);
    sendNextChunk();
}

void LumoTransferCoordinator::finishOutgoing(const LumoFrame& frame) {
    if (!outgoing_ || frame.header.id != outgoing_->id || outgoing_->phase != Phase::result ||
        !plainHeader(frame.header))
        return;
    const bool ok = TransferAnswer::fromJson(json::parseObject(frame.payload)).ok;
    Outgoing record = std::move(*outgoing_);
    outgoing_.reset();
    outgoingTimer_.timer.stop();
    if (record.cleanupURL) removeItemInBackground(*record.cleanupURL);
    if (onBusyChanged) onBusyChanged(false);
    status(resultStatus(ok, record.sender->offer().purpose));
    logger_.info(QStringLiteral("文件发送结束，成功：%1"), {log::publicValue(ok ? QStringLiteral("true") : QStringLiteral("false"))});
}

}  // namespace tavrel
