/*
 * Drives LumoModel's user actions (clipboard text, screenshots, file transfers, hot keys) against
 * a fake phone and checks the status line, the toasts, the files on either side and the recorded
 * hdc calls. Switch files set beforehand make the fake fail, hang or print a given text. An action
 * without a dialog goes through runToEnd; one with a dialog is started, the pending dialog is
 * awaited and answered, and the test then waits for busy() to fall. Refusals are checked together
 * with a counter that shows how far the action got.
 */
#include "LumoModelFixture.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// What a hot key shows at once, before its action has any result. Toasts are compared whole, so
// title, text and type must all match the model's.
const Toast readingToast{QStringLiteral("读取手机剪贴板"), QStringLiteral("正在读取手机文字…"), ToastType::info};
const Toast capturingToast{QStringLiteral("手机截图并粘贴"), QStringLiteral("正在抓取手机屏幕…"), ToastType::info};

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

// The clipboard takes ownership of the QMimeData, so it is not deleted here. With withText it
// holds both kinds at once, the case in which the model has to choose.
void putImageOnClipboard(bool withText) {
    auto* data = new QMimeData;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    data->setImageData(image);
    if (withText) data->setText(QStringLiteral("图片旁的文字"));
    clipboard()->setMimeData(data);
}

// The same text is expected after each of the three failures, so the model may write to the
// clipboard only once it holds usable data from the phone.
TEST_F(LumoModelTest, APhoneThatCannotDeliverLeavesTheClipboardAsItWas) {
    LumoModel& m = connectedModel();
    clipboard()->setText(QStringLiteral("原来的内容"));
    setSwitch(QStringLiteral("snapshot-fail"));
    EXPECT_TRUE(runToEnd([&] { m.screenshotAndPaste(); }).startsWith(u"操作失败："));
    EXPECT_EQ(clipboard()->text(), u"原来的内容");
    // An empty phone clipboard is the driver's error.
    const QString status = runToEnd([&] { m.readTextAndPaste(); });
    EXPECT_TRUE(status.startsWith(u"操作失败：")) << status.toStdString();
    EXPECT_EQ(clipboard()->text(), u"原来的内容");
    // So is phone output that is not text.
    setSwitch(QStringLiteral("non-utf8"));
    EXPECT_TRUE(runToEnd([&] { m.readTextAndPaste(); }).startsWith(u"操作失败："));
    EXPECT_EQ(clipboard()->text(), u"原来的内容");
    EXPECT_EQ(toasts.toasts.back().title, u"操作未完成");
    EXPECT_EQ(toasts.toasts.back().type, ToastType::error);
}

TEST_F(LumoModelTest, SendTextPushesTheClipboardTextUnchanged) {
    LumoModel& m = connectedModel();
    // Blanks at both ends would be lost to trimming, and the quotes, the $(...) and the line break
    // would be changed by a shell that took them for syntax.
    const QString text = QStringLiteral("  带空格 'q' \"d\" $(rm -rf /) \n第二行  ");
    clipboard()->setText(text);
    EXPECT_EQ(runToEnd([&] { m.sendText(); }), u"Mac 剪贴板文字已发送到手机");
    EXPECT_EQ(QString::fromUtf8(readFile(state_.filePath(QStringLiteral("pasteboard")))), text);
    EXPECT_EQ(toasts.toasts, (std::vector<Toast>{{QStringLiteral("推送 Mac 剪贴板"), QStringLiteral("文字已发送到手机剪贴板"),
                                                  ToastType::success}}));
}

// Fixes the order of the checks: image first, then missing text, then the device. An image with no
// device selected therefore reports the image, and an empty clipboard reports the missing text.
// Three blanks count as text, so that case gets as far as the device check.
TEST_F(LumoModelTest, SendTextChecksTheClipboardBeforeTheDevice) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool selected;
        QString status;
    };
    const QString imageText = QStringLiteral("操作失败：HDC 模式暂不支持写入图片剪贴板，请使用配套 App");
    const QString emptyText = QStringLiteral("操作失败：Mac 剪贴板没有文字");
    const std::vector<Case> cases{
        {"image and text, selected", [] { putImageOnClipboard(true); }, true, imageText},
        {"image and text, none selected", [] { putImageOnClipboard(true); }, false, imageText},
        {"image alone", [] { putImageOnClipboard(false); }, true, imageText},
        {"empty clipboard, none selected", [] { clipboard()->clear(); }, false, emptyText},
        {"empty text", [] { clipboard()->setText(QString()); }, true, emptyText},
        {"blanks, none selected", [] { clipboard()->setText(QStringLiteral("   ")); }, false,
         QStringLiteral("操作失败：请先连接并选择设备")},
    };
    LumoModel& m = model();
    for (const Case& c : cases) {
        c.prepare();
        // The loop sets the selection itself, with an empty string for none, so no case depends on
        // the one before it.
        m.setSelected(c.selected ? fakeTarget : QString());
        EXPECT_EQ(runToEnd([&] { m.sendText(); }), c.status) << c.name;
    }
    // Each case was refused before the phone's clipboard helper was run.
    EXPECT_EQ(shellCallsStartingWith(QStringLiteral("testhelper")), 0);
}

