/*
 * Drives one recorder row in a real window with simulated clicks and key presses, and checks when
 * it offers a combination, when it goes on recording and when it gives up. The fixture's callback
 * stores each offered binding and replies with `answer`, which accepts or refuses it. A click on
 * the button starts recording and keys then go to the window as a whole, so a test can tell a key
 * that the row took from one that went on to the focused text field. Hints are checked twice over:
 * as the row's message and as the label that fades.
 */
#include "app/RecorderButton.h"
#include "app/ShortcutRecorderRow.h"

#include "support/WaitFor.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// The binding handed to the row at construction; its display text is what the button's accessible
// name is expected to end with until the caller sets another.
const ShortcutBinding defaultRemotePaste{9, 0x1100, QStringLiteral("⌘ ⌃ V")};

// A window holding a text field (which has the keyboard focus) and one recorder row.
class ShortcutRecorderRowTest : public testing::Test {
protected:
    QWidget window;
    QLineEdit* field = new QLineEdit;
    QList<ShortcutBinding> offered;
    // Read at the moment a combination is offered, so a test that wants a refusal sets it to false
    // before it presses the keys.
    bool answer = true;
    ShortcutRecorderRow* row = nullptr;

    void SetUp() override {
        row = new ShortcutRecorderRow(GlobalShortcutAction::remotePaste, defaultRemotePaste,
                                      [this](const ShortcutBinding& binding) {
                                          // The row still records while it asks.
                                          EXPECT_TRUE(row->isRecording());
                                          offered << binding;
                                          return answer;
                                      });
        // The layout makes the window the parent of the field and the row, so both are deleted
        // with it and need no cleanup of their own.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(row);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // With the focus here, a key that the row does not take shows up as text in the field.
        field->setFocus();
    }

    RecorderButton* button() const { return row->findChild<RecorderButton*>(QStringLiteral("recorderButton")); }
    // Goes to the QWindow, not to a widget, so the key takes the usual path to the focus widget
    // and the row has to catch it on the way. The handle is null before the window has been shown.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }
    QLabel* hint() const { return row->findChild<QLabel*>(QStringLiteral("recorderFeedback")); }
    // The cast is unchecked: the hint label must carry an opacity effect.
    qreal hintOpacity() const { return static_cast<QGraphicsOpacityEffect*>(hint()->graphicsEffect())->opacity(); }
    void startRecording() {
        QTest::mouseClick(button(), Qt::LeftButton);
        ASSERT_TRUE(row->isRecording());
    }
};

TEST_F(ShortcutRecorderRowTest, ShowsTheActionAndItsBinding) {
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("recorderTitle"))->text(), QStringLiteral("远程粘贴手机剪贴板"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("recorderSubtitle"))->text(),
              QStringLiteral("从手机读取剪贴板并自动执行 ⌘V 粘贴"));
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("远程粘贴手机剪贴板：⌘ ⌃ V"));
    EXPECT_EQ(button()->toolTip(), QStringLiteral("点击聚焦后，直接在键盘上按下新快捷键即可捕获"));
    // Without a binding, the part after the colon becomes the invitation to click and record.
    row->setCurrentBinding(std::nullopt);
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("远程粘贴手机剪贴板：点击录制快捷键"));
}

TEST_F(ShortcutRecorderRowTest, CapturesSuperControlJAndStops) {
    startRecording();
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("远程粘贴手机剪贴板：请按下快捷键组合…"));
    EXPECT_EQ(button()->toolTip(), QStringLiteral("按下你想设置的快捷键，按 Esc 取消"));
    press(Qt::Key_J, Qt::MetaModifier | Qt::ControlModifier);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0], (ShortcutBinding{38, 0x1100, QStringLiteral("⌘ ⌃ J")}));
    EXPECT_FALSE(row->isRecording());
    EXPECT_TRUE(row->feedbackMessage().isEmpty());
    // The captured key is swallowed: J never reaches the focused field.
    EXPECT_TRUE(field->text().isEmpty());
    // The row shows what its caller passes, not what it captured.
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("远程粘贴手机剪贴板：⌘ ⌃ V"));
    // One capture ends the recording, so a second combination with the same modifiers is no longer
    // offered.
    press(Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_EQ(offered.size(), 1);
}

