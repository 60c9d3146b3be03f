/*
 * Drives the shortcut recorder with real clicks and key presses on an X server and checks that a
 * recording releases the program's global grabs, judges the chord typed and takes the grabs again
 * when it ends. Keys go to the window that has the keyboard unless a grab catches them, so the
 * tests move the focus between the program and another program's window. A second client probes
 * the grabs from outside. One fixture shows just the page over a coordinator, the other runs the
 * whole application; both save default bindings before and after, because bindings outlive a
 * coordinator.
 */
#include "app/RecorderButton.h"
#include "app/ShortcutRecorderRow.h"
#include "app/ShortcutsGuideView.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/MacPasteboardActions.h"
#include "desktop/ShortcutConfiguration.h"
#include "platform/SystemHotKeys.h"

#include "app/MainWindow.h"
#include "app/Sidebar.h"
#include "app/SidebarPageList.h"

#include "OtherProgramWindow.h"
#include "RecorderRows.h"
#include "ShellFixture.h"
#include "WindowManager.h"
#include "UserKeyboard.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

// The modifiers of a bound hot key as a grab names them. They have to match the keys pressHotKey
// holds down, or the probes would test a different combination.
constexpr unsigned superControl = UserKeyboard::superMask | UserKeyboard::controlMask;
const QString conflict = QStringLiteral("与其他快捷键冲突");

// A click on the row's key box, as the user makes it, once the box is on screen (scrolled into
// view where a scroll area holds it): the window manager then gives the window the keyboard.
void clickKeyBox(UserKeyboard& user, ShortcutRecorderRow* row) {
    auto* button = row->findChild<RecorderButton*>();
    for (QWidget* above = button->parentWidget(); above; above = above->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(above)) scroll->ensureWidgetVisible(button);
    // isVisible() stays true for a box scrolled out of view, so the visible region must also hold
    // the centre, the point clicked. The screen position is taken after this wait because
    // scrolling moves the box.
    ASSERT_TRUE(test::waitFor([&] { return button->isVisible() && button->visibleRegion().contains(button->rect().center()); }));
    const QPoint at = button->mapToGlobal(button->rect().center());
    user.click(at.x(), at.y());
    ASSERT_TRUE(test::waitFor([&] { return user.buttonsUp(); }));
}

// The shortcuts page in a window of its own over a coordinator with the real grabs, another
// program's window beside it with the keyboard, and the user at a keyboard of their own. The hot
// keys go to the HDC mode, where each action is recorded.
class RecordingHotKeysTest : public testing::Test {
protected:
    void SetUp() override {
        // Saved before the coordinator is built, since a new coordinator starts from the stored
        // bindings.
        ShortcutConfiguration::save(ShortcutConfiguration::defaults());
        ASSERT_TRUE(user.isOpen() && other.isOpen()) << "the suite needs an X server";
        ASSERT_TRUE(manager.waitUntilRunning());
        coordinator = std::make_unique<GlobalShortcutCoordinator>();
        routeActions(*coordinator);
        ASSERT_NO_FATAL_FAILURE(showPage());
        ASSERT_TRUE(otherProgram.takeFocus());
        // The page's window learns of the lost keyboard through an event of its own, so this is
        // waited for too; each test then starts with the page in the background.
        ASSERT_TRUE(test::waitFor([&] { return !window->isActiveWindow(); }));
    }
    void TearDown() override {
        // The page was given a plain pointer to the coordinator, so the window goes first. Saving
        // the defaults last drops a combination the test recorded.
        window.reset();
        coordinator.reset();
        ShortcutConfiguration::save(ShortcutConfiguration::defaults());
    }

    // Also used by tests that build another coordinator. An action is noted in fired before
    // onAction runs. The lambda holds this, so the coordinator must not outlive the fixture.
    void routeActions(GlobalShortcutCoordinator& shortcuts) {
        shortcuts.bind(
            [this](GlobalShortcutAction action) {
                fired.push_back(action);
                if (onAction) onAction(action);
            },
            nullptr);
        // showPage passes the same two flags to the page, so page and coordinator agree on the
        // mode.
        shortcuts.update(false, true);
    }