TEST_F(LumoModelTest, SendMacScreenshotStoresTheCaptureInTheTrimmedDirectoryAndRemovesIt) {
    // The fake phone's directory has to exist before the push, which puts a real file there.
    ASSERT_TRUE(QDir().mkpath(phonePath(QStringLiteral("/sdcard/Download"))));
    LumoModel& m = connectedModel();
    m.applyPresetPath(QStringLiteral(" /sdcard/Download/ "));
    const QString status = runToEnd([&] { m.sendMacScreenshot(); });
    const QString prefix = QStringLiteral("Mac 截图已发送至手机文件：/sdcard/Download/Tavrel-");
    ASSERT_TRUE(status.startsWith(prefix)) << status.toStdString();
    // A UUID in text form is 36 characters: 32 hexadecimal digits and 4 hyphens. The pattern below
    // takes capitals only.
    const QString uuid = status.mid(prefix.size(), 36);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(uuid).hasMatch()) << uuid.toStdString();
    EXPECT_EQ(status.mid(prefix.size() + 36), u".png");
    // The first full-width colon ends the message, so the rest is the whole phone path,
    // /sdcard/Download/Tavrel-<uuid>.png.
    const QString phoneFile = status.mid(status.indexOf(u'：') + 1);
    // QImage is null for a missing file as well as for one that does not decode, so this checks
    // the arrival and the content together.
    EXPECT_FALSE(QImage(phonePath(phoneFile)).isNull());
    ASSERT_EQ(toasts.toasts.size(), 1u);
    EXPECT_EQ(toasts.toasts[0], (Toast{QStringLiteral("Mac 截图已发送"), QStringLiteral("已保存至手机：") + phoneFile,
                                       ToastType::success}));
    // TearDown checks that the capture's folder is gone.
}

TEST_F(LumoModelTest, SendMacScreenshotRefusesADirectoryBeforeCapturing) {
    LumoModel& m = connectedModel();
    // In turn: no slash at the end, no slash at the start, nothing at all, and a line break inside
    // a path that is otherwise well formed.
    for (const QString& path : {QStringLiteral("/data/local/tmp"), QStringLiteral("data/local/tmp/"), QString(),
                                QStringLiteral("/data/lo\ncal/")}) {
        m.setRemotePath(path);
        EXPECT_EQ(runToEnd([&] { m.sendMacScreenshot(); }),
                  u"操作失败：发送 Mac 截图时请输入以 / 结尾的手机目标目录") << path.toStdString();
    }
    // The directory is checked first, so a refused path costs no screen capture.
    EXPECT_EQ(captures, 0);
}

TEST_F(LumoModelTest, AFailedScreenshotPushLeavesNoCaptureBehind) {
    LumoModel& m = connectedModel();
    setSwitch(QStringLiteral("transfer-output"), "[Fail]Error opening file: no space left on device, path:/x\n");
    const QString status = runToEnd([&] { m.sendMacScreenshot(); });
    EXPECT_EQ(status, u"操作失败：[Fail]Error opening file: no space left on device, path:/x");
    // The capture did take place, so the failure belongs to the push and there was something to
    // clean up. The status above carries the tool's text without its final line break.
    EXPECT_EQ(captures, 1);
}

TEST_F(LumoModelTest, SendFilePushesTheChosenFileToThePathAsTyped) {
    LumoModel& m = connectedModel();
    const QString local = macPath(QStringLiteral("报告 'v1' $x.txt"));
    writeFile(local, "内容");
    // The path ends in a slash, so the file keeps its own name: "/data/local/tmp/" becomes
    // "/data/local/tmp/报告 'v1' $x.txt".
    m.setRemotePath(QStringLiteral("/data/local/tmp/"));
    m.sendFile();
    // The dialog does not open within the sendFile call, so an answer given straight away would
    // have no dialog to go to.
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    // The model is busy while the dialog is still open, which is what keeps other actions out.
    EXPECT_TRUE(m.busy());
    dialogs->answer(local);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"文件已发送：报告 'v1' $x.txt");
    EXPECT_EQ(readFile(phonePath(QStringLiteral("/data/local/tmp/报告 'v1' $x.txt"))), "内容");
    // A sent file is reported in the status line alone, unlike a sent text or screenshot, which
    // also raise a toast.
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST_F(LumoModelTest, SendFilePassesBlanksAroundThePathOnAndTheDriverRefusesIt) {
    LumoModel& m = connectedModel();
    const QString local = macPath(QStringLiteral("a.txt"));
    writeFile(local, "a");
    // sendMacScreenshot trims this very text and succeeds with it; sendFile does not trim, and the
    // blank in front makes the transfer fail.
    m.setRemotePath(QStringLiteral(" /sdcard/Download/ "));
    m.sendFile();
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    dialogs->answer(local);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_TRUE(m.status().startsWith(u"操作失败：")) << m.status().toStdString();
    EXPECT_EQ(toasts.toasts.size(), 1u);
}

