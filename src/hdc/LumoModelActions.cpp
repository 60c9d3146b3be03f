/*
 * Carries text, pictures and files between the phone and the Mac in coroutines that return the
 * sentence for the status. An action copies what it needs out of the members, waits for the phone,
 * the disk or a dialog, and calls ensureAlive before it goes back to the model, which may have
 * been destroyed during the wait. The paste actions first run the matching copy action and then
 * end in pasteIntoFocusedApp. The void methods near the end start the coroutines through run(),
 * and handleGlobalShortcut chooses among them.
 */
#include "hdc/LumoModel.h"

#include "desktop/GlobalToastHUD.h"
#include "desktop/MacPasteboardActions.h"
#include "desktop/ToastHUDView.h"
#include "hdc/AwaitDialog.h"
#include "hdc/GeneralPasteboard.h"
#include "hdc/LumoModelGuard.h"
#include "link/LumoError.h"
#include "platform/BackgroundTask.h"
#include "platform/ClipboardReader.h"
#include "platform/ErrorDescription.h"
#include "platform/PrivateTempDir.h"
#include "platform/ThreadCheck.h"
#include "platform/Uuid.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>

#include <exception>

namespace tavrel {
namespace {

void toast(const QString& title, const QString& message, ToastType type,
           double duration = toastDefaultDuration) {
    GlobalToastHUD::shared().show(title, message, type, duration);
}

const QString pasteByHand = QStringLiteral("直接按 ⌘V 即可粘贴；");
const QString pastedHint = QStringLiteral("已复制并自动执行 ⌘V 粘贴至当前窗口");

// The phone path's last component, the part after its last "/".
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QCoro::Task<void> removeInBackground(QString directory) {
    return runInBackground([directory = std::move(directory)] { PrivateTempDir::removeTree(directory); });
}

}  // namespace

// The wordings of one paste action for both ends, posted or left on the clipboard. It is passed by
// reference into a coroutine, so the caller builds it in the same expression that awaits the call,
// which keeps the temporary alive until the end.
struct LumoModel::PasteTexts {
    QString pastedTitle;
    QString pastedStatus;
    QString copiedTitle;
    // What the status says before the reason why the paste was not posted.
    QString copiedStatus;
};

// A paste that cannot be posted is a normal end: the content stays on the clipboard. Without
// the permission, the status and the toast point to the setting; any other reason (another
// program holding the keyboard) they say as it is.
QCoro::Task<QString> LumoModel::pasteIntoFocusedApp(const PasteTexts& texts) {
    try {
        MacPasteboardActions::pasteIntoFocusedApp();
    } catch (const std::exception& error) {
        const QString reason = errorDescription(error);
        // The missing permission is recognised by its message text, so this comparison depends on
        // errorDescription handing that text through unchanged.
        const bool permission = reason == MacPasteboardActions::notTrustedMessage();
        toast(texts.copiedTitle,
              pasteByHand + (permission ? QStringLiteral("自动粘贴需在「系统设置-辅助功能」中允许控制电脑") : reason),
              ToastType::warning, hdcPasteWarningDuration);
        co_return texts.copiedStatus + u'；' + (permission ? QStringLiteral("自动粘贴需在系统设置中允许控制电脑") : reason);
    }
    toast(texts.pastedTitle, pastedHint, ToastType::success);
    co_return texts.pastedStatus;
}

QCoro::Task<QString> LumoModel::screenshotAsync() {
    QPointer<LumoModel> self(this);
    // Device and lumo_ are copied into locals before the first wait, so that the call to the phone
    // does not depend on members of a model that may go away meanwhile.
    const QString device = requireDevice();
    const auto lumo = lumo_;
    QImage image = co_await lumo->screenshot(device);
    ensureAlive(self);
    co_await pasteboard::writeImage(std::move(image));
    // The clipboard write is a second wait, so the check is needed again; one check covers only
    // the stretch up to the next co_await.
    ensureAlive(self);
    toast(QStringLiteral("手机截图已就绪"), QStringLiteral("已复制到 Mac 剪贴板，随时可按 ⌘V 粘贴"), ToastType::success);
    co_return QStringLiteral("手机截图已复制到 Mac 剪贴板");
}

QCoro::Task<QString> LumoModel::screenshotAndPasteAsync() {
    QPointer<LumoModel> self(this);
    // Returns once the image has been written to the clipboard, so the ⌘V that follows finds the
    // new picture there and not the earlier content.
    co_await screenshotAsync();
    ensureAlive(self);
    co_return co_await pasteIntoFocusedApp({QStringLiteral("手机截图已粘贴"), QStringLiteral("手机截图已复制并粘贴到 Mac"),
                                            QStringLiteral("手机截图已复制到剪贴板"), QStringLiteral("手机截图已复制到剪贴板")});
}

QCoro::Task<QString> LumoModel::readTextAsync() {
    QPointer<LumoModel> self(this);
    const QString device = requireDevice();
    const auto lumo = lumo_;
    const QString text = co_await lumo->readText(device);
    ensureAlive(self);
    pasteboard::writeText(text);
    toast(QStringLiteral("手机剪贴板文字"), QStringLiteral("已复制到 Mac 剪贴板"), ToastType::success);
    co_return QStringLiteral("手机剪贴板文字已复制到 Mac");
}

QCoro::Task<QString> LumoModel::readTextAndPasteAsync() {
    QPointer<LumoModel> self(this);
    co_await readTextAsync();
    ensureAlive(self);
    co_return co_await pasteIntoFocusedApp(
        {QStringLiteral("手机文字已粘贴"), QStringLiteral("手机剪贴板文字已复制并粘贴到 Mac"),
         QStringLiteral("手机文字已复制到剪贴板"), QStringLiteral("手机剪贴板文字已复制到剪贴板")});
}

QCoro::Task<QString> LumoModel::sendTextAsync() {
    QPointer<LumoModel> self(this);
    const ClipboardContent content = co_await readClipboard(ClipboardImages::detect);
    ensureAlive(self);
    // The kind is tested before the text, so a clipboard that holds an image gets its own message
    // and not the one about missing text.
    if (content.kind == ClipboardContent::Kind::image)
        throw LumoError::message(QStringLiteral("HDC 模式暂不支持写入图片剪贴板，请使用配套 App"));
    const QString text = content.text;
    if (text.isEmpty()) throw LumoError::message(QStringLiteral("Mac 剪贴板没有文字"));
    const QString device = requireDevice();
    const auto lumo = lumo_;
    co_await lumo->sendText(device, text);
    ensureAlive(self);
    toast(QStringLiteral("推送 Mac 剪贴板"), QStringLiteral("文字已发送到手机剪贴板"), ToastType::success);
    co_return QStringLiteral("Mac 剪贴板文字已发送到手机");
}

QCoro::Task<QString> LumoModel::copySelectionAndSendTextAsync() {
    QPointer<LumoModel> self(this);
    bool copied = true;
    try {
        // A failed copy is no error here: without a selection copied from the front program, the
        // text already on the clipboard is sent.
        MacPasteboardActions::copyFromFocusedApp();
    } catch (const std::exception&) {
        copied = false;
    }
    if (copied) {
        // The other program handles the posted copy in its own time. Reading the clipboard at once
        // could still find the old content, so the action waits first; after a failed copy there
        // is nothing to wait for.
        co_await QCoro::sleepFor(environment_.copySettleDelay);
        ensureAlive(self);
    }
    co_return co_await sendTextAsync();
}

QCoro::Task<QString> LumoModel::sendMacScreenshotAsync() {
    QPointer<LumoModel> self(this);
    const QString device = requireDevice();
    const QString directory = remotePath_.trimmed();
    // The file name is appended directly to this text, so the closing slash is required:
    // "/data/shots" would give "/data/shotsTavrel-…" instead of a file inside the folder. Trimming
    // has already removed outer line breaks, so the test for one concerns the inside of the path.
    if (!directory.startsWith(u'/') || !directory.endsWith(u'/') || directory.contains(u'\n'))
        throw LumoError::message(QStringLiteral("发送 Mac 截图时请输入以 / 结尾的手机目标目录"));
    const auto lumo = lumo_;
    const auto capture = captureScreen_;
    // From here to the removal of the capture folder there is no ensureAlive, because its
    // exception would leave the folder behind. The steps between use locals alone, so they can run
    // on without the model.
    const LumoCapturedScreenshot shot = co_await capture();
    const QString phoneFile = directory + QStringLiteral("Tavrel-") + uuidString() + QStringLiteral(".png");
    // The language forbids co_await inside a catch handler, so the failure is kept here, the
    // folder is removed in ordinary code, and the failure is thrown again afterwards.
    std::exception_ptr failure;
    try {
        co_await lumo->sendFile(device, shot.file, phoneFile);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await removeInBackground(shot.directory);
    } catch (...) {
        // A capture folder that cannot be removed does not change the action's outcome.
    }
    if (failure) std::rethrow_exception(failure);
    ensureAlive(self);
    toast(QStringLiteral("Mac 截图已发送"), QStringLiteral("已保存至手机：") + phoneFile, ToastType::success);
    co_return QStringLiteral("Mac 截图已发送至手机文件：") + phoneFile;
}

// The texts are taken by value, since the coroutine can outlast the caller's strings. After its
// wait it uses localPath alone and does not return to the model, so it needs no ensureAlive.
QCoro::Task<QString> LumoModel::sendFileToRemotePath(QString device, QString localPath) {
    const auto lumo = lumo_;
    co_await lumo->sendFile(device, localPath, remotePath_);
    co_return QStringLiteral("文件已发送：") + QFileInfo(localPath).fileName();
}

QCoro::Task<QString> LumoModel::sendFileAsync() {
    QPointer<LumoModel> self(this);
    const QString device = requireDevice();
    const auto dialogs = dialogs_;
    const std::optional<QString> chosen =
        co_await awaitDialog([&](FileDialogs::Answer answer) { dialogs->chooseFileToOpen(std::move(answer)); });
    ensureAlive(self);
    // An empty answer means the dialog was cancelled, which ends the action normally with a status
    // and not with an error.
    if (!chosen) co_return QStringLiteral("已取消发送");
    // The remote path is read when this call starts, so a path edited while the dialog was open is
    // the one used.
    co_return co_await sendFileToRemotePath(device, *chosen);
}

QCoro::Task<QString> LumoModel::receiveFileAsync() {
    QPointer<LumoModel> self(this);
    const QString device = requireDevice();
    // Unlike in sendFileAsync, the phone path is fixed before the dialog opens: the suggested name
    // and the file fetched later come from the same text.
    const QString remote = remotePath_.trimmed();
    if (remote.isEmpty() || remote.endsWith(u'/'))
        throw LumoError::message(QStringLiteral("请输入完整的手机文件路径"));
    const auto dialogs = dialogs_;
    const auto lumo = lumo_;
    const std::optional<QString> chosen = co_await awaitDialog([&](FileDialogs::Answer answer) {
        // For "/data/a.png" the dialog suggests "a.png". A path ending in a slash would give an
        // empty name, which the check above rules out.
        dialogs->chooseFileToSave(lastComponent(remote), QString(), std::move(answer));
    });
    ensureAlive(self);
    if (!chosen) co_return QStringLiteral("已取消接收");
    co_await lumo->receiveFile(device, remote, *chosen);
    co_return QStringLiteral("文件已保存：") + QFileInfo(*chosen).fileName();
}

// These lambdas are not coroutines themselves; they just return the task. The coroutine receives
// the model as its own object argument, so it does not rely on the lambda's captures after the
// call.
void LumoModel::screenshotAndPaste() { run([this] { return screenshotAndPasteAsync(); }); }
void LumoModel::readTextAndPaste() { run([this] { return readTextAndPasteAsync(); }); }
void LumoModel::sendText() { run([this] { return sendTextAsync(); }); }
void LumoModel::sendMacScreenshot() { run([this] { return sendMacScreenshotAsync(); }); }
void LumoModel::sendFile() { run([this] { return sendFileAsync(); }); }
void LumoModel::receiveFile() { run([this] { return receiveFileAsync(); }); }

void LumoModel::sendFileAt(const QUrl& file) { sendFileAt(file.toLocalFile()); }

void LumoModel::sendFileAt(const QString& path) {
    // The path is captured by copy, and the device is looked up when run() calls the lambda, not
    // when the lambda is built.
    run([this, path] { return sendFileToRemotePath(requireDevice(), path); });
}

void LumoModel::applyPresetPath(const QString& path) { setRemotePath(path); }

void LumoModel::handleGlobalShortcut(GlobalShortcutAction action) {
    assertOwnThread(this);
    switch (action) {
    case GlobalShortcutAction::remotePaste:
        // The two shortcuts that fetch from the phone announce themselves first, because their
        // result appears only after the phone has answered.
        toast(QStringLiteral("读取手机剪贴板"), QStringLiteral("正在读取手机文字…"), ToastType::info);
        readTextAndPaste();
        return;
    case GlobalShortcutAction::capturePaste:
        toast(QStringLiteral("手机截图并粘贴"), QStringLiteral("正在抓取手机屏幕…"), ToastType::info);
        screenshotAndPaste();
        return;
    case GlobalShortcutAction::pushClipboard:
        // This shortcut first copies the current selection, while pushCurrentClipboard below sends
        // the clipboard as it stands.
        run([this] { return copySelectionAndSendTextAsync(); });
        return;
    case GlobalShortcutAction::pushCurrentClipboard:
        sendText();
        return;
    }
}

}  // namespace tavrel
