#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "link/LumoTransferCoordinator.h"
#include "link/LumoTransferMessages.h"
#include "link/RemoveItem.h"
#include "platform/ErrorDescription.h"

#include <QPointer>

namespace tavrel {
namespace {

constexpr qsizetype maxOfferBody = 2048;
constexpr qsizetype maxFinishBody = 1024;
constexpr qint64 maxSequence = 4294967295LL;

QString receivedStatus(const std::optional<QString>& purpose) {
    if (purpose == LumoFileTransfer::screenshotPurpose) return QStringLiteral("远程截图已复制到剪贴板");
    if (purpose == LumoFileTransfer::clipboardImagePurpose) return QStringLiteral("远程剪贴板图片已复制");
    return QStringLiteral("文件已接收并保存");
}

// Deletes the received image however the hand-over ends.
struct ImageFileRemover {
    const QUrl& url;
    ~ImageFileRemover() { removeItemInBackground(url); }
};

// What an awaited task ended with: nothing, or what it threw. Wrapped, because a task keeps
// its result and its own exception in one variant and so cannot return an exception_ptr.
struct Ended {
    std::exception_ptr error;
};

QCoro::Task<Ended> endOf(QCoro::Task<> task) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return Ended{error};
}

// The image callback, with copies of it and its arguments: the coordinator may go away
// meanwhile. The file is gone once it has ended.
QCoro::Task<> handOver(std::function<QCoro::Task<>(LumoFileOffer, QUrl)> callback, LumoFileOffer offer,
                       QUrl destination) {
    const ImageFileRemover remover{destination};
    if (!callback) throw LumoError::message(QStringLiteral("无法处理截图"));
    co_await callback(std::move(offer), destination);
}

}  // namespace

void LumoTransferCoordinator::acceptOffer(const LumoFrame& frame) {
    const LumoHeader& header = frame.header;
    if (header.transferId || header.sequence || frame.payload.size() > maxOfferBody)
        throw LumoError::message(QStringLiteral("文件请求无效"));
    LumoFileOffer offer = LumoFileOffer::fromJson(json::parseObject(frame.payload));
    offer.validate();
    if (incoming_ || (outgoing_ && outgoing_->id == header.id)) {
        transmit(transferFrame(transferMessage::ready, header.id, TransferAnswer{false}.toJson()), std::nullopt,
                 std::nullopt);
        return;
    }
    const quint64 serial = nextSerial_++;
    incoming_ = Incoming{header.id, offer, nullptr, std::nullopt, false, serial, 0, std::nullopt};
    if (onReceivingChanged) onReceivingChanged(true);
    arm(incomingTimer_, header.id, timeouts_.destination);
    QPointer<LumoTransferCoordinator> self(this);
    chooseDestination_(offer, [self, serial](std::optional<QUrl> destination) {
        if (self) self->destinationChosen(serial, std::move(destination));
    });
}

void LumoTransferCoordinator::destinationChosen(quint64 serial, std::optional<QUrl> destination) {
    // A late, repeated or stale answer finds its record gone, or already receiving.
    if (!incoming_ || incoming_->serial != serial || incoming_->receiver || incoming_->creatingPartFile) return;
    if (!destination) {
        cancelTransfer(incoming_->id, QStringLiteral("已取消接收文件"), true);
        return;
    }
    incoming_->creatingPartFile = true;
    createReceiver(this, serial, std::move(*destination));
}

// The part file is made on the pool, and the offer is answered once it is there. A transfer
// that ends meanwhile leaves the receiver to go with this task, and its part file with it.
QCoro::Task<> LumoTransferCoordinator::createReceiver(QPointer<LumoTransferCoordinator> self, quint64 serial,
                                                      QUrl destination) {
    std::shared_ptr<LumoFileReceiver> receiver;
    std::exception_ptr error;
    try {
        // In statements of their own, as GCC 12 needs (LumoFileReceiver::verify).
        QCoro::Task<std::shared_ptr<LumoFileReceiver>> creating =
            LumoFileReceiver::create(self->incoming_->offer, destination);
        receiver = co_await std::move(creating);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !self->incomingIs(serial)) co_return;
    self->incoming_->creatingPartFile = false;
    self->receiverCreated(std::move(receiver), error, std::move(destination));
    self->handleHeldFrames(self);
}

void LumoTransferCoordinator::receiverCreated(std::shared_ptr<LumoFileReceiver> receiver, std::exception_ptr error,
                                              QUrl destination) {
    const QString id = incoming_->id;
    if (error) {
        cancelTransfer(id, QStringLiteral("无法接收文件：") + errorDescription(error), true);
        return;
    }
    incoming_->receiver = std::move(receiver);
    incoming_->destination = std::move(destination);
    status(QStringLiteral("正在接收文件：") + incoming_->offer.name);
    transmit(transferFrame(transferMessage::ready, id, TransferAnswer{true}.toJson()), std::nullopt, id);
    arm(incomingTimer_, id, timeouts_.firstChunk);
}

void LumoTransferCoordinator::receiveChunk(const LumoFrame& frame) {
    const LumoHeader& header = frame.header;
    const bool valid = incoming_ && incoming_->receiver && header.id == incoming_->id &&
                       header.transferId == incoming_->id && header.sequence && *header.sequence >= 0 &&
                       *header.sequence <= maxSequence;
    if (!valid) throw LumoError::message(QStringLiteral("文件分块标识无效"));
    QCoro::Task<> stored = incoming_->receiver->append(frame.payload, quint32(*header.sequence));
    ++incoming_->awaitingDisk;
    acknowledgeWhenStored(this, incoming_->serial, header, std::move(stored));
}