TEST_F(LumoModelTest, CancelledDialogsAreNormalEnds) {
    LumoModel& m = connectedModel();
    m.sendFile();
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    dialogs->answer(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"已取消发送");

    m.setRemotePath(QStringLiteral("/data/local/tmp/日志 1.txt"));
    m.receiveFile();
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    // The suggested name is the last part of the phone path, blank included.
    EXPECT_EQ(dialogs->suggested, u"日志 1.txt");
    dialogs->answer(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"已取消接收");
    // A cancel raises no error toast, and since the dialog comes before the transfer, hdc was not
    // run for either action.
    EXPECT_TRUE(toasts.toasts.empty());
    EXPECT_TRUE(calls().empty());
}

TEST_F(LumoModelTest, WhileADialogIsOpenOtherRequestsAreDropped) {
    LumoModel& m = connectedModel();
    m.sendFile();
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    m.receiveFile();
    m.handleGlobalShortcut(GlobalShortcutAction::remotePaste);
    // The hot key shows its toast before the model finds itself busy, so the toast appears
    // although the action is dropped. The dropped receiveFile leaves no trace.
    EXPECT_EQ(toasts.toasts, std::vector<Toast>{readingToast});
    // Lets queued events run, so that a second dialog, had one been requested, would be pending by
    // now.
    QTest::qWait(0);
    EXPECT_EQ(dialogs->pending.size(), 1u);
    dialogs->answer(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"已取消发送");
    EXPECT_TRUE(calls().empty());
}

TEST_F(LumoModelTest, ReceiveFileSavesThePhoneFileWhereChosen) {
    LumoModel& m = connectedModel();
    writeFile(phonePath(QStringLiteral("/data/local/tmp/照片 'a'.jpg")), "jpeg bytes");
    // Unlike in sendFile, blanks and line breaks around the path are trimmed here; the quotes and
    // the blank inside belong to the name.
    m.setRemotePath(QStringLiteral("  /data/local/tmp/照片 'a'.jpg \n"));
    m.receiveFile();
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    EXPECT_EQ(dialogs->suggested, u"照片 'a'.jpg");
    const QString destination = macPath(QStringLiteral("保存的.jpg"));
    dialogs->answer(destination);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"文件已保存：保存的.jpg");
    EXPECT_EQ(readFile(destination), "jpeg bytes");
    // Only the chosen file was written beside it.
    EXPECT_EQ(QDir(macPath(QString())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("保存的.jpg")});
}