    // The scroll area owns the page and the window owns the scroll area, so window.reset() deletes
    // all three and leaves page dangling until the next showPage.
    void showPage() {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("shortcuts"));
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        page = new ShortcutsGuideView(false, true, coordinator.get());
        scroll->setWidget(page);
        (new QVBoxLayout(window.get()))->addWidget(scroll);
        // The window spans x 40 to 899 and the other program's begins at x 1000, so neither covers
        // the other and a click on a key box reaches it.
        window->setGeometry(40, 40, 860, 1000);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    ShortcutRecorderRow* recorder(GlobalShortcutAction action) const { return test::recorderRow(*page, action); }
    void clickRecorder(GlobalShortcutAction action) { ASSERT_NO_FATAL_FAILURE(clickKeyBox(user, recorder(action))); }
    void startRecording(GlobalShortcutAction action) {
        ASSERT_NO_FATAL_FAILURE(clickRecorder(action));
        // Recording alone is not enough: the keys that follow go to the active window, so a chord
        // sent before activation would miss the row.
        ASSERT_TRUE(test::waitFor([&] { return recorder(action)->isRecording() && window->isActiveWindow(); }));
    }
    void press(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key) { user.chord(modifiers, key); }
    void pressHotKey(std::uint32_t key) { press({UserKeyboard::superL, UserKeyboard::controlL}, key); }

    // Whether this process holds none of the bound combinations: another client can take each.
    bool noneHeld() {
        // X refuses a combination to a second client while another holds it, so one failed attempt
        // is enough to answer false.
        for (const std::uint32_t key : {XK_v, XK_a, XK_c, XK_k})
            if (!other.canGrab(key, superControl)) return false;
        return true;
    }
    // The hot keys work again: each combination is ours, and a press with another program in
    // front starts its action, and only that.
    void expectHotKeysBack() {
        // The registrations tell what this process records as held, the refused grab what the X
        // server has really granted.
        EXPECT_EQ(platform::SystemHotKeys::registrations().size(), 4u);
        EXPECT_FALSE(other.grab(XK_k, superControl));
        ASSERT_TRUE(otherProgram.takeFocus());
        // Earlier entries stay out of the comparison: with one action already fired, before is 1
        // and the entries from index 1 on must be the single expected action. Callers must leave K
        // bound to pushCurrentClipboard.
        const std::size_t before = fired.size();
        pressHotKey(XK_k);
        ASSERT_TRUE(test::waitFor([&] { return fired.size() > before; }));
        EXPECT_EQ(std::vector(fired.begin() + std::ptrdiff_t(before), fired.end()),
                  std::vector{GlobalShortcutAction::pushCurrentClipboard});
    }

    UserKeyboard user;
    // Presses no keys; it plays another client that tries or takes grabs, apart from the keyboard
    // that types.
    UserKeyboard other;
    WindowManager manager;
    OtherProgramWindow otherProgram{QRect(1000, 100, 400, 300)};
    std::unique_ptr<GlobalShortcutCoordinator> coordinator;
    std::unique_ptr<QWidget> window;
    ShortcutsGuideView* page = nullptr;
    std::vector<GlobalShortcutAction> fired;
    // Empty unless a test sets it. A hook that captures a test's locals has to be cleared before
    // they go out of scope.
    std::function<void(GlobalShortcutAction)> onAction;
};

TEST_F(RecordingHotKeysTest, AnotherActionsCombinationReachesTheRowAndIsRefused) {
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
    // With the grabs released, the chord arrives in the page as ordinary key presses; a grab still
    // in force would start the action instead.
    EXPECT_TRUE(noneHeld());
    pressHotKey(XK_a);
    ASSERT_TRUE(test::waitFor([&] { return recorder(GlobalShortcutAction::remotePaste)->feedbackMessage() == conflict; }));
    EXPECT_FALSE(recorder(GlobalShortcutAction::remotePaste)->isRecording());
    EXPECT_EQ(coordinator->bindings(), ShortcutConfiguration::defaults());
    EXPECT_TRUE(page->message().isEmpty());
    EXPECT_TRUE(fired.empty());
    ASSERT_NO_FATAL_FAILURE(expectHotKeysBack());
}

