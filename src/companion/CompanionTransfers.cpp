/*
 * Connects the model to the coordinator that carries out file transfers, and starts outgoing ones.
 * configureTransfers builds a coordinator for one link and session and gives it callbacks that do
 * nothing, or refuse, once the model is gone. Incoming offers go through chooseDestination: images
 * that are asked for get a private folder from acceptImage, other files a save dialog. Outgoing
 * files, picked, passed in or captured from the screen, meet in startOutgoing.
 */
#include "companion/CompanionModel.h"

#include "companion/CompanionLink.h"
#include "link/LumoError.h"
#include "platform/BackgroundTask.h"
#include "platform/ErrorDescription.h"
#include "platform/PrivateTempDir.h"
#include "platform/ThreadCheck.h"

namespace tavrel {
namespace {

// The received image's folder, made on the pool (a temporary directory on a disk that has to
// spin up takes its time); none when it cannot be made.
QCoro::Task<std::optional<QString>> makeReceivedImageFolder() {
    return runInBackground([]() -> std::optional<QString> {
        try {
            // release() hands out the path alone, so from here on the folder has to be removed
            // explicitly, as acceptImage does when the image is no longer wanted.
            return PrivateTempDir::create(QStringLiteral("tavrel-received-")).release();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

}  // namespace

void CompanionModel::configureTransfers(const std::shared_ptr<CompanionLink>& link, QUuid session) {
    // The send function keeps the link (and its server) alive as long as the coordinator.
    auto send = [link, session](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
        link->send(std::move(frame), session, std::move(completion));
    };
    const QPointer<CompanionModel> self(this);
    // The dialogs are held by the callback itself, so a save dialog can still be opened and
    // answered after the model has gone.
    auto choose = [self, dialogs = dialogs_](const LumoFileOffer& offer,
                                             LumoTransferCoordinator::DestinationCompletion completion) {
        chooseDestination(self, dialogs, offer, std::move(completion));
    };
    auto coordinator = std::make_unique<LumoTransferCoordinator>(std::move(send), std::move(choose), timeouts_.transfers);
    coordinator->onStatus = [self](const QString& text) {
        if (self) self->setStatus(text);
    };
    coordinator->onBusyChanged = [self](bool busy) {
        if (self) self->setSendingFile(busy);
    };
    coordinator->onReceivingChanged = [self](bool receiving) {
        if (self) self->setReceivingFile(receiving);
    };
    // self is passed on untested because the coroutine makes that test itself and reports a
    // missing model as an error.
    coordinator->onScreenshot = [self](LumoFileOffer offer, QUrl url) {
        return onScreenshot(self, std::move(offer), std::move(url));
    };
    coordinator->onIncomingEnded = [self](const LumoFileOffer& offer, bool success) {
        if (self) self->onIncomingEnded(offer, success);
    };
    coordinator->onTooManyHeldFrames = [self, generation = generation_] {
        if (!self) return;
        // On a later turn: the coordinator that calls is still inside its own call.
        QMetaObject::invokeMethod(
            self,
            [model = self.data(), generation] {
                // The connection may have been replaced before this turn comes; the generation
                // taken at set-up keeps an old coordinator from stopping a new connection. The raw
                // pointer holds because Qt drops a queued call whose context object is destroyed.
                if (model->generation_ != generation) return;
                model->stop();
                // Set after stop(), so that the reason for the stop is the text that remains.
                model->setStatus(QStringLiteral("连接错误：手机发来的消息过多"));
            },
            Qt::QueuedConnection);
    };
    // Put in place last, when all its handlers are set.
    transfers_ = std::move(coordinator);
}

void CompanionModel::chooseDestination(QPointer<CompanionModel> self, const std::shared_ptr<FileDialogs>& dialogs,
                                       const LumoFileOffer& offer,
                                       LumoTransferCoordinator::DestinationCompletion completion) {
    // Image offers never open a dialog: they are either asked for or refused with an empty
    // destination. Each path passes on or calls the completion once, so the coordinator gets its
    // answer.
    if (LumoFileTransfer::isImagePurpose(offer.purpose)) {
        if (!self || !self->asksFor(offer)) {
            completion(std::nullopt);
            return;
        }
        acceptImage(self, self->generation_, offer, std::move(completion));
        return;
    }
    // The dialog's answer does not need the controller: it only tells the coordinator.
    dialogs->chooseFileToSave(offer.name, QStringLiteral("选择接收文件的保存位置"),
                              [completion = std::move(completion)](std::optional<QString> path) {
                                  completion(path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt);
                              });
}

bool CompanionModel::outgoingBusy() const {
    return pushingClipboard_ || (transfers_ && transfers_->sending());
}

// Needs transfers_ to be set, which callers check beforehand. It can throw, so they also catch and
// turn the error into a status text or an answer to the phone.
void CompanionModel::startOutgoing(const QUrl& url, std::optional<QString> purpose, std::optional<QString> requestId,
                                   std::optional<QUrl> cleanupURL) {
    if (pushingClipboard_) throw LumoError::message(QStringLiteral("已有文件正在发送"));
    transfers_->start(url, std::move(purpose), std::move(requestId), std::move(cleanupURL));
}

// The image is asked for again once its folder is there: a stop, or the end of the screenshot
// request, may have come meanwhile.
QCoro::Task<> CompanionModel::acceptImage(QPointer<CompanionModel> self, QUuid generation, LumoFileOffer offer,
                                          LumoTransferCoordinator::DestinationCompletion completion) {
    const std::optional<QString> folder = co_await makeReceivedImageFolder();
    if (!folder || !self || self->generation_ != generation || !self->asksFor(offer)) {
        // The folder may have been made although nobody wants it any more; nothing else knows its
        // path, so it is removed here.
        if (folder) PrivateTempDir::removeTreeInBackground(*folder);
        completion(std::nullopt);
        co_return;
    }
    // There is room for one received image, so the former one goes before its record is
    // overwritten.
    self->removeReceivedImage();
    // Recorded before the completion lets the transfer go on, because onScreenshot refuses an
    // image whose folder is not the recorded one.
    self->receivedImage_ = ReceivedImage{*folder, offer.purpose == LumoFileTransfer::screenshotPurpose};
    // The file name is fixed, so the name in the offer has no part in the path.
    completion(QUrl::fromLocalFile(*folder + QStringLiteral("/screenshot.png")));
}

void CompanionModel::chooseFile() {
    assertOwnThread(this);
    if (!connected_ || outgoingBusy() || choosingFile_ || !session_) return;
    const QUuid session = *session_;
    const QUuid generation = generation_;
    setChoosingFile(true);
    const QPointer<CompanionModel> self(this);
    dialogs_->chooseFileToOpen([self, session, generation](std::optional<QString> path) {
        // The dialog can stay open for long; a file picked for an earlier connection must not go
        // out over a later one.
        if (!self || self->generation_ != generation || self->session_ != session) return;
        // Cleared before the path is looked at, so a cancelled dialog also allows the next choice.
        self->setChoosingFile(false);
        if (!path || !self->connected_ || !self->transfers_) return;
        try {
            self->startOutgoing(QUrl::fromLocalFile(*path));
        } catch (...) {
            self->setStatus(QStringLiteral("无法发送文件：") + currentErrorDescription());
        }
    });
}

void CompanionModel::sendFile(const QUrl& url) {
    assertOwnThread(this);
    if (!connected_ || outgoingBusy() || choosingFile_ || !transfers_) return;
    try {
        // Without a purpose or request id this is a plain file, and there is no folder to clean up
        // afterwards.
        startOutgoing(url);
    } catch (...) {
        setStatus(QStringLiteral("无法发送文件：") + currentErrorDescription());
    }
}

void CompanionModel::cancelFile() {
    assertOwnThread(this);
    if (transfers_) transfers_->cancelAll(true);
}

}  // namespace tavrel