TEST_F(ShortcutRecorderRowTest, ARefusedBindingEndsRecordingWithTheConflictHint) {
    answer = false;
    startRecording();
    QElapsedTimer clock;
    clock.start();
    press(Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_EQ(offered.size(), 1);
    EXPECT_FALSE(row->isRecording());
    EXPECT_EQ(row->feedbackMessage(), QStringLiteral("与其他快捷键冲突"));
    EXPECT_EQ(button()->accessibleName(), QStringLiteral("远程粘贴手机剪贴板：⌘ ⌃ V"));
    ASSERT_TRUE(test::waitFor([&] { return row->feedbackMessage().isEmpty(); }, 5s));
    // The clock starts before the press, so it cannot read less than the time the hint stayed; the
    // hint must last about two seconds.
    EXPECT_GE(clock.elapsed(), 1950);
}

TEST_F(ShortcutRecorderRowTest, EscapeCancelsWhateverIsHeldAndIsSwallowed) {
    // The second round holds modifiers that would make another key a valid combination; Escape
    // must still cancel. Each round also needs the previous one to have stopped recording, since a
    // click on a recording row stops it.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::MetaModifier)}) {
        startRecording();
        press(Qt::Key_Escape, modifiers);
        EXPECT_FALSE(row->isRecording());
        EXPECT_TRUE(offered.isEmpty());
        EXPECT_TRUE(row->feedbackMessage().isEmpty());
    }
}

TEST_F(ShortcutRecorderRowTest, AKeyWithoutModifierHintsKeepsRecordingAndPassesThrough) {
    startRecording();
    QElapsedTimer clock;
    clock.start();
    press(Qt::Key_A);
    EXPECT_TRUE(row->isRecording());
    EXPECT_EQ(row->feedbackMessage(), QStringLiteral("请包含 ⌘ 或 ⌃ 等修饰键"));
    // The plain key went on to the field although the row is still recording.
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    ASSERT_TRUE(test::waitFor([&] { return clock.elapsed() >= 1000; }));
    press(Qt::Key_B);
    // The first press's clear removes the second hint too.
    ASSERT_TRUE(test::waitFor([&] { return row->feedbackMessage().isEmpty(); }, 5s));
    // The hint of the press at 0 ms is cleared at about 2000 ms. Had the press at 1000 ms
    // restarted the wait, the clear would come at about 3000 ms, so 2400 tells the two apart.
    EXPECT_LT(clock.elapsed(), 2400);
    EXPECT_TRUE(row->isRecording());

    // A key that prints nothing: no hint, still recording, passed on.
    press(Qt::Key_Shift, Qt::ShiftModifier);
    press(Qt::Key_F5);
    EXPECT_TRUE(row->feedbackMessage().isEmpty());
    EXPECT_TRUE(row->isRecording());
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(ShortcutRecorderRowTest, TheHintFadesInAndOutWithItsWords) {
    startRecording();
    press(Qt::Key_A);
    ASSERT_TRUE(hint()->isVisible());
    // Read straight after the press, before the event loop has had time to finish the fade.
    EXPECT_LT(hintOpacity(), 1.0);
    ASSERT_TRUE(test::waitFor([&] { return hintOpacity() == 1.0; }));
    // Cleared, the hint is gone from the row's state at once and keeps its words while it fades.
    ASSERT_TRUE(test::waitFor([&] { return row->feedbackMessage().isEmpty(); }, 5s));
    EXPECT_TRUE(hint()->isVisible());
    EXPECT_EQ(hint()->text(), QStringLiteral("请包含 ⌘ 或 ⌃ 等修饰键"));
    // The label is hidden only when the fade out is over, which is why its opacity is then exactly
    // zero.
    ASSERT_TRUE(test::waitFor([&] { return !hint()->isVisible(); }));
    EXPECT_EQ(hintOpacity(), 0.0);
}

TEST_F(ShortcutRecorderRowTest, ANewRecordingClearsTheOldHintAtOnce) {
    answer = false;
    startRecording();
    press(Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier);
    ASSERT_FALSE(row->feedbackMessage().isEmpty());
    // The refusal ended the first recording, so this click starts a new one. The old hint must
    // vanish without a fade.
    startRecording();
    EXPECT_TRUE(row->feedbackMessage().isEmpty());
    EXPECT_FALSE(hint()->isVisible());
}

TEST_F(ShortcutRecorderRowTest, LeavingTheScreenStopsCapturing) {
    startRecording();
    row->hide();
    EXPECT_FALSE(row->isRecording());
    // The window itself is still shown and takes the key; only the hidden row must ignore it.
    press(Qt::Key_J, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_TRUE(offered.isEmpty());
}

TEST_F(ShortcutRecorderRowTest, ASecondClickStopsRecording) {
    startRecording();
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_FALSE(row->isRecording());
    press(Qt::Key_J, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_TRUE(offered.isEmpty());
}

}  // namespace