TEST_F(RecordingHotKeysTest, TheActionsOwnCombinationReachesTheRowAndIsAccepted) {
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
    // V is this action's own default, so no other action conflicts with it, and the unchanged
    // binding is accepted and reported like a new one.
    pressHotKey(XK_v);
    ASSERT_TRUE(test::waitFor([&] { return !page->message().isEmpty(); }));
    EXPECT_EQ(page->message(), QStringLiteral("已更新「远程粘贴手机剪贴板」快捷键为 ⌘ ⌃ V"));
    EXPECT_TRUE(recorder(GlobalShortcutAction::remotePaste)->feedbackMessage().isEmpty());
    EXPECT_TRUE(fired.empty());
    ASSERT_NO_FATAL_FAILURE(expectHotKeysBack());
}

TEST_F(RecordingHotKeysTest, ANewCombinationWorksEverywhereAtOnceTheOldOneNoLongerAndARestartKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
    press({UserKeyboard::superL, UserKeyboard::controlL}, XK_j);
    ASSERT_TRUE(test::waitFor([&] { return !page->message().isEmpty(); }));
    EXPECT_EQ(page->message(), QStringLiteral("已更新「远程粘贴手机剪贴板」快捷键为 ⌘ ⌃ J"));
    ASSERT_TRUE(otherProgram.takeFocus());
    const int typedBefore = otherProgram.keyPresses();
    pressHotKey(XK_v);
    pressHotKey(XK_j);
    ASSERT_TRUE(test::waitFor([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector{GlobalShortcutAction::remotePaste});
    EXPECT_TRUE(test::waitFor([&] { return otherProgram.keyPresses() >= typedBefore + 3; }))
        << "the old combination did not reach the program in front";

    // A restart in small: both objects go, and a new coordinator reads what the recording stored.
    // No page is built this time, so the hot keys are shown to work without one.
    window.reset();
    coordinator.reset();
    coordinator = std::make_unique<GlobalShortcutCoordinator>();
    routeActions(*coordinator);
    // Without this, the entry from the first half would end the wait below at once.
    fired.clear();
    EXPECT_EQ(coordinator->bindings().at(GlobalShortcutAction::remotePaste).display, QStringLiteral("⌘ ⌃ J"));
    pressHotKey(XK_v);
    pressHotKey(XK_j);
    ASSERT_TRUE(test::waitFor([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector{GlobalShortcutAction::remotePaste});
}

// However a recording ends, the bindings in force then are grabbed again.
TEST_F(RecordingHotKeysTest, EveryEndOfARecordingGivesTheHotKeysBack) {
    // Looks the row up through page at each call, since every case ends by building a new page.
    const auto row = [this] { return recorder(GlobalShortcutAction::capturePaste); };
    const struct {
        const char* name;
        std::function<void()> end;
    } ends[] = {
        {"Escape", [&] { press({}, XK_Escape); }},
        {"a second click", [&] { clickRecorder(GlobalShortcutAction::capturePaste); }},
        {"another page", [&] { delete page; }},
        {"the window hidden", [&] { window->hide(); }},
        {"the window minimised", [&] { window->showMinimized(); }},
        {"the window closed before any key", [&] { window->close(); }},
        {"another window in front", [&] { ASSERT_TRUE(otherProgram.takeFocus()); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::capturePaste));
        EXPECT_TRUE(noneHeld());
        // Deleting the page destroys the row. The QPointer then turns null, so the wait below
        // touches no dead widget and counts the loss as an end.
        QPointer<ShortcutRecorderRow> recording = row();
        end.end();
        ASSERT_TRUE(test::waitFor([&] { return !recording || !recording->isRecording(); }));
        EXPECT_FALSE(coordinator->hotKeysSuspended());
        ASSERT_NO_FATAL_FAILURE(expectHotKeysBack());
        EXPECT_EQ(coordinator->bindings(), ShortcutConfiguration::defaults());
        // A window of the same page for the next case.
        window.reset();
        ASSERT_NO_FATAL_FAILURE(showPage());
    }
    // Each of the seven cases presses K once in expectHotKeysBack, so exactly seven
    // pushCurrentClipboard entries show that no key of a recording started an action.
    EXPECT_EQ(fired, std::vector<GlobalShortcutAction>(std::size(ends), GlobalShortcutAction::pushCurrentClipboard));
}

TEST_F(RecordingHotKeysTest, ASecondRowClickedLeavesOneRecordingAndTheHotKeysReleasedOnce) {
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
    // This click arrives while the first row still records, so starting one recording has to end
    // the other.
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::pushClipboard));
    EXPECT_FALSE(recorder(GlobalShortcutAction::remotePaste)->isRecording());
    EXPECT_TRUE(noneHeld());
    press({UserKeyboard::superL, UserKeyboard::controlL}, XK_j);
    ASSERT_TRUE(test::waitFor([&] { return !page->message().isEmpty(); }));
    EXPECT_EQ(page->message(), QStringLiteral("已更新「复制选中内容并推送到手机」快捷键为 ⌘ ⌃ J"));
    // The first row's recording is dropped without binding anything, and the end of the second
    // alone lifts the suspension, although two recordings were started.
    EXPECT_EQ(coordinator->bindings().at(GlobalShortcutAction::remotePaste), ShortcutConfiguration::defaults().at(GlobalShortcutAction::remotePaste));
    EXPECT_FALSE(coordinator->hotKeysSuspended());
    // Still four: J takes the place of the row's default combination and is not added to it.
    EXPECT_EQ(platform::SystemHotKeys::registrations().size(), 4u);
    EXPECT_FALSE(other.grab(XK_j, superControl));
    ASSERT_NO_FATAL_FAILURE(expectHotKeysBack());
}

// The action of a hot key pressed before the recording types its paste into the window in
// front, which is now the page's: the program's own chord is refused and binds nothing.
TEST_F(RecordingHotKeysTest, ThePasteOfAnActionStillRunningIsRefusedAndStartsNothing) {
    bool running = false;
    // The hook writes to a local, so it is cleared below once the recording has begun. The press
    // itself has to come before the recording, which releases the grab that catches it.
    onAction = [&](GlobalShortcutAction) { running = true; };
    pressHotKey(XK_v);
    ASSERT_TRUE(test::waitFor([&] { return running; }));
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::capturePaste));
    onAction = nullptr;
    // Called directly, as the late step of the action started above. The page has the keyboard by
    // now, so the typed chord lands in the recording row.
    MacPasteboardActions::pasteIntoFocusedApp();
    ASSERT_TRUE(test::waitFor([&] { return recorder(GlobalShortcutAction::capturePaste)->feedbackMessage() == conflict; }));
    EXPECT_EQ(coordinator->bindings(), ShortcutConfiguration::defaults());
    EXPECT_EQ(fired, std::vector{GlobalShortcutAction::remotePaste});
    ASSERT_NO_FATAL_FAILURE(expectHotKeysBack());
}

