#include "link/LumoTransferCoordinator.h"

#include "link/LumoTransferMessages.h"
#include "link/RemoveItem.h"
#include "platform/ErrorDescription.h"
#include "platform/ThreadCheck.h"

#include <algorithm>
#include <mutex>

namespace tavrel {

// Lets a write completion on another thread reach the coordinator only while it exists: the
// destructor clears the pointer under the lock, and an event posted before that is dropped
// with the object.
struct LumoTransferCoordinator::WriteGuard {
    explicit WriteGuard(LumoTransferCoordinator* coordinator) : coordinator(coordinator) {}
    std::mutex mutex;
    LumoTransferCoordinator* coordinator;
};

LumoTransferCoordinator::LumoTransferCoordinator(SendFunction send, DestinationChooser chooseDestination,
                                                 LumoTransferTimeouts timeouts, QObject* parent)
    : QObject(parent),
      send_(std::move(send)),
      chooseDestination_(std::move(chooseDestination)),
      timeouts_(timeouts),
      logger_(QStringLiteral("文件传输")),
      writeGuard_(std::make_shared<WriteGuard>(this)) {
    // Precise: a coarse timer may end a time-out up to 5 % early.
    for (TimeoutSlot* slot : {&outgoingTimer_, &incomingTimer_}) {
        slot->timer.setSingleShot(true);
        slot->timer.setTimerType(Qt::PreciseTimer);
    }
    connect(&outgoingTimer_.timer, &QTimer::timeout, this, [this] { outgoingTimedOut(); });
    connect(&incomingTimer_.timer, &QTimer::timeout, this, [this] { incomingTimedOut(); });
}

LumoTransferCoordinator::~LumoTransferCoordinator() {
    // A commit under way holds the receiver past this point: without the cancel it would go on
    // to save a file whose transfer nobody ends.
    if (incoming_ && incoming_->receiver) incoming_->receiver->cancel();
    std::lock_guard lock(writeGuard_->mutex);
    writeGuard_->coordinator = nullptr;
}

void LumoTransferCoordinator::receive(LumoFrame frame) {
    handleInOrder(frame, [this, frame] { handle(frame); });
}

// Each frame is handled in the state that the image's hand-over leaves, as if it had run in
// between, as it did when it blocked this thread.
void LumoTransferCoordinator::handleInOrder(const LumoFrame& frame, std::function<void()> handling) {
    assertOwnThread(this);
    if (overflowed_) return;
    if (!holding()) {
        handling();
        return;
    }
    if (held_.hold(frame, std::move(handling))) return;
    overflowed_ = true;
    held_.clear();
    if (onTooManyHeldFrames) onTooManyHeldFrames();
}

void LumoTransferCoordinator::handleTimeoutInOrder(std::function<void()> timedOut) {
    assertOwnThread(this);
    if (holding())
        held_.holdStep(std::move(timedOut));
    else
        timedOut();
}

void LumoTransferCoordinator::handle(const LumoFrame& frame) {
    try {
        dispatch(frame);
    } catch (...) {
        handlerFailed(frame.header, currentErrorDescription());
    }
}

void LumoTransferCoordinator::dispatch(const LumoFrame& frame) {
    const QString& type = frame.header.type;
    if (type == transferMessage::offer)
        acceptOffer(frame);
    else if (type == transferMessage::ready)
        ready(frame);
    else if (type == transferMessage::chunk)
        receiveChunk(frame);
    else if (type == transferMessage::chunkAck)
        chunkAcknowledged(frame);
    else if (type == transferMessage::finish)
        finishIncoming(frame);
    else if (type == transferMessage::result)
        finishOutgoing(frame);
    else if (type == transferMessage::cancel)
        cancelTransfer(frame.header.id, QStringLiteral("对方取消了文件传输"), false);
}

void LumoTransferCoordinator::handlerFailed(const LumoHeader& header, const QString& description) {
    logger_.error(QStringLiteral("文件传输失败：%1"), {log::publicValue(description)});
    const QString id = header.transferId.value_or(header.id);
    // A bad offer that is not the running incoming transfer is turned away on its own; the
    // transfers that are running go on untouched.
    if (header.type == transferMessage::offer && !(incoming_ && incoming_->id == id)) {
        transmit(transferFrame(transferMessage::cancel, id), std::nullopt, std::nullopt);
        return;
    }
    cancelTransfer(id, QStringLiteral("文件传输失败：") + description, true);
}

// A failure of the disk work that a handler handed on, found once it was awaited.
void LumoTransferCoordinator::transferFailed(const QString& id, const QString& description) {
    logger_.error(QStringLiteral("文件传输失败：%1"), {log::publicValue(description)});
    cancelTransfer(id, QStringLiteral("文件传输失败：") + description, true);
}

void LumoTransferCoordinator::transmit(LumoFrame frame, std::optional<QString> outgoingID,
                                       std::optional<QString> incomingID) {
    std::weak_ptr<WriteGuard> weakGuard = writeGuard_;
    send_(std::move(frame), [weakGuard, outgoingID, incomingID](std::exception_ptr error) {
        if (!error || (!outgoingID && !incomingID)) return;
        const QString description = errorDescription(error);
        const std::shared_ptr<WriteGuard> guard = weakGuard.lock();
        if (!guard) return;
        std::lock_guard lock(guard->mutex);
        if (!guard->coordinator) return;
        // Always on a later turn of the coordinator's thread, after the sending operation ended.
        QMetaObject::invokeMethod(
            guard->coordinator,
            [coordinator = guard->coordinator, outgoingID, incomingID, description] {
                coordinator->writeFailed(outgoingID, incomingID, description);
            },
            Qt::QueuedConnection);
    });
}

void LumoTransferCoordinator::writeFailed(std::optional<QString> outgoingID, std::optional<QString> incomingID,
                                          const QString& description) {
    const std::optional<QString> id = outgoingID ? outgoingID : incomingID;
    if (id) cancelTransfer(*id, QStringLiteral("文件发送失败：") + description, false);
}

void LumoTransferCoordinator::arm(TimeoutSlot& slot, const QString& id, std::chrono::milliseconds timeout) {
    slot.timer.stop();
    slot.id = id;
    slot.step = timeout;
    slot.armedAt = DiskProgress::Clock::now();
    ++slot.armed;
    slot.timer.start(timeout);
}

void LumoTransferCoordinator::outgoingTimedOut() {
    // The frames that came in before it go first, as they did when the hand-over blocked this
    // thread: an acknowledgement among them re-arms the time-out, and this one then lapses.
    handleTimeoutInOrder([this, id = outgoingTimer_.id, armed = outgoingTimer_.armed] {
        if (outgoingTimer_.armed == armed) cancelTransfer(id, QStringLiteral("文件发送超时"), true);
    });
}

// Stopped once a finishing transfer is committed, so it ends one that still awaits its last
// writes, its sync or its rename, but only once that disk has got nothing done for a whole step.
// An end that waits for the rename has its own step, and then takes place.
void LumoTransferCoordinator::incomingTimedOut() {
    if (const std::optional<std::chrono::milliseconds> left = incomingStepLeft()) {
        incomingTimer_.timer.start(*left);
        return;
    }
    if (incoming_ && incoming_->id == incomingTimer_.id && incoming_->endAfterRename) {
        const PendingEnd end = *incoming_->endAfterRename;
        abandonIncoming(end.message, end.notifyPeer);
        return;
    }
    cancelTransfer(incomingTimer_.id, QStringLiteral("文件接收超时"), true);
}

std::optional<std::chrono::milliseconds> LumoTransferCoordinator::incomingStepLeft() const {
    if (!incoming_ || incoming_->id != incomingTimer_.id || !incoming_->receiver || incoming_->awaitingDisk == 0)
        return std::nullopt;
    const DiskProgress::Clock::time_point quietSince =
        std::max(incoming_->receiver->lastProgress(), incomingTimer_.armedAt);
    const DiskProgress::Clock::duration left = quietSince + incomingTimer_.step - DiskProgress::Clock::now();
    if (left <= DiskProgress::Clock::duration::zero()) return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

void LumoTransferCoordinator::cancelTransfer(QString id, const QString& message, bool notifyPeer) {
    const bool outgoingMatches = outgoing_ && outgoing_->id == id;
    const bool incomingMatches = incoming_ && incoming_->id == id;
    if (!outgoingMatches && !incomingMatches) return;
    // An image that ends before it has been handed over, or a transfer before its part file is
    // made, frees the frames held for it, on a later turn, once the operation that ended it is
    // over; its finish or its part file, when it comes, finds its transfer gone.
    const bool releasesHeld = incomingMatches && waiting();
    if (releasesHeld) awaitingHandOver_ = false;
    const IncomingEnd incomingEnd = incomingMatches ? endIncoming() : IncomingEnd::now;
    if (outgoingMatches) {
        Outgoing record = std::move(*outgoing_);
        outgoing_.reset();
        if (record.cleanupURL) removeItemInBackground(*record.cleanupURL);
        outgoingTimer_.timer.stop();
        if (onBusyChanged) onBusyChanged(false);
    }
    if (incomingMatches) {
        if (incomingEnd == IncomingEnd::received) {
            completeIncoming(incoming_->offer.size);
        } else if (incomingEnd == IncomingEnd::afterTheRename) {
            awaitRename(message, notifyPeer);
        } else {
            Incoming record = std::move(*incoming_);
            incoming_.reset();
            abandonIncoming(record);
        }
    }
    if (outgoingMatches || incomingEnd == IncomingEnd::now) reportEnd(id, message, notifyPeer);
    if (releasesHeld)
        QMetaObject::invokeMethod(this, [this] { handleHeldFrames(this); }, Qt::QueuedConnection);
}

// A plain file's rename cannot be called back: the file it has saved is received, whatever
// ends its transfer, and while it runs its outcome decides. An image is only received once it
// has been handed over.
LumoTransferCoordinator::IncomingEnd LumoTransferCoordinator::endIncoming() {
    if (!incoming_->receiver || LumoFileTransfer::isImagePurpose(incoming_->offer.purpose)) return IncomingEnd::now;
    switch (incoming_->receiver->cancel()) {
    case LumoFileReceiver::Cancelled::byTheRename:
        return IncomingEnd::afterTheRename;
    case LumoFileReceiver::Cancelled::tooLate:
        return IncomingEnd::received;
    case LumoFileReceiver::Cancelled::now:
        break;
    }
    return IncomingEnd::now;
}

// The first end that comes while the rename runs waits for its outcome (commitIncoming): a file
// it saves is received, and a failed rename ends the transfer with this end. A rename that has
// not come back within a step is a disk that stopped answering, and the end then takes place.
void LumoTransferCoordinator::awaitRename(const QString& message, bool notifyPeer) {
    if (incoming_->endAfterRename) return;
    incoming_->endAfterRename = PendingEnd{message, notifyPeer};
    arm(incomingTimer_, incoming_->id, timeouts_.nextChunk);
}

void LumoTransferCoordinator::abandonIncoming(const QString& message, bool notifyPeer) {
    const QString id = incoming_->id;
    Incoming record = std::move(*incoming_);
    incoming_.reset();
    abandonIncoming(record);
    reportEnd(id, message, notifyPeer);
}

// The failed end of an incoming transfer whose record was just taken out.
void LumoTransferCoordinator::abandonIncoming(Incoming& record) {
    if (record.receiver) record.receiver->cancel();
    if (LumoFileTransfer::isImagePurpose(record.offer.purpose) && record.destination)
        removeItemInBackground(*record.destination);
    record.receiver.reset();
    incomingTimer_.timer.stop();
    if (onReceivingChanged) onReceivingChanged(false);
    if (onIncomingEnded) onIncomingEnded(record.offer, false);
}

void LumoTransferCoordinator::reportEnd(const QString& id, const QString& message, bool notifyPeer) {
    if (notifyPeer) transmit(transferFrame(transferMessage::cancel, id), std::nullopt, std::nullopt);
    status(message);
    logger_.info(QStringLiteral("文件传输结束：%1"), {log::publicValue(message)});
}

void LumoTransferCoordinator::cancelAll(bool notifyPeer) {
    assertOwnThread(this);
    if (outgoing_) cancelTransfer(outgoing_->id, QStringLiteral("文件发送已取消"), notifyPeer);
    if (incoming_) cancelTransfer(incoming_->id, QStringLiteral("文件接收已取消"), notifyPeer);
}

void LumoTransferCoordinator::cancelScreenshot(const QString& requestId) {
    assertOwnThread(this);
    if (incoming_ && incoming_->offer.purpose == LumoFileTransfer::screenshotPurpose &&
        incoming_->offer.requestId == requestId)
        cancelTransfer(incoming_->id, QStringLiteral("截图接收已取消"), true);
}

void LumoTransferCoordinator::status(const QString& text) const {
    if (onStatus) onStatus(text);
}

}  // namespace tavrel