// The acknowledgement goes out once the chunk before this one is written and on its way to the
// disk, so a slow disk slows the peer and not this thread; the incoming time-out armed by the
// acknowledgement before keeps running, so a disk that gets nothing done for a whole step ends
// the transfer with it. Ends at once, without a turn of the event loop, when that write is
// done already.
QCoro::Task<> LumoTransferCoordinator::acknowledgeWhenStored(QPointer<LumoTransferCoordinator> self, quint64 serial,
                                                             LumoHeader header, QCoro::Task<> stored) {
    const Ended written = co_await endOf(std::move(stored));
    if (!self || !self->incomingIs(serial)) co_return;
    --self->incoming_->awaitingDisk;
    if (written.error) {
        self->handlerFailed(header, errorDescription(written.error));
        co_return;
    }
    const auto sequence = quint32(*header.sequence);
    self->transmit(sequencedFrame(transferMessage::chunkAck, header.id, sequence, QByteArray()), std::nullopt, header.id);
    self->arm(self->incomingTimer_, header.id, self->timeouts_.nextChunk);
    self->incoming_->receiver->storeAccepted();
}

void LumoTransferCoordinator::finishIncoming(const LumoFrame& frame) {
    const LumoHeader& header = frame.header;
    const bool valid = incoming_ && incoming_->receiver && header.id == incoming_->id && !header.transferId &&
                       !header.sequence && frame.payload.size() <= maxFinishBody;
    if (!valid) throw LumoError::message(QStringLiteral("文件结束消息无效"));
    const LumoFileFinish finish = LumoFileFinish::fromJson(json::parseObject(frame.payload));
    // What follows an image may depend on it: a text after a screenshot finds it pasted.
    if (LumoFileTransfer::isImagePurpose(incoming_->offer.purpose)) awaitingHandOver_ = true;
    ++incoming_->awaitingDisk;
    commitIncoming(this, incoming_->serial, header, finish, incoming_->receiver);
}

// Verifying awaits the last writes and the digest, and the commit writes out the rest, syncs and
// renames the file and syncs its folder on the pool: these are the disk's steps, timed as a
// chunk's write is, so the incoming time-out keeps running until they are done and ends a
// transfer whose disk stopped answering. The hand-over of an image may decode it on the pool;
// frames wait behind an image until it has ended. The receiver goes along, as the coordinator
// may go away meanwhile; so does the image's own clean-up, for a rename that ends after its
// transfer (the image's folder is its own, so nothing else is there to delete).
QCoro::Task<> LumoTransferCoordinator::commitIncoming(QPointer<LumoTransferCoordinator> self, quint64 serial,
                                                      LumoHeader header, LumoFileFinish finish,
                                                      std::shared_ptr<LumoFileReceiver> receiver) {
    const bool image = LumoFileTransfer::isImagePurpose(self->incoming_->offer.purpose);
    const QUrl destination = *self->incoming_->destination;
    Ended end = co_await endOf(receiver->verify(finish));
    if (!self || !self->incomingIs(serial)) co_return;
    if (!end.error) {
        end = co_await endOf(receiver->commit());
        if (!self || !self->incomingIs(serial)) {
            if (image) removeItemInBackground(destination);
            co_return;
        }
    }
    --self->incoming_->awaitingDisk;
    if (!end.error) self->incomingTimer_.timer.stop();
    if (!end.error && image) {
        end = co_await endOf(handOver(self->onScreenshot, self->incoming_->offer, destination));
        if (!self || !self->incomingIs(serial)) co_return;
    }
    self->endCommit(header, finish.size, end.error);
}

void LumoTransferCoordinator::endCommit(const LumoHeader& header, qint64 size, std::exception_ptr error) {
    const QPointer<LumoTransferCoordinator> self(this);
    awaitingHandOver_ = false;
    // A failure ends the transfer as a handler's would, or as the end that waited for the
    // rename would have.
    try {
        if (error) std::rethrow_exception(error);
        completeIncoming(size);
    } catch (...) {
        if (const std::optional<PendingEnd> end = incoming_ ? incoming_->endAfterRename : std::nullopt)
            abandonIncoming(end->message, end->notifyPeer);
        else
            handlerFailed(header, currentErrorDescription());
    }
    handleHeldFrames(self);
}

void LumoTransferCoordinator::completeIncoming(qint64 size) {
    Incoming record = std::move(*incoming_);
    incoming_.reset();
    incomingTimer_.timer.stop();
    if (onReceivingChanged) onReceivingChanged(false);
    if (onIncomingEnded) onIncomingEnded(record.offer, true);
    status(receivedStatus(record.offer.purpose));
    logger_.info(QStringLiteral("文件接收成功，字节数：%1"), {log::publicValue(QString::number(size))});
    transmit(transferFrame(transferMessage::result, record.id, TransferAnswer{true}.toJson()), std::nullopt,
             std::nullopt);
}

// `self` watches this coordinator: a callback that ran on the way may have dropped it.
void LumoTransferCoordinator::handleHeldFrames(const QPointer<LumoTransferCoordinator>& self) {
    // A held frame may finish another image, or answer another offer; the rest then wait for
    // that one.
    while (self && !waiting() && !held_.empty()) {
        const std::function<void()> next = held_.takeFirst();
        next();
    }
}

}  // namespace tavrel