TEST_F(RecordingHotKeysTest, ThePasteAndCopyChordsAreRefusedAsAConflict) {
    for (const std::uint32_t key : {XK_v, XK_c}) {
        ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::pushCurrentClipboard));
        // With Control alone these chords belong to none of the bound actions, so the conflict
        // comes from the chords themselves and not from a comparison of bindings.
        press({UserKeyboard::controlL}, key);
        ASSERT_TRUE(test::waitFor(
            [&] { return recorder(GlobalShortcutAction::pushCurrentClipboard)->feedbackMessage() == conflict; }));
        EXPECT_FALSE(recorder(GlobalShortcutAction::pushCurrentClipboard)->isRecording());
        EXPECT_EQ(coordinator->bindings(), ShortcutConfiguration::defaults());
        EXPECT_TRUE(page->message().isEmpty());
        // A refused chord leaves no grab behind, so Control+V and Control+C stay open to other
        // programs.
        EXPECT_TRUE(other.canGrab(key, UserKeyboard::controlMask));
    }
    EXPECT_TRUE(fired.empty());
}

// Another program takes a bound combination while the recording runs: that action's grab is
// refused when the recording ends, the others are taken, and nothing of the refused one stays
// with this process.
TEST_F(RecordingHotKeysTest, ACombinationAnotherProgramTakesMeanwhileIsRefusedAfterwards) {
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
    // Succeeds because the recording has released the grabs; while this process held A, the X
    // server would refuse it.
    ASSERT_TRUE(other.grab(XK_a, superControl));
    press({}, XK_Escape);
    ASSERT_TRUE(test::waitFor([&] { return !recorder(GlobalShortcutAction::remotePaste)->isRecording(); }));
    std::vector<std::uint32_t> ids;
    for (const auto& registration : platform::SystemHotKeys::registrations()) ids.push_back(registration.id.id);
    // A belongs to id 2, which is absent, while 3 and 4 are registered: one refused grab does not
    // stop the ones after it.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3, 4}));
    other.ungrabCode(other.keycode(XK_a), superControl);
    // A client may grab again what it already holds, so asking through other would prove less. A
    // third client shows that both other and this process have let go of A.
    UserKeyboard third;
    EXPECT_TRUE(third.canGrab(XK_a, superControl));
    ASSERT_TRUE(otherProgram.takeFocus());
    // A is free again but was not grabbed anew, so its press starts nothing. K, pressed after it,
    // gives the wait an action to see.
    pressHotKey(XK_a);
    pressHotKey(XK_k);
    ASSERT_TRUE(test::waitFor([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector{GlobalShortcutAction::pushCurrentClipboard});
}

// The program's end while a row records, its window and its coordinator going in either order:
// nothing of this process stays held, and nothing is left to give back to a coordinator gone.
TEST_F(RecordingHotKeysTest, TheEndWhileARowRecordsLeavesNothingHeld) {
    for (const bool windowFirst : {true, false}) {
        SCOPED_TRACE(windowFirst ? "window first" : "coordinator first");
        // The first pass destroys what SetUp built, so the second builds both again.
        if (!coordinator) {
            coordinator = std::make_unique<GlobalShortcutCoordinator>();
            routeActions(*coordinator);
            ASSERT_NO_FATAL_FAILURE(showPage());
        }
        ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
        if (windowFirst) {
            window.reset();
            // Destroying the window ends the recording while the coordinator still lives, so the
            // suspension is already lifted here.
            EXPECT_FALSE(coordinator->hotKeysSuspended());
            coordinator.reset();
        } else {
            // Here the row is still recording when its coordinator goes, so the window's end that
            // follows has no hot keys to give back.
            coordinator.reset();
            window.reset();
        }
        EXPECT_TRUE(platform::SystemHotKeys::registrations().empty());
        EXPECT_TRUE(noneHeld());
    }
}

// The whole application with an HDC target selected, as in the report of the fault: the remote
// paste's combination pressed on the third row neither reads the phone's clipboard (nor types
// its paste) nor becomes that row's binding, and leaving the page while recording gives the hot
// key back to the HDC mode.
class ShellRecordingTest : public test::ShellTest {
protected:
    void SetUp() override {
        // The defaults and the window manager come before the base SetUp, so whatever it starts
        // finds default bindings and a manager that can hand out the keyboard.
        ShortcutConfiguration::save(ShortcutConfiguration::defaults());
        ASSERT_TRUE(user.isOpen());
        ASSERT_TRUE(manager.waitUntilRunning());
        test::ShellTest::SetUp();
    }
    void TearDown() override {
        // The base fixture is torn down before the defaults are saved, so the stored bindings are
        // reset last.
        test::ShellTest::TearDown();
        ShortcutConfiguration::save(ShortcutConfiguration::defaults());
    }

    ShortcutRecorderRow* recorder(GlobalShortcutAction action) const { return test::recorderRow(window(), action); }
    void startRecording(GlobalShortcutAction action) {
        // The row may not exist or be shown yet after a change of tab, so the pointer is tested
        // before its visibility.
        ASSERT_TRUE(test::waitFor([&] { return recorder(action) && recorder(action)->isVisible(); }));
        ASSERT_NO_FATAL_FAILURE(clickKeyBox(user, recorder(action)));
        ASSERT_TRUE(test::waitFor([&] { return recorder(action)->isRecording() && window().isActiveWindow(); }));
    }

    UserKeyboard user;
    WindowManager manager;
    OtherProgramWindow otherProgram{QRect(1000, 100, 400, 300)};
};

TEST_F(ShellRecordingTest, TheRemotePasteCombinationOnTheThirdRowRunsNothingAndBindsNothing) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // A precondition: with no target selected, an untouched clipboard and toast would prove
    // little.
    ASSERT_FALSE(model().selected().isEmpty());
    window().sidebar()->pageList()->selectTab(NavigationTab::shortcuts);
    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::pushClipboard));
    // A known text and a marked toast make side effects visible: the checks below compare both
    // with what is set here.
    QGuiApplication::clipboard()->setText(QStringLiteral("电脑上的文字"));
    markToast();
    user.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_v);
    ASSERT_TRUE(test::waitFor([&] { return recorder(GlobalShortcutAction::pushClipboard)->feedbackMessage() == conflict; }));
    EXPECT_EQ(app_->shortcuts().bindings(), ShortcutConfiguration::defaults());
    // load() reads the stored bindings, so the refusal is checked in the running coordinator and
    // in what a restart would use.
    EXPECT_EQ(ShortcutConfiguration::load(), ShortcutConfiguration::defaults());
    EXPECT_EQ(toastTitle(), markTitle());
    EXPECT_FALSE(model().busy());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("电脑上的文字"));

    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::pushClipboard));
    // Leaving the tab ends the recording without a key, and the V chord, which bound nothing
    // above, must now reach the HDC mode.
    window().sidebar()->pageList()->selectTab(NavigationTab::hdc);
    ASSERT_TRUE(test::waitFor([&] { return !app_->shortcuts().hotKeysSuspended(); }));
    ASSERT_TRUE(otherProgram.takeFocus());
    user.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_v);
    EXPECT_TRUE(test::waitFor([&] { return hdcTookRemotePaste(); }));
}

