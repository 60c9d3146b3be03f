// The copy and paste chords reach a real window: the focused line edit of this test.
#include "LumoModelFixture.h"

#include "../desktop/UserKeyboard.h"
#include "support/FocusedLineEdit.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Puts a focused line edit on the X display, so a chord is judged by what that widget holds or
// gives up.
class LumoModelPasteTest : public LumoModelTest {
protected:
    void SetUp() override {
        LumoModelTest::SetUp();
        // The base setup has already run here, so the teardown that follows a skip finds its
        // counterpart. The skip keeps the test body from running.
        if (QGuiApplication::platformName() != u"xcb") GTEST_SKIP() << "needs an X server";
        ASSERT_NO_FATAL_FAILURE(target.show(QRect(200, 200, 420, 80)));
    }

    FocusedLineEdit target;
    // Initialised from target, so it must stay declared after it.
    QLineEdit* const edit = target.edit;
};

TEST_F(LumoModelPasteTest, ThePhoneTextIsPastedIntoTheFocusedWindow) {
    writeState(QStringLiteral("pasteboard"), "手机 'q' $PATH");
    LumoModel& m = connectedModel();
    EXPECT_EQ(runToEnd([&] { m.readTextAndPaste(); }), u"手机剪贴板文字已复制并粘贴到 Mac");
    // The action can end before the window has handled the chord, so the text is waited for. The
    // quotes and $PATH must arrive literally, not as a shell would expand them.
    EXPECT_TRUE(waitFor([&] { return edit->text() == u"手机 'q' $PATH"; })) << edit->text().toStdString();
    EXPECT_EQ(toasts.toasts.back(),
              (Toast{QStringLiteral("手机文字已粘贴"), QStringLiteral("已复制并自动执行 ⌘V 粘贴至当前窗口"), ToastType::success}));
}

TEST_F(LumoModelPasteTest, ThePhoneScreenshotIsPastedIntoTheFocusedWindow) {
    LumoModel& m = connectedModel();
    EXPECT_EQ(runToEnd([&] { m.screenshotAndPaste(); }), u"手机截图已复制并粘贴到 Mac");
    EXPECT_EQ(toasts.toasts.back(),
              (Toast{QStringLiteral("手机截图已粘贴"), QStringLiteral("已复制并自动执行 ⌘V 粘贴至当前窗口"), ToastType::success}));
    // A line edit takes no image, so the clipboard is what shows that the screenshot arrived.
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
}

// A program that holds the whole keyboard (an open menu) would take the paste: none is typed,
// the text waits on the clipboard, and the status and the toast say why it was not pasted.
TEST_F(LumoModelPasteTest, AKeyboardHeldByAnotherProgramGetsNoPasteAndTheStatusSaysWhy) {
    writeState(QStringLiteral("pasteboard"), "手机的文字");
    UserKeyboard other;
    ASSERT_TRUE(waitFor([&] { return other.grabKeyboard(); }));
    LumoModel& m = connectedModel();
    EXPECT_EQ(runToEnd([&] { m.readTextAndPaste(); }), u"手机剪贴板文字已复制到剪贴板；键盘正被其他程序占用，无法发送 Mac 快捷键");
    EXPECT_EQ(toasts.toasts.back(), (Toast{QStringLiteral("手机文字已复制到剪贴板"),
                                           QStringLiteral("直接按 ⌘V 即可粘贴；键盘正被其他程序占用，无法发送 Mac 快捷键"),
                                           ToastType::warning}));
    other.ungrabKeyboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"手机的文字");
    // The empty edit below means something only once posted calls have run, since a late paste
    // would land after the check.
    EXPECT_TRUE(waitForPostedCalls());
    EXPECT_TRUE(edit->text().isEmpty()) << edit->text().toStdString();
}

TEST_F(LumoModelPasteTest, PushClipboardCopiesTheSelectionFirst) {
    LumoModel& m = connectedModel();
    // Differs from the selection, so the phone would receive this old text if the push skipped the
    // copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("旧的剪贴板"));
    edit->setText(QStringLiteral("选中的 \"文字\""));
    edit->selectAll();
    EXPECT_EQ(runToEnd([&] { m.handleGlobalShortcut(GlobalShortcutAction::pushClipboard); }), u"Mac 剪贴板文字已发送到手机");
    EXPECT_EQ(QString::fromUtf8(readFile(state_.filePath(QStringLiteral("pasteboard")))), u"选中的 \"文字\"");
}

}  // namespace
