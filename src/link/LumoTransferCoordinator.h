#pragma once

#include "link/HeldFrames.h"
#include "link/LumoFileReceiver.h"
#include "link/LumoFileSender.h"
#include "link/LumoFileTransfer.h"
#include "link/LumoFrame.h"
#include "platform/DiskProgress.h"
#include "platform/Log.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavrel {

namespace transferTimeout {
using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds offerAnswer = 120s;    // after "file.offer"
inline constexpr std::chrono::milliseconds chunkAck = 30s;        // after each "file.chunk"
inline constexpr std::chrono::milliseconds result = 1800s;        // after "file.finish"
inline constexpr std::chrono::milliseconds destination = 120s;    // an offer taken, destination asked
inline constexpr std::chrono::milliseconds firstChunk = 30s;      // after "file.ready" {"ok":true}
inline constexpr std::chrono::milliseconds nextChunk = 30s;       // after each "file.chunk.ack"
}  // namespace transferTimeout

struct LumoTransferTimeouts {
    std::chrono::milliseconds offerAnswer = transferTimeout::offerAnswer;
    std::chrono::milliseconds chunkAck = transferTimeout::chunkAck;
    std::chrono::milliseconds result = transferTimeout::result;
    std::chrono::milliseconds destination = transferTimeout::destination;
    std::chrono::milliseconds firstChunk = transferTimeout::firstChunk;
    std::chrono::milliseconds nextChunk = transferTimeout::nextChunk;
};

// Moves files between this computer and the paired phone over frames: at most one outgoing
// and one incoming transfer at a time, each with one chunk in flight. It knows no sockets:
// frames leave through the send function, and a destination chooser decides where an offered
// file goes. Lives on one thread (the GUI thread); only send completions arrive from
// elsewhere, and they hop back before they touch anything. The disk work of a transfer runs
// on backgroundPool() while this thread awaits it, so that the peer waits instead of the
// window: "file.ready" goes out once the part file is made, the next chunk once it has been
// read, a chunk's acknowledgement once the chunk before it is written, and "file.result" once
// the received file is verified, synced and renamed and its folder synced. Frames behind a
// received image wait, in order and within the limits of HeldFrames, from its finish until it
// has been handed over (the callback decodes it on the pool), and so does an outgoing time-out
// that falls due meanwhile; so do frames behind the making of a part file, from the
// destination's answer until the offer is answered. A plain file's last steps hold nothing
// up. The transfer is still running meanwhile: its time-out (until the file is committed), a
// cancellation or a failed write ends it at once, and the late disk work then says nothing and
// leaves no part file; a file that it has saved stays, and one whose rename has succeeded is
// received, whatever ends it later. An end that comes while a plain file's rename runs waits
// for it, a step at most.
class LumoTransferCoordinator : public QObject {
public:
    // A null exception_ptr reports a successful write. May be called on any thread.
    using SendCompletion = std::function<void(std::exception_ptr)>;
    using SendFunction = std::function<void(LumoFrame, SendCompletion)>;
    // Called exactly once on the coordinator's thread, now or later; no URL refuses the file.
    using DestinationCompletion = std::function<void(std::optional<QUrl>)>;
    using DestinationChooser = std::function<void(const LumoFileOffer&, DestinationCompletion)>;

    LumoTransferCoordinator(SendFunction send, DestinationChooser chooseDestination,
                            LumoTransferTimeouts timeouts = {}, QObject* parent = nullptr);
    ~LumoTransferCoordinator() override;

    bool sending() const { return outgoing_.has_value(); }

    // Throws "已有文件正在发送" or the file sender's error, and then changes nothing. Once it
    // has started, the coordinator owns cleanupURL and deletes it when the transfer ends.
    void start(const QUrl& url, std::optional<QString> purpose = std::nullopt,
               std::optional<QString> requestId = std::nullopt, std::optional<QUrl> cleanupURL = std::nullopt);
    // Takes every frame whose type begins with "file."; never throws.
    void receive(LumoFrame frame);
    // Runs the handling of another frame of the session now, or, while frames wait behind a
    // received image, after the frames before it: so each frame, of whatever type, finds the
    // state that the ones before it left. A frame beyond the limits is dropped, and so is
    // every later one: onTooManyHeldFrames tells the owner, who ends the session.
    void handleInOrder(const LumoFrame& frame, std::function<void()> handling);
    // Runs a time-out of the session that fell due now, or, while frames wait behind a
    // received image, after the frames that came in before it fell due: an answer among them
    // came in time, ends what the time-out waited for, and the time-out then finds nothing to
    // end. Counted against no limit.
    void handleTimeoutInOrder(std::function<void()> timedOut);
    void cancelScreenshot(const QString& requestId);
    void cancelAll(bool notifyPeer = false);

    std::function<void(const QString&)> onStatus;
    std::function<void(bool)> onBusyChanged;
    std::function<void(bool)> onReceivingChanged;
    // Gets a verified image file, deleted right after its task ends; the task may throw to fail
    // the transfer. Until it ends, frames and time-outs wait as they do during the commit.
    std::function<QCoro::Task<>(LumoFileOffer, QUrl)> onScreenshot;
    std::function<void(const LumoFileOffer&, bool)> onIncomingEnded;
    // Called once, inside the call that brought the frame, when the held frames pass their
    // limits.
    std::function<void()> onTooManyHeldFrames;

private:
    // `reading`: the next piece is being read, and no answer is awaited.
    enum class Phase { ready, reading, chunk, result };

    struct Outgoing {
        QString id;
        // Shared with the read in flight, which may outlive the record.
        std::shared_ptr<LumoFileSender> sender;
        std::optional<QUrl> cleanupURL;
        quint32 sequence = 0;
        Phase phase = Phase::ready;
    };