TEST_F(LumoModelTest, AReceiveThatHdcDoesNotConfirmLeavesNothingAtTheDestination) {
    LumoModel& m = connectedModel();
    writeFile(phonePath(QStringLiteral("/data/local/tmp/a.txt")), "phone");
    // The source file exists and the chosen destination is writable, so the tool's text is what
    // decides: without its confirmation the transfer counts as failed, and that text becomes the
    // reason.
    setSwitch(QStringLiteral("transfer-output"), "FileTransfer half done\n");
    m.setRemotePath(QStringLiteral("/data/local/tmp/a.txt"));
    m.receiveFile();
    ASSERT_TRUE(waitFor([&] { return dialogs->pending.size() == 1; }));
    dialogs->answer(macPath(QStringLiteral("a.txt")));
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"操作失败：FileTransfer half done");
    EXPECT_TRUE(QDir(macPath(QString())).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(LumoModelTest, ReceiveFileRefusesADirectoryOrEmptyPathBeforeAnyDialog) {
    LumoModel& m = connectedModel();
    // A slash at the end means a directory, and blanks alone trim to nothing; neither names a file
    // to fetch.
    for (const QString& path : {QStringLiteral("/data/local/tmp/"), QStringLiteral("   "), QString()}) {
        m.setRemotePath(path);
        EXPECT_EQ(runToEnd([&] { m.receiveFile(); }), u"操作失败：请输入完整的手机文件路径") << path.toStdString();
    }
    EXPECT_EQ(dialogs->saved, 0);
}

TEST_F(LumoModelTest, ADroppedFileIsSentWithoutADialog) {
    LumoModel& m = connectedModel();
    const QString local = macPath(QStringLiteral("拖入.txt"));
    writeFile(local, "drop");
    // The test sets no phone path, so the file goes to the directory the model already holds,
    // /data/local/tmp/.
    EXPECT_EQ(runToEnd([&] { m.sendFileAt(QUrl::fromLocalFile(local)); }), u"文件已发送：拖入.txt");
    EXPECT_EQ(readFile(phonePath(QStringLiteral("/data/local/tmp/拖入.txt"))), "drop");
    EXPECT_EQ(dialogs->opened, 0);
}

TEST_F(LumoModelTest, PresetPathsOnlySetThePath) {
    LumoModel& m = model();
    QSignalSpy changes(&m, &LumoModel::remotePathChanged);
    m.applyPresetPath(QStringLiteral("/sdcard/Download/"));
    EXPECT_EQ(m.remotePath(), u"/sdcard/Download/");
    // The spy is created before the call, so one signal means one change. The status is still the
    // initial one, as no action was started.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.status(), u"请选择设备");
}

TEST_F(LumoModelTest, HotKeysShowTheirToastFirstThenRunTheirAction) {
    writeState(QStringLiteral("pasteboard"), "手机上的字");
    LumoModel& m = connectedModel();
    runToEnd([&] { m.handleGlobalShortcut(GlobalShortcutAction::remotePaste); });
    // The first toast belongs to the key press and the second to the result. More may follow,
    // hence the lower bound instead of an exact count.
    ASSERT_GE(toasts.toasts.size(), 2u);
    EXPECT_EQ(toasts.toasts[0], readingToast);
    EXPECT_EQ(toasts.toasts[1].title, u"手机剪贴板文字");
    EXPECT_EQ(clipboard()->text(), u"手机上的字");

    toasts.toasts.clear();
    runToEnd([&] { m.handleGlobalShortcut(GlobalShortcutAction::capturePaste); });
    ASSERT_GE(toasts.toasts.size(), 2u);
    EXPECT_EQ(toasts.toasts[0], capturingToast);
    EXPECT_EQ(toasts.toasts[1].title, u"手机截图已就绪");

    // Without a display to copy from, the push sends what the clipboard already holds. Another
    // program copies it: Qt's clipboard in this process takes the selection with the time of
    // the last event it saw, which the server refuses after the program's own taking above.
    auto copied = copiedByAnotherProgram(QStringLiteral("已有的文字"));
    toasts.toasts.clear();
    EXPECT_EQ(runToEnd([&] { m.handleGlobalShortcut(GlobalShortcutAction::pushClipboard); }), u"Mac 剪贴板文字已发送到手机");
    EXPECT_EQ(readFile(state_.filePath(QStringLiteral("pasteboard"))), "已有的文字");
    // A new text, so that what the first push left on the phone cannot pass for the result of the
    // second.
    copied = copiedByAnotherProgram(QStringLiteral("第四个"));
    EXPECT_EQ(runToEnd([&] { m.handleGlobalShortcut(GlobalShortcutAction::pushCurrentClipboard); }), u"Mac 剪贴板文字已发送到手机");
    EXPECT_EQ(readFile(state_.filePath(QStringLiteral("pasteboard"))), "第四个");
    EXPECT_EQ(toasts.toasts.front().title, u"推送 Mac 剪贴板");
}

TEST_F(LumoModelTest, AHotKeyDuringATransferShowsItsToastAndNothingElse) {
    LumoModel& m = connectedModel();
    const QString local = macPath(QStringLiteral("big.bin"));
    writeFile(local, "x");
    // The value names the hdc command that is to hang, here the file transfer, until the release
    // switch is set.
    setSwitch(QStringLiteral("hang"), "file send");
    m.sendFileAt(local);
    // Waits until hdc has been started, so that the hot keys below arrive in the middle of a
    // transfer and not before it.
    ASSERT_TRUE(waitFor([&] { return !calls().empty(); }, std::chrono::seconds(60)));
    m.handleGlobalShortcut(GlobalShortcutAction::remotePaste);
    m.handleGlobalShortcut(GlobalShortcutAction::capturePaste);
    EXPECT_EQ(toasts.toasts, (std::vector<Toast>{readingToast, capturingToast}));
    EXPECT_TRUE(m.busy());
    // Still the one transfer: neither hot key ran hdc.
    EXPECT_EQ(calls().size(), 1u);
    // The transfer's own end sets the status.
    setSwitch(QStringLiteral("release"));
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    // The released transfer reports a failure of its own. Seeing that text shows that the dropped
    // hot keys did not touch the status.
    EXPECT_TRUE(m.status().startsWith(u"操作失败：")) << m.status().toStdString();
    EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
