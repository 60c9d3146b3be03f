// The controller on a display where it cannot type for the user, one without XTest: what the
// phone gave waits on the clipboard, and the status and the toast say how to paste it. The
// application of a child process runs there.
#include "LumoModelFixture.h"

#include "../desktop/PrivateDisplay.h"

#include <QImage>
#include <QMimeData>
#include <QProcess>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Set by the parent test for its child process; without it the child tests skip.
constexpr const char* childVariable = "TAVREL_UNTRUSTED_DISPLAY_CHILD";
const QString pasteHint = QStringLiteral("直接按 ⌘V 即可粘贴；自动粘贴需在「系统设置-辅助功能」中允许控制电脑");

class LumoModelUntrustedChild : public LumoModelTest {
protected:
    void SetUp() override {
        // Checked before the base setup, so an ordinary run leaves the clipboard alone.
        if (qEnvironmentVariableIsEmpty(childVariable)) GTEST_SKIP() << "runs only in the child of LumoModelUntrustedTest";
        LumoModelTest::SetUp();
    }
};

TEST_F(LumoModelUntrustedChild, ReadTextAndPasteCopiesThePhoneTextAndWarnsWhenThePasteCannotBePosted) {
    // Quotes, a variable, a line break and multi-byte characters must all reach the clipboard
    // unchanged.
    const QByteArray text = "你好 'x' $HOME\n第二行";
    writeState(QStringLiteral("pasteboard"), text);
    LumoModel& m = connectedModel();
    EXPECT_EQ(runToEnd([&] { m.readTextAndPaste(); }),
              u"手机剪贴板文字已复制到剪贴板；自动粘贴需在系统设置中允许控制电脑");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(text));
    // The whole list is compared: the copy is announced as a success first, and the warning about
    // the paste follows.
    EXPECT_EQ(toasts.toasts,
              (std::vector<Toast>{{QStringLiteral("手机剪贴板文字"), QStringLiteral("已复制到 Mac 剪贴板"), ToastType::success},
                                  {QStringLiteral("手机文字已复制到剪贴板"), pasteHint, ToastType::warning}}));
}

TEST_F(LumoModelUntrustedChild, ScreenshotAndPastePutsThePhoneScreenOnTheClipboardAsPng) {
    LumoModel& m = connectedModel();
    EXPECT_EQ(runToEnd([&] { m.screenshotAndPaste(); }),
              u"手机截图已复制到剪贴板；自动粘贴需在系统设置中允许控制电脑");
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QImage png = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    ASSERT_FALSE(png.isNull());
    // 64 by 48 is the phone's picture; the fixture's own screen capture would be 8 by 6.
    EXPECT_EQ(png.size(), QSize(64, 48));
    EXPECT_EQ(toasts.toasts,
              (std::vector<Toast>{{QStringLiteral("手机截图已就绪"), QStringLiteral("已复制到 Mac 剪贴板，随时可按 ⌘V 粘贴"),
                                   ToastType::success},
                                  {QStringLiteral("手机截图已复制到剪贴板"), pasteHint, ToastType::warning}}));
}

// A Qt application is tied to its display from startup, so the other display needs a process of
// its own. This test starts the server, runs the two child tests there and judges them by exit
// code and output.
TEST(LumoModelUntrustedTest, OnADisplayWithoutXTestWhatThePhoneGaveWaitsOnTheClipboard) {
    PrivateDisplay display({640, 480}, {QStringLiteral("-extension"), QStringLiteral("XTEST")});
    ASSERT_FALSE(display.name().isEmpty()) << "the server without XTest";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter matches the child suite and not this test, so the child does not start another
    // child.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LumoModelUntrustedChild.*")});
    QByteArray output;
    const bool ended = waitFor([&] {
        // Output is collected on each poll, so a failure message can show all of it, even after a
        // timeout.
        output += child.readAll();
        return child.state() == QProcess::NotRunning;
    }, std::chrono::seconds(120));
    if (!ended) {
        // The child is ended and reaped before the assertion below can leave the function.
        child.kill();
        child.waitForFinished();
    }
    // Picks up what was written between the last poll's read and the end of the process.
    output += child.readAll();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Skipped tests also exit with 0, so the count proves that both ran. It must change along with
    // the number of child tests.
    EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
}

}  // namespace