// A recording made while the remote paste still reads the phone: the combination recorded, the
// action's own, starts no second read, and the hot key works again once the recording is over.
TEST_F(ShellRecordingTest, RecordingWhileAnActionRunsStartsNoOther) {
    ASSERT_NO_FATAL_FAILURE(showWindow());
    window().sidebar()->pageList()->selectTab(NavigationTab::shortcuts);
    // Counts the reads in the log of calls. A log that cannot be opened counts as no reads, so
    // this can be asked before anything is logged.
    const auto pastedataReads = [&] {
        QFile log(state_.filePath(QStringLiteral("calls.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count("get-pastedata") : 0;
    };
    // Set before the hot key is pressed, so the first read stays open and the model busy until the
    // release switch is written.
    writeState(QStringLiteral("switches/hang"), "get-pastedata");
    ASSERT_TRUE(otherProgram.takeFocus());
    user.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_v);
    ASSERT_TRUE(test::waitFor([&] { return model().busy() && pastedataReads() == 1; }));

    ASSERT_NO_FATAL_FAILURE(startRecording(GlobalShortcutAction::remotePaste));
    // The same chord now lands in the row as key presses. It is the action's own, so it is
    // accepted, changes no binding and leaves the count of reads at one.
    user.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_v);
    ASSERT_TRUE(test::waitFor([&] { return !recorder(GlobalShortcutAction::remotePaste)->isRecording(); }));
    EXPECT_TRUE(recorder(GlobalShortcutAction::remotePaste)->feedbackMessage().isEmpty());
    EXPECT_EQ(window().findChild<ShortcutsGuideView*>()->message(), QStringLiteral("已更新「远程粘贴手机剪贴板」快捷键为 ⌘ ⌃ V"));
    EXPECT_EQ(app_->shortcuts().bindings(), ShortcutConfiguration::defaults());
    writeState(QStringLiteral("switches/release"), {});
    ASSERT_TRUE(test::waitFor([&] { return !model().busy(); }, 30s));
    // Both switches go, so the last read neither hangs nor meets an old release.
    QFile::remove(state_.filePath(QStringLiteral("switches/hang")));
    QFile::remove(state_.filePath(QStringLiteral("switches/release")));
    EXPECT_EQ(pastedataReads(), 1);

    ASSERT_TRUE(otherProgram.takeFocus());
    user.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_v);
    // Two in all: one read from before the recording and one from after it, with none added by the
    // chord recorded in between.
    EXPECT_TRUE(test::waitFor([&] { return pastedataReads() == 2; }));
}

}  // namespace