    struct PendingEnd {
        QString message;
        bool notifyPeer = false;
    };

    struct Incoming {
        QString id;
        LumoFileOffer offer;
        // Shared with the commit on the pool, which may outlive the coordinator.
        std::shared_ptr<LumoFileReceiver> receiver;
        std::optional<QUrl> destination;
        // From the destination's answer until the receiver's part file is made on the pool:
        // frames that come meanwhile wait for it, as they did when it held this thread.
        bool creatingPartFile = false;
        // Ties a destination answer or an awaited write to this very record, even if a later
        // offer reuses the id.
        quint64 serial = 0;
        // Acknowledgements and a finish that wait for the disk: meanwhile the step time-out
        // ends the transfer only once the disk has got nothing done for the whole step.
        int awaitingDisk = 0;
        // The end that came while the commit's rename ran, and waits for its outcome.
        std::optional<PendingEnd> endAfterRename;
    };

    // Each side has one time-out; re-arming replaces it and a stopped one never fires.
    struct TimeoutSlot {
        QTimer timer;
        QString id;
        std::chrono::milliseconds step{0};
        DiskProgress::Clock::time_point armedAt;
        // Counts the armings, so that a time-out held back during a commit knows whether it
        // was replaced meanwhile.
        quint64 armed = 0;
    };

    struct WriteGuard;

    // Dispatch and its error handling.
    void handle(const LumoFrame& frame);
    void dispatch(const LumoFrame& frame);
    void handlerFailed(const LumoHeader& header, const QString& description);
    void transferFailed(const QString& id, const QString& description);
    void transmit(LumoFrame frame, std::optional<QString> outgoingID, std::optional<QString> incomingID);
    void writeFailed(std::optional<QString> outgoingID, std::optional<QString> incomingID, const QString& description);
    void arm(TimeoutSlot& slot, const QString& id, std::chrono::milliseconds timeout);
    void outgoingTimedOut();
    void incomingTimedOut();
    // How long the incoming step still runs because the disk that it waits for got something
    // done during it; none when it has run out.
    std::optional<std::chrono::milliseconds> incomingStepLeft() const;
    void cancelTransfer(QString id, const QString& message, bool notifyPeer);
    // How ending the incoming transfer now comes out: a plain file's receiver is cancelled,
    // unless its commit is renaming the file (the rename decides) or has renamed it (received).
    enum class IncomingEnd { now, afterTheRename, received };
    IncomingEnd endIncoming();
    void awaitRename(const QString& message, bool notifyPeer);
    // Ends the incoming transfer as failed, with the message, whatever its commit does.
    void abandonIncoming(const QString& message, bool notifyPeer);
    void abandonIncoming(Incoming& record);
    void reportEnd(const QString& id, const QString& message, bool notifyPeer);
    void status(const QString& text) const;

    // Sending side.
    void ready(const LumoFrame& frame);
    void sendNextChunk();
    static QCoro::Task<> readAndSend(QPointer<LumoTransferCoordinator> self, QString id,
                                     std::shared_ptr<LumoFileSender> sender);
    void sendChunk(QByteArray chunk);
    void sendFinish(const LumoFileFinish& finish);
    void chunkAcknowledged(const LumoFrame& frame);
    void finishOutgoing(const LumoFrame& frame);

    // Receiving side.
    void acceptOffer(const LumoFrame& frame);
    void destinationChosen(quint64 serial, std::optional<QUrl> destination);
    static QCoro::Task<> createReceiver(QPointer<LumoTransferCoordinator> self, quint64 serial, QUrl destination);
    void receiverCreated(std::shared_ptr<LumoFileReceiver> receiver, std::exception_ptr error, QUrl destination);
    void receiveChunk(const LumoFrame& frame);
    static QCoro::Task<> acknowledgeWhenStored(QPointer<LumoTransferCoordinator> self, quint64 serial,
                                               LumoHeader header, QCoro::Task<> stored);
    bool incomingIs(quint64 serial) const { return incoming_ && incoming_->serial == serial; }
    void finishIncoming(const LumoFrame& frame);
    static QCoro::Task<> commitIncoming(QPointer<LumoTransferCoordinator> self, quint64 serial, LumoHeader header,
                                        LumoFileFinish finish, std::shared_ptr<LumoFileReceiver> receiver);
    void endCommit(const LumoHeader& header, qint64 size, std::exception_ptr error);
    void completeIncoming(qint64 size);
    // Frames wait behind a received image's hand-over, and behind the making of a part file.
    bool waiting() const { return awaitingHandOver_ || (incoming_ && incoming_->creatingPartFile); }
    bool holding() const { return waiting() || !held_.empty(); }
    void handleHeldFrames(const QPointer<LumoTransferCoordinator>& self);

    SendFunction send_;
    DestinationChooser chooseDestination_;
    LumoTransferTimeouts timeouts_;
    log::Logger logger_;
    std::optional<Outgoing> outgoing_;
    std::optional<Incoming> incoming_;
    TimeoutSlot outgoingTimer_;
    TimeoutSlot incomingTimer_;
    quint64 nextSerial_ = 1;
    // Set from a received image's finish until its end is decided; frames that arrive
    // meanwhile, and an outgoing time-out that falls due meanwhile, wait in order, and later
    // ones behind them until all have been handled.
    bool awaitingHandOver_ = false;
    HeldFrames held_;
    // The held frames passed their limits: every frame is dropped until the session ends.
    bool overflowed_ = false;
    std::shared_ptr<WriteGuard> writeGuard_;
};

}  // namespace tavrel
