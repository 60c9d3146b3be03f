// The paste and copy that the hot keys type, on the whole program in HDC mode: another
// program's line edit has the keyboard, and the user's keys, held and let go as a person does,
// come from a keyboard of their own or through XTest from another program.
#include "EndToEndFixture.h"
#include "PrivateDisplay.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace tavrel::test {
namespace {

const QString phoneText = QStringLiteral("手机的文字");

class HotKeyChordsTest : public EndToEndTest, public testing::WithParamInterface<KeySource> {
protected:
    HotKeyChordsTest() : EndToEndTest(GetParam()) {}

    void SetUp() override {
        EndToEndTest::SetUp();
        ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
        // The hot keys reach nothing until the HDC page has selected the fake target: push the
        // clipboard (which types nothing) until it reaches the phone.
        QGuiApplication::clipboard()->setText(QStringLiteral("准备好了"));
        bool ready = false;
        for (QDeadlineTimer deadline(std::chrono::seconds(30)); !ready && !deadline.hasExpired();) {
            user_.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_k);
            ready = waitFor([&] { return phoneClipboard() == "准备好了"; }, std::chrono::seconds(3));
        }
        ASSERT_TRUE(ready) << "the hot keys do not reach the HDC mode";
        ASSERT_TRUE(hdcIdle());
        // In front of the program's window, once that has come up and taken the keyboard.
        target_.setWindowTitle(QStringLiteral("another program"));
        target_.resize(400, 40);
        target_.show();
        target_.activateWindow();
        ASSERT_TRUE(waitFor([&] { return TavrelProcess::inputFocus() == target_.winId() && target_.hasFocus(); }));
        ASSERT_TRUE(writeFile(fakeHdc_.filePath("pasteboard"), phoneText.toUtf8()));
    }

    QByteArray phoneClipboard() const { return readFile(fakeHdc_.filePath("pasteboard")); }

    // Once the program has collected every hdc run it started and its GUI thread has taken the
    // result, the action is over and the next hot key is not dropped as one that comes while
    // another action runs.
    bool hdcIdle() const {
        const bool collected = waitFor([&] {
            for (const QByteArray& pid : readFile(fakeHdc_.filePath("pids")).split('\n'))
                if (!pid.isEmpty() && QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid))) return false;
            return true;
        });
        return collected && TavrelProcess::answersPing(window_);
    }

    bool targetReads(const QString& text) {
        const bool read = waitFor([&] { return target_.text() == text; });
        return read && hdcIdle();
    }

    // Once the user has let go of everything, nothing is down on either keyboard nor holds a
    // modifier, and a key typed next arrives as itself.
    void expectNothingHeldAndAPlainKey() {
        EXPECT_TRUE(waitFor([&] { return user_.keyboard().nothingHeld(); })) << user_.keyboard().heldKeys();
        const QString before = target_.text();
        user_.chord({}, XK_1);
        EXPECT_TRUE(waitFor([&] { return target_.text() == before + u'1'; })) << target_.text().toStdString();
    }

    QLineEdit target_;
};

INSTANTIATE_TEST_SUITE_P(EverySource, HotKeyChordsTest, everyKeySource(), keySourceName);

TEST_P(HotKeyChordsTest, EachPushReachesThePhone) {
    for (const QString& text : {QStringLiteral("第一次推送"), QStringLiteral("第二次推送"), QStringLiteral("第三次推送")}) {
        QGuiApplication::clipboard()->setText(text);
        user_.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_k);
        EXPECT_TRUE(waitFor([&] { return phoneClipboard() == text.toUtf8(); })) << phoneClipboard().toStdString();
        EXPECT_TRUE(hdcIdle());
    }
    expectNothingHeldAndAPlainKey();
}

// Each as a person taps: the key goes up a moment after it went down, once the program has
// taken the press, not in the same instant.
TEST_P(HotKeyChordsTest, ThreeQuickPastes) {
    QString expected;
    for (int paste = 0; paste < 3; ++paste) {
        user_.press({UserKeyboard::superL, UserKeyboard::controlL, XK_v});
        QTest::qWait(60);
        user_.release({UserKeyboard::superL, UserKeyboard::controlL, XK_v});
        expected += phoneText;
        EXPECT_TRUE(targetReads(expected)) << target_.text().toStdString();
    }
    expectNothingHeldAndAPlainKey();
}

TEST_P(HotKeyChordsTest, ASelectionCopiedWithTheHotKeyHeldThenAQuickPaste) {
    const QString selection = QStringLiteral("选中的文字");
    target_.setText(selection);
    target_.selectAll();
    user_.press({UserKeyboard::superL, UserKeyboard::controlL, XK_c});
    EXPECT_TRUE(waitFor([&] { return phoneClipboard() == selection.toUtf8(); })) << phoneClipboard().toStdString();
    EXPECT_TRUE(hdcIdle());
    user_.release({UserKeyboard::superL, UserKeyboard::controlL, XK_c});

    ASSERT_TRUE(writeFile(fakeHdc_.filePath("pasteboard"), phoneText.toUtf8()));
    user_.pressRemotePaste();
    EXPECT_TRUE(targetReads(phoneText)) << target_.text().toStdString();
    expectNothingHeldAndAPlainKey();
}

