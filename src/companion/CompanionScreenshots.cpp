/*
 * Moves screenshots both ways between the Mac and the connected phone. A request to the phone
 * carries an id and a time-out; the image that comes back is decoded in the background, put on the
 * clipboard and, if wanted, pasted. In the other direction the Mac screen is captured and handed
 * to the transfer coordinator, as the answer to a phone request or for the phone's clipboard.
 * These steps wait in coroutines, so after a wait the code tests again that the model still exists
 * and that its generation, session or request is still the one it began with.
 */
#include "companion/CompanionModel.h"

#include "companion/CompanionLink.h"
#include "companion/CompanionMessages.h"
#include "companion/CompanionToast.h"
#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "platform/BackgroundTask.h"
#include "platform/ClipboardWriter.h"
#include "platform/ErrorDescription.h"
#include "platform/FileAccessHook.h"
#include "platform/PrivateTempDir.h"
#include "platform/ThreadCheck.h"
#include "platform/Uuid.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QFileInfo>

namespace tavrel {
namespace {

const QString busyMessage = QStringLiteral("Mac 正在处理其他发送任务");

LumoError staleImage() { return LumoError::message(QStringLiteral("剪贴板图片无效或请求已过期")); }

// The received file as PNG bytes for the clipboard, once it proved to be an image: the
// phone's own bytes when they are PNG, the image encoded anew when they are another format;
// none when the file cannot be read or is no image. Decoding a large image takes a good part
// of a second.
std::optional<QByteArray> readImageAsPng(const QUrl& url) {
    QFile file(url.toLocalFile());
    // A non-zero result of the hook counts as an unreadable file, and the file is then not opened.
    if (runFileAccessHook(FileAccess::decode, file.fileName()) != 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before read(), while the buffer still stands at its start. The answer comes from the
    // content, not the name: acceptImage calls the file screenshot.png whatever format the phone
    // sent.
    const bool png = reader.format() == "png";
    const QImage image = reader.read();
    // Being recognised as PNG is not enough; the image must also decode before its bytes are
    // passed on.
    if (image.isNull()) return std::nullopt;
    if (png) return bytes;
    QByteArray encoded = encodePng(image);
    if (encoded.isEmpty()) return std::nullopt;
    return encoded;
}

QCoro::Task<std::optional<QByteArray>> readImageInBackground(QUrl url) {
    return runInBackground([url = std::move(url)] { return readImageAsPng(url); });
}

}  // namespace

void CompanionModel::requestScreenshotAndPasteToMac() {
    assertOwnThread(this);
    requestScreenshotAndPaste();
}

void CompanionModel::requestScreenshotAndPaste() {
    // A request already under way is left alone without a toast; only a missing connection is
    // reported.
    if (connected_ && !screenshotRequest_) {
        // Set before the request goes out, so that takeImage finds it when the image arrives.
        pasteAfterClipboard_ = true;
        toast(QStringLiteral("手机截图并粘贴"), QStringLiteral("正在抓取手机屏幕…"), ToastType::info);
        requestScreenshot();
    } else if (!connected_) {
        toast(QStringLiteral("配套 App 未连接"), QStringLiteral("请先通过局域网配对连接鸿蒙设备"),
                                      ToastType::warning);
    }
}

void CompanionModel::requestScreenshot() {
    if (!server_ || !session_ || screenshotRequest_) return;
    const QString id = uuidString();
    // The id ties later events to this request: asksFor compares it with the offer, and the send
    // callback and the timer do nothing once it has changed.
    screenshotRequest_ = id;
    setRequestingScreenshot(true);
    logger_.info(QStringLiteral("请求手机截图，标识：%1"), {log::publicValue(id)});
    setStatus(QStringLiteral("正在请求手机截图…"));
    const QUuid generation = generation_;
    const QPointer<CompanionModel> self(this);
    sendFrame(companionFrame(companionMessage::screenRequest, id), *session_,
              [self, generation, id](std::exception_ptr error) {
                  if (!error || !self || self->generation_ != generation || self->screenshotRequest_ != id) return;
                  self->finishScreenshotRequest(QStringLiteral("请求截图失败：") + errorDescription(error));
              });
    screenshotTimer_ = startTimeout(timeouts_.screenshotRequest, [this, generation, id] {
        if (generation_ != generation || screenshotRequest_ != id) return;
        // The transfer is cancelled first, because finishScreenshotRequest then has the received
        // image removed.
        if (transfers_) transfers_->cancelScreenshot(id);
        finishScreenshotRequest(QStringLiteral("手机截图超时"));
    });
}

// Ends a request whose frame could not be sent or that timed out. When a transfer has run to its
// end, onIncomingEnded closes the request instead and leaves the status text alone.
void CompanionModel::finishScreenshotRequest(const QString& message) {
    cancel(screenshotTimer_);
    screenshotRequest_.reset();
    setRequestingScreenshot(false);
    pasteAfterClipboard_ = false;
    removeReceivedImage(true);
    setStatus(message);
}

// A clipboard image needs no request; any other offer must carry the id now waiting. The offer's
// id is tested for presence first because two empty optionals compare equal, so an offer without
// an id would otherwise match while no request is open.
bool CompanionModel::asksFor(const LumoFileOffer& offer) const {
    return offer.purpose == LumoFileTransfer::clipboardImagePurpose ||
           (offer.requestId && offer.requestId == screenshotRequest_);
}

QCoro::Task<> CompanionModel::onScreenshot(QPointer<CompanionModel> self, LumoFileOffer offer, QUrl url) {
    if (!self || !self->asksFor(offer)) throw staleImage();
    // Taken before url is moved away. For "/a/b/screenshot.png" this is "/a/b", the form
    // acceptImage stores in receivedImage_, so the comparison below notices when another image has
    // taken its place.
    const QString folder = QFileInfo(url.toLocalFile()).path();
    const std::optional<QByteArray> png = co_await readImageInBackground(std::move(url));
    // Asked again: a stop, the end of the transfer or, for a screenshot, the request's time-out
    // may have come meanwhile, and each removes the image's folder.
    if (!self || !self->receivedImage_ || self->receivedImage_->folder != folder || !self->asksFor(offer) || !png)
        throw staleImage();
    self->takeImage(*png);
}

void CompanionModel::takeImage(const QByteArray& png) {
    // Throwing here comes before any toast, so success is not announced for an image that never
    // reached the clipboard.
    if (!offerClipboardPng(png)) throw LumoError::message(QStringLiteral("无法写入 Mac 剪贴板"));
    if (!pasteAfterClipboard_) {
        toast(QStringLiteral("手机截图已就绪"), QStringLiteral("已复制到 Mac 剪贴板，随时可按 ⌘V 粘贴"),
                                      ToastType::success);
        return;
    }
    // An image pasted automatically also settles a clipboard request that waits for an answer.
    pasteAfterClipboard_ = false;
    pendingText_.reset();
    cancel(clipboardRequestTimer_);
    // A failed paste does not fail the transfer: the image is on the clipboard already, so the
    // error ends here as a warning toast.
    try {
        paste();
        toast(QStringLiteral("手机截图已粘贴"), QStringLiteral("已复制并自动执行 ⌘V 粘贴至当前窗口"),
                                      ToastType::success);
    } catch (...) {
        toast(QStringLiteral("手机截图已复制到剪贴板"),
                                      QStringLiteral("直接按 ⌘V 即可粘贴；自动粘贴需在「系统设置-辅助功能」中允许控制电脑"),
                                      ToastType::warning, pasteFailedToastDuration);
    }
}

void CompanionModel::onIncomingEnded(const LumoFileOffer& offer, bool) {
    // A clipboard image has been handed over (or failed) by now: its folder has done its work.
    if (offer.purpose == LumoFileTransfer::clipboardImagePurpose) {
        // The screenshot mark keeps the end of a clipboard image from removing the folder of a
        // requested screenshot.
        if (receivedImage_ && !receivedImage_->screenshot) removeReceivedImage();
        return;
    }
    if (offer.purpose != LumoFileTransfer::screenshotPurpose || !offer.requestId || offer.requestId != screenshotRequest_)
        return;
    // Reached after success and failure alike, as the flag for it is ignored. Without the cancel
    // the timer would stay armed for a request that is over.
    cancel(screenshotTimer_);
    screenshotRequest_.reset();
    setRequestingScreenshot(false);
    removeReceivedImage(true);
}

void CompanionModel::captureForPhone(const QString& id, QUuid session) {
    // capturingScreen_ is tested separately because outgoingBusy does not cover the time before a
    // capture is handed over. The phone gets an error frame, so its request does not go
    // unanswered.
    if (capturingScreen_ || !transfers_ || outgoingBusy()) {
        sendScreenshotError(id, session, busyMessage);
        return;
    }
    setCapturingScreen(true);
    setStatus(QStringLiteral("正在截取 Mac 屏幕…"));
    captureForPhoneTask(this, generation_, session, id);
}

namespace {

// Carries an error across the wait as a value, so that both callers can test whether the model
// still exists before they report it.
struct CaptureOutcome {
    std::optional<LumoCapturedScreenshot> shot;
    QString failure;  // the error's description when there is no shot
};

// The capture is copied into the coroutine, so it outlives a controller that goes away meanwhile.
QCoro::Task<CaptureOutcome> captureOrFailure(std::function<QCoro::Task<LumoCapturedScreenshot>()> capture) {
    try {
        auto shot = co_await capture();
        co_return CaptureOutcome{std::move(shot), {}};
    } catch (...) {
        co_return CaptureOutcome{std::nullopt, currentErrorDescription()};
    }
}

}  // namespace

QCoro::Task<> CompanionModel::captureForPhoneTask(QPointer<CompanionModel> self, QUuid generation, QUuid session,
                                                  QString id) {
    // self needs no test yet: the task starts running within the call, made by the model itself.
    CaptureOutcome outcome = co_await captureOrFailure(self->desktop_.captureScreen);
    std::optional<LumoCapturedScreenshot>& shot = outcome.shot;
    const QString& failure = outcome.failure;
    if (!shot) {
        if (!self || self->generation_ != generation) co_return;
        self->setCapturingScreen(false);
        self->sendScreenshotError(id, session, failure);
        co_return;
    }
    // The capture has left a folder on disk that no transfer has taken on yet, so a result that
    // comes too late must remove it here.
    if (!self || self->generation_ != generation || self->session_ != session || !self->transfers_) {
        PrivateTempDir::removeTreeInBackground(shot->directory);
        co_return;
    }
    self->setCapturingScreen(false);
    try {
        // The folder goes along as the clean-up URL. If the start throws, the handler below
        // removes it instead.
        self->startOutgoing(QUrl::fromLocalFile(shot->file), LumoFileTransfer::screenshotPurpose, id,
                            QUrl::fromLocalFile(shot->directory));
    } catch (...) {
        const QString description = currentErrorDescription();
        PrivateTempDir::removeTreeInBackground(shot->directory);
        self->sendScreenshotError(id, session, description);
    }
}

void CompanionModel::sendScreenshotError(const QString& id, QUuid session, const QString& message) {
    setStatus(QStringLiteral("截图失败：") + message);
    logger_.error(QStringLiteral("Mac 截图失败，标识：%1，原因：%2"), {log::publicValue(id), log::privateValue(message)});
    sendFrame(companionFrame(companionMessage::screenError, id, json::write(ScreenshotError{message}.toJson())), session);
}

void CompanionModel::sendScreenshotToClipboard() {
    assertOwnThread(this);
    // No phone request waits for an answer here, so a busy state simply ends the call, unlike in
    // captureForPhone.
    if (!connected_ || capturingScreen_ || !transfers_ || outgoingBusy()) return;
    setCapturingScreen(true);
    setStatus(QStringLiteral("正在截取 Mac 屏幕并发送到手机剪贴板…"));
    captureForClipboardTask(this, generation_);
}

QCoro::Task<> CompanionModel::captureForClipboardTask(QPointer<CompanionModel> self, QUuid generation) {
    CaptureOutcome outcome = co_await captureOrFailure(self->desktop_.captureScreen);
    std::optional<LumoCapturedScreenshot>& shot = outcome.shot;
    const QString& failure = outcome.failure;
    if (!shot) {
        if (!self || self->generation_ != generation) co_return;
        self->setCapturingScreen(false);
        self->setStatus(QStringLiteral("Mac 截图失败：") + failure);
        co_return;
    }
    if (!self || self->generation_ != generation || !self->connected_ || !self->transfers_) {
        PrivateTempDir::removeTreeInBackground(shot->directory);
        co_return;
    }
    try {
        self->startOutgoing(QUrl::fromLocalFile(shot->file), LumoFileTransfer::clipboardImagePurpose, std::nullopt,
                            QUrl::fromLocalFile(shot->directory));
        self->setStatus(QStringLiteral("正在发送截图到手机剪贴板…"));
    } catch (...) {
        PrivateTempDir::removeTreeInBackground(shot->directory);
        self->setStatus(QStringLiteral("截图发送失败：") + currentErrorDescription());
    }
    // Reached after a good start and a failed one, so the next capture is possible either way.
    self->setCapturingScreen(false);
}

}  // namespace tavrel
