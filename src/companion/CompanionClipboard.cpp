/*
 * Exchanges clipboard content with the paired phone and answers the frames and shortcuts that
 * drive this. Incoming frames pass through handle(), which keeps them in order behind file
 * transfers, to handleMessage() and on to the receiver for their type. Outgoing content is read in
 * a coroutine and leaves as one text frame or as an image file given to the transfers.
 * pendingText_ holds the identifier of the one text push or request under way; the answer, a send
 * error or a time-out clears it, and whichever comes later finds no match and does nothing.
 */
#include "companion/CompanionModel.h"

#include "companion/CompanionLink.h"
#include "companion/CompanionMessages.h"
#include "companion/CompanionPasteboard.h"
#include "companion/CompanionToast.h"
#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "platform/AtomicFile.h"
#include "platform/BackgroundTask.h"
#include "platform/ClipboardReader.h"
#include "platform/ClipboardWriter.h"
#include "platform/ErrorDescription.h"
#include "platform/FileAccessHook.h"
#include "platform/FileDescriptor.h"
#include "platform/PrivateTempDir.h"
#include "platform/ThreadCheck.h"
#include "platform/Uuid.h"


namespace tavrel {
namespace {

constexpr qsizetype maxScreenshotErrorLength = 1024;

// Where a pushed image lies in its folder.
QString imageFileIn(const QString& folder) { return folder + QStringLiteral("/clipboard.png"); }

// The image as a PNG in a private folder of its own, whose path comes back; on failure
// nothing is left. PNG encoding takes a good part of a second for a large image.
QCoro::Task<QString> writeImageFolderInBackground(QImage image) {
    return runInBackground([image = std::move(image)] {
        PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-clipboard-"));
        const QString file = imageFileIn(folder.path());
        if (const int error = runFileAccessHook(FileAccess::encode, file)) throwErrno(error);
        const QByteArray png = encodePng(image);
        if (png.isEmpty()) throw LumoError::message(QStringLiteral("无法编码 Mac 剪贴板图片"));
        writeFileAtomically(file, png);
        // release() gives up the folder's ownership with its path, so from here the caller has to
        // remove it. Any throw above leaves it to the PrivateTempDir object.
        return folder.release();
    });
}

}  // namespace

void CompanionModel::handle(const LumoFrame& frame, QUuid from) {
    assertOwnThread(this);
    // File frames go straight to the transfers, since the other frames are queued behind them.
    // Without transfers they are dropped.
    if (frame.header.type.startsWith(QStringLiteral("file."))) {
        if (transfers_) transfers_->receive(frame);
        return;
    }
    // While a received image is handed over, the other frames wait behind the file frames
    // too: a text that follows a screenshot finds it on the clipboard already.
    if (transfers_)
        transfers_->handleInOrder(frame, [this, frame, from] { handleMessage(frame, from); });
    else
        handleMessage(frame, from);
}

// Puts a time-out in the same queue as the frames from handle(), so an answer that arrived earlier
// is handled before the time-out checks whether it is still waited for.
void CompanionModel::timeOutInOrder(std::function<void()> timedOut) {
    if (transfers_)
        transfers_->handleTimeoutInOrder(std::move(timedOut));
    else
        timedOut();
}

void CompanionModel::handleMessage(const LumoFrame& frame, QUuid from) {
    const LumoHeader& header = frame.header;
    if (header.type == companionMessage::screenRequest) {
        // A request is served only when it is bare: a payload, a transfer identifier or a sequence
        // number makes it ignored.
        if (frame.payload.isEmpty() && !header.transferId && !header.sequence) captureForPhone(header.id, from);
    } else if (header.type == companionMessage::screenError) {
        // An error for another or an already finished request must not end the present one. The
        // payload's size is checked before it is parsed; an oversized or malformed one is ignored
        // and the request stays open.
        if (!screenshotRequest_ || header.id != *screenshotRequest_ || frame.payload.size() > maxScreenshotErrorLength)
            return;
        std::optional<ScreenshotError> error;
        try {
            error = ScreenshotError::fromJson(json::parseObject(frame.payload));
        } catch (const std::exception&) {
            return;
        }
        finishScreenshotRequest(QStringLiteral("手机截图失败：") + error->message);
    } else if (header.type == companionMessage::clipboardText) {
        receiveClipboardText(frame, from);
    } else if (header.type == companionMessage::clipboardAck) {
        receiveClipboardAck(frame);
    }
}

// Text that is not valid UTF-8 and text the clipboard did not take end alike: written is false, an
// error is shown, and the phone still gets its answer.
void CompanionModel::receiveClipboardText(const LumoFrame& frame, QUuid from) {
    const std::optional<QString> text = decodeUtf8(frame.payload);
    const bool written = text && offerClipboardText(*text);
    const bool pasting = pasteAfterClipboard_ && written;
    if (pasting) {
        // Cleared before the attempt, so a failed paste is not repeated with the next text that
        // arrives.
        pasteAfterClipboard_ = false;
        try {
            paste();
            toast(QStringLiteral("手机文字已粘贴"), QStringLiteral("已复制并自动执行 ⌘V 粘贴至当前窗口"), ToastType::success);
            setStatus(QStringLiteral("手机剪贴板已复制并粘贴到 Mac"));
        } catch (...) {
            // Only the paste failed; the text is on the clipboard, so the message tells the user
            // how to finish by hand.
            setStatus(QStringLiteral("剪贴板已接收，但自动粘贴失败：") + currentErrorDescription());
            toast(QStringLiteral("手机文字已复制到剪贴板"),
                  QStringLiteral("直接按 ⌘V 即可粘贴；自动粘贴需在「系统设置-辅助功能」中允许控制电脑"),
                  ToastType::warning, pasteFailedToastDuration);
        }
    } else if (written) {
        toast(QStringLiteral("手机文字已复制"), QStringLiteral("已复制到 Mac 剪贴板，可直接按 ⌘V 粘贴"), ToastType::success);
        setStatus(QStringLiteral("手机剪贴板已复制到 Mac"));
    } else {
        toast(QStringLiteral("接收失败"), QStringLiteral("未能解析手机剪贴板文字"), ToastType::error);
        setStatus(QStringLiteral("接收手机剪贴板失败"));
    }
    // Any text from the phone ends the exchange this side started, whatever its identifier.
    pendingText_.reset();
    cancel(clipboardRequestTimer_);
    // Reports the clipboard write, not the paste: after a failed paste the phone is still told
    // true.
    sendFrame(companionFrame(companionMessage::clipboardAck, frame.header.id, json::write(ClipboardAck{written}.toJson())),
              from);
}

void CompanionModel::receiveClipboardAck(const LumoFrame& frame) {
    // The identifier ties the answer to the present push, so a late one for an earlier push
    // changes nothing.
    if (!pendingText_ || *pendingText_ != frame.header.id) return;
    std::optional<ClipboardAck> ack;
    try {
        ack = ClipboardAck::fromJson(json::parseObject(frame.payload));
    } catch (const std::exception&) {
        // An unreadable answer leaves the push pending, and its time-out ends it.
        return;
    }
    pendingText_.reset();
    if (ack->ok) {
        setStatus(QStringLiteral("Mac 文字剪贴板已复制到手机"));
        toast(QStringLiteral("推送成功"), QStringLiteral("Mac 文字剪贴板已成功写入手机"), ToastType::success);
    } else {
        setStatus(QStringLiteral("手机未能写入剪贴板"));
        toast(QStringLiteral("推送失败"), QStringLiteral("手机未能写入剪贴板"), ToastType::error);
    }
}

void CompanionModel::sendClipboard() {
    assertOwnThread(this);
    // pendingText_ is set only once a text frame is about to go out. pushingClipboard_ covers the
    // time before that, while the clipboard is read or an image encoded, so a second push cannot
    // start in between.
    if (!session_ || !server_ || pendingText_ || pushingClipboard_ || !transfers_ || outgoingBusy()) return;
    pushingClipboard_ = true;
    sendClipboardTask(this, generation_);
}

// Takes the model as a QPointer because it may be destroyed during a co_await. After each wait
// both the pointer and the generation are checked before any member is touched; a task of an older
// generation leaves pushingClipboard_ alone, as a newer push may have set it.
QCoro::Task<> CompanionModel::sendClipboardTask(QPointer<CompanionModel> self, QUuid generation) {
    ClipboardContent content;
    try {
        content = co_await readClipboard(ClipboardImages::decode);
    } catch (...) {
        if (!self || self->generation_ != generation) co_return;
        self->pushingClipboard_ = false;
        self->clipboardReadFailed(std::current_exception());
        co_return;
    }
    if (!self || self->generation_ != generation) co_return;
    if (content.kind == ClipboardContent::Kind::image) {
        // The flag stays set through the encoding, and sendClipboardImage() clears it on each path
        // that is still current.
        co_await sendClipboardImage(self, generation, std::move(content.image));
        co_return;
    }
    // No wait lies between this and the new pendingText_ in sendClipboardText(), so no other push
    // can slip in.
    self->pushingClipboard_ = false;
    self->sendClipboardText(content.text);
}

QCoro::Task<> CompanionModel::sendClipboardImage(QPointer<CompanionModel> self, QUuid generation, QImage image) {
    QString folder;
    try {
        folder = co_await writeImageFolderInBackground(std::move(image));
    } catch (...) {
        if (!self || self->generation_ != generation) co_return;
        self->pushingClipboard_ = false;
        self->clipboardImageFailed(currentErrorDescription());
        co_return;
    }
    const bool current = self && self->generation_ == generation;
    if (current) self->pushingClipboard_ = false;
    // Unlike after a failed encoding, a folder exists now. If the model has gone or moved on, or
    // has no transfers left, nobody else will remove it.
    if (!current || !self->transfers_) {
        PrivateTempDir::removeTreeInBackground(folder);
        co_return;
    }
    self->startClipboardImage(folder);
}

void CompanionModel::startClipboardImage(const QString& folder) {
    try {
        transfers_->start(QUrl::fromLocalFile(imageFileIn(folder)),
                          LumoFileTransfer::clipboardImagePurpose, std::nullopt, QUrl::fromLocalFile(folder));
    } catch (...) {
        // start() did not take the transfer on, so the folder is still to be removed here. After a
        // successful start it is left alone, as the file in it is yet to be sent.
        PrivateTempDir::removeTreeInBackground(folder);
        clipboardImageFailed(currentErrorDescription());
        return;
    }
    setStatus(QStringLiteral("正在发送图片剪贴板…"));
    toast(QStringLiteral("推送剪贴板图片"), QStringLiteral("正在向手机发送 Mac 剪贴板图片…"), ToastType::info);
}

void CompanionModel::clipboardImageFailed(const QString& description) {
    setStatus(QStringLiteral("无法发送图片剪贴板：") + description);
    toast(QStringLiteral("发送失败"), description, ToastType::error);
}

// What the clipboard's owner did not give: the image's failures are those of the image push.
void CompanionModel::clipboardReadFailed(std::exception_ptr error) {
    const QString description = errorDescription(error);
    try {
        // Rethrown only to learn its type. A failure while reading an image is reported as an
        // image failure and returns; everything else passes the empty handler and gets the general
        // message below.
        std::rethrow_exception(error);
    } catch (const ClipboardReadError& failure) {
        if (failure.readingImage()) {
            clipboardImageFailed(description);
            return;
        }
    } catch (...) {
    }
    setStatus(QStringLiteral("无法读取 Mac 剪贴板：") + description);
    toast(QStringLiteral("发送失败"), description, ToastType::error);
}

void CompanionModel::sendClipboardText(const QString& text) {
    if (text.isEmpty()) {
        setStatus(QStringLiteral("Mac 剪贴板没有可发送内容"));
        toast(QStringLiteral("剪贴板为空"), QStringLiteral("Mac 剪贴板没有文字或图片内容"), ToastType::warning);
        return;
    }
    QByteArray bytes = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 350,000 Chinese characters of three bytes each
    // make 1,050,000 bytes, more than the 1,048,576 of 1 MiB.
    if (bytes.size() > LumoFrameCodec::maxPayloadLength) {
        setStatus(QStringLiteral("文字超过 1 MiB，无法发送"));
        toast(QStringLiteral("发送失败"), QStringLiteral("文字超过 1 MiB 上限"), ToastType::error);
        return;
    }
    const QString id = uuidString();
    // Set before the frame is sent, so that an error or an answer finds the identifier to match.
    pendingText_ = id;
    setStatus(QStringLiteral("正在发送文字剪贴板…"));
    toast(QStringLiteral("推送剪贴板文字"), QStringLiteral("正在向手机发送 Mac 剪贴板文字…"), ToastType::info);
    const QUuid generation = generation_;
    const QPointer<CompanionModel> self(this);
    sendFrame(companionFrame(companionMessage::clipboardText, id, std::move(bytes)), *session_,
              [self, generation, id](std::exception_ptr error) {
                  // A successful send changes nothing, because only the phone's acknowledgement
                  // shows that the text arrived on its clipboard. An error counts only while this
                  // very push is pending.
                  if (!error || !self || self->generation_ != generation || self->pendingText_ != id) return;
                  self->pendingText_.reset();
                  self->setStatus(QStringLiteral("发送失败：") + errorDescription(error));
              });
    // Not kept: an acknowledgement that came first makes its checks fail, also one that came
    // in time and waits behind a received image. Precise: a coarse timer may end a time-out
    // up to 5 % early.
    QTimer::singleShot(timeouts_.clipboardPush, Qt::PreciseTimer, this, [this, generation, id] {
        timeOutInOrder([this, generation, id] {
            if (generation_ != generation || pendingText_ != id) return;
            pendingText_.reset();
            setStatus(QStringLiteral("发送超时，未收到手机确认"));
        });
    });
}

void CompanionModel::requestClipboardAndPasteToMac() {
    assertOwnThread(this);
    requestClipboardAndPaste();
}

void CompanionModel::requestClipboardAndPaste() {
    if (!connected_) {
        toast(QStringLiteral("配套 App 未连接"), QStringLiteral("请先通过局域网配对连接鸿蒙设备"), ToastType::warning);
        return;
    }
    // A missing connection is explained to the user above; a push or request already under way
    // makes this call do nothing, so a repeated shortcut does not send a second request.
    if (!server_ || !session_ || pendingText_ || pushingClipboard_) return;
    const QString id = uuidString();
    pendingText_ = id;
    // Tells receiveClipboardText() to paste what it writes. Each failure of the request below
    // clears it again, or a text the phone sends later by itself would be pasted unasked.
    pasteAfterClipboard_ = true;
    setStatus(QStringLiteral("正在请求手机剪贴板…"));
    toast(QStringLiteral("读取手机剪贴板"), QStringLiteral("正在向手机请求剪贴板内容…"), ToastType::info);
    cancel(clipboardRequestTimer_);
    // No generation check here or below: stop() clears pendingText_, which fails the request
    // check. An answer that came in time and waits behind a received image answers it first.
    clipboardRequestTimer_ = startTimeout(timeouts_.clipboardRequest, [this, id] {
        timeOutInOrder([this, id] {
            if (pendingText_ != id) return;
            pendingText_.reset();
            pasteAfterClipboard_ = false;
            setStatus(QStringLiteral("请求手机剪贴板超时"));
            toast(QStringLiteral("请求超时"), QStringLiteral("未收到手机剪贴板响应"), ToastType::error);
        });
    });
    const QPointer<CompanionModel> self(this);
    sendFrame(companionFrame(companionMessage::clipboardRequest, id), *session_, [self, id](std::exception_ptr error) {
        if (!error || !self || self->pendingText_ != id) return;
        const QString description = errorDescription(error);
        self->pendingText_.reset();
        self->pasteAfterClipboard_ = false;
        // This timer is kept, unlike that of a text push, so the failed request stops it.
        cancel(self->clipboardRequestTimer_);
        self->setStatus(QStringLiteral("请求手机剪贴板失败：") + description);
        toast(QStringLiteral("请求失败"), description, ToastType::error);
    });
}

void CompanionModel::copySelectionThenSendClipboard() {
    try {
        copy();
    } catch (...) {
        setStatus(QStringLiteral("无法复制 Mac 当前选中文本：") + currentErrorDescription());
        // Going on would send whatever the clipboard held before, as if it were the selection.
        return;
    }
    // The focused program needs a moment to put its selection on the clipboard.
    QTimer::singleShot(timeouts_.copyBeforeSend, this, [this] { sendClipboard(); });
}

// The two push actions differ in their source: pushClipboard first copies the selection of the
// focused program, pushCurrentClipboard sends the clipboard as it is.
void CompanionModel::handleGlobalShortcut(GlobalShortcutAction action) {
    assertOwnThread(this);
    switch (action) {
    case GlobalShortcutAction::remotePaste: requestClipboardAndPaste(); break;
    case GlobalShortcutAction::capturePaste: requestScreenshotAndPaste(); break;
    case GlobalShortcutAction::pushClipboard: copySelectionThenSendClipboard(); break;
    case GlobalShortcutAction::pushCurrentClipboard: sendClipboard(); break;
    }
}

// Without a server the frame is dropped and completion is not called, so a pending exchange then
// relies on its time-out to end.
void CompanionModel::sendFrame(LumoFrame frame, QUuid session, std::function<void(std::exception_ptr)> completion) {
    if (server_) server_->send(std::move(frame), session, std::move(completion));
}

void CompanionModel::paste() { desktop_.pasteIntoFocusedApp(); }

void CompanionModel::copy() { desktop_.copyFromFocusedApp(); }

}  // namespace tavrel