// Held, the paste lands while the keys are still down, within a second of what the same paste
// takes pressed quickly; the hot key stays one press however long it is held.
TEST_P(HotKeyChordsTest, APasteHeldThroughThenAQuickOne) {
    QElapsedTimer clock;
    clock.start();
    user_.press({UserKeyboard::superL, UserKeyboard::controlL, XK_v});
    EXPECT_TRUE(targetReads(phoneText)) << target_.text().toStdString();
    const qint64 held = clock.elapsed();
    // The user keeps holding for a second and a half in all, through the keyboard's auto-repeat.
    QTest::qWait(int(std::max<qint64>(0, 1500 - clock.elapsed())));
    user_.release({UserKeyboard::superL, UserKeyboard::controlL, XK_v});

    clock.restart();
    user_.pressRemotePaste();
    EXPECT_TRUE(targetReads(phoneText + phoneText)) << target_.text().toStdString();
    EXPECT_LT(held, clock.elapsed() + 1000);
    expectNothingHeldAndAPlainKey();
}

TEST_P(HotKeyChordsTest, SuperAndControlHeldWhileVIsTappedTwice) {
    user_.press({UserKeyboard::superL, UserKeyboard::controlL});
    user_.chord({}, XK_v);
    EXPECT_TRUE(targetReads(phoneText)) << target_.text().toStdString();
    user_.chord({}, XK_v);
    EXPECT_TRUE(targetReads(phoneText + phoneText)) << target_.text().toStdString();
    user_.release({UserKeyboard::superL, UserKeyboard::controlL});
    expectNothingHeldAndAPlainKey();
}

// A remote desktop's viewer, or `xdotool keydown v`, passes on the auto-repeat of the held hot
// key as further presses of V with no release in between: one paste, however long it is held.
// A push of the clipboard next is the next action: it would be dropped while a paste of a
// repeat still ran.
TEST_P(HotKeyChordsTest, AHotKeyPressedAgainWhileStillDownPastesOnce) {
    user_.press({UserKeyboard::superL, UserKeyboard::controlL, XK_v});
    EXPECT_TRUE(targetReads(phoneText)) << target_.text().toStdString();
    for (int repeat = 0; repeat < 4; ++repeat) {
        user_.press({XK_v});
        EXPECT_TRUE(hdcIdle());
    }
    user_.release({UserKeyboard::superL, UserKeyboard::controlL, XK_v});
    const QString pushed = QStringLiteral("按住之后推送");
    QGuiApplication::clipboard()->setText(pushed);
    user_.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_k);
    EXPECT_TRUE(waitFor([&] { return phoneClipboard() == pushed.toUtf8(); })) << phoneClipboard().toStdString();
    EXPECT_TRUE(hdcIdle());
    EXPECT_EQ(target_.text(), phoneText);
    ASSERT_TRUE(writeFile(fakeHdc_.filePath("pasteboard"), phoneText.toUtf8()));
    user_.pressRemotePaste();
    EXPECT_TRUE(targetReads(phoneText + phoneText)) << target_.text().toStdString();
    expectNothingHeldAndAPlainKey();
}

// The program holds the user's modifiers again after a chord only for as long as they do: when it
// ends first, nobody would let go of them.
TEST_P(HotKeyChordsTest, TheProgramEndingWhileTheUserStillHoldsTheModifiersLeavesThemToTheUser) {
    user_.press({UserKeyboard::superL, UserKeyboard::controlL});
    user_.chord({}, XK_v);
    EXPECT_TRUE(targetReads(phoneText)) << target_.text().toStdString();
    ASSERT_TRUE(tavrel_.terminate());
    EXPECT_EQ(tavrel_.process().exitCode(), 0) << tavrel_.process().readAllStandardError().toStdString();
    EXPECT_TRUE(user_.keyboard().keysDownOnXTestKeyboard().empty()) << user_.keyboard().heldKeys();
    user_.release({UserKeyboard::superL, UserKeyboard::controlL});
    expectNothingHeldAndAPlainKey();
}

// A user may start the program on a display that DISPLAY does not name, `tavrel -display :0`
// with DISPLAY naming another server: it types its chords where its window is, and gives the
// user's modifiers back there.
class HotKeyChordsOnTheGivenDisplayTest : public HotKeyChordsTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(elsewhere_.name().isEmpty()) << "the other X server";
        tavrel_.arguments() = {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY")};
        tavrel_.environment().insert(QStringLiteral("DISPLAY"), QString::fromLatin1(elsewhere_.name()));
        HotKeyChordsTest::SetUp();
    }

    PrivateDisplay elsewhere_{QSize(64, 64)};
};

INSTANTIATE_TEST_SUITE_P(EverySource, HotKeyChordsOnTheGivenDisplayTest, everyKeySource(), keySourceName);

TEST_P(HotKeyChordsOnTheGivenDisplayTest, PastesWhileTheModifiersAreHeldAndLetGo) {
    user_.pressRemotePaste();
    EXPECT_TRUE(targetReads(phoneText)) << target_.text().toStdString();
    user_.press({UserKeyboard::superL, UserKeyboard::controlL});
    user_.chord({}, XK_v);
    EXPECT_TRUE(targetReads(phoneText + phoneText)) << target_.text().toStdString();
    user_.release({UserKeyboard::superL, UserKeyboard::controlL});
    expectNothingHeldAndAPlainKey();
}

}  // namespace
}  // namespace tavrel::test
