/*
 * Checks how shortcut bindings are read from the settings, written back, and made from key
 * presses. The storage tests put raw values under the storage key, or call save(), and compare
 * what load() returns; since writes may still be on their way after a call returns, the helpers
 * wait for them before touching the settings directly. The key event tests need no settings: one
 * group passes made-up events, and the last test types real keys into a window, so it needs a
 * display.
 */
#include "desktop/ShortcutConfiguration.h"

#include "platform/SettingsWriter.h"
#include "platform/UserDefaults.h"

#include "UserKeyboard.h"
#include "support/Gate.h"
#include "support/StallWatch.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLockFile>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tavrel;

namespace {

// Has to be the key that load() reads: with another one the damaged-data test would still pass, as
// nothing stored gives the defaults too.
const QString storageKey = QStringLiteral("globalShortcutBindings_v3");

class ShortcutConfigurationTest : public testing::Test {
protected:
    void SetUp() override { removeStored(); }
    void TearDown() override { removeStored(); }

    // Waits for pending writes first, or a save still under way could put the value back after the
    // removal. When the wait fails in SetUp, GoogleTest skips the test's body.
    static void removeStored() {
        ASSERT_TRUE(finishStoringSettings(QDeadlineTimer(std::chrono::seconds(10))));
        openUserDefaults()->remove(storageKey);
    }

    // Goes past ShortcutConfiguration::save, so that a test can store damaged JSON or a value of
    // another type. A failed wait leaves only this function, not the test that called it.
    static void store(const QVariant& value) {
        ASSERT_TRUE(finishStoringSettings(QDeadlineTimer(std::chrono::seconds(10))));
        auto settings = openUserDefaults();
        settings->setValue(storageKey, value);
        settings->sync();
    }
};

// The modifiers are a sum of bits: 0x100 is ⌘, 0x200 ⇧, 0x800 ⌥ and 0x1000 ⌃. So ⌘ ⌃ is 0x1100,
// which the stored JSON writes in decimal as 4352.
ShortcutBinding binding(std::uint32_t keyCode, std::uint32_t modifiers, const char* display) {
    return {keyCode, modifiers, QString::fromUtf8(display)};
}

// Another writer of the settings file, such as a second copy of the program, holds the file's
// lock until released (or for at most three seconds), so a sync of the file waits meanwhile.
class SettingsFileHeld {
public:
    // Returns once the thread has the lock, so whatever the test does next meets a held file. If
    // the lock cannot be taken, held_ stays false and the wait runs out.
    SettingsFileHeld() : path_(lockPath()), holder_([this] { hold(); }) {
        EXPECT_TRUE(tavrel::test::waitFor([this] { return bool(held_); })) << "the lock was not taken";
    }
    ~SettingsFileHeld() {
        // Opened before the join, which would otherwise last until the thread's three seconds are
        // over.
        release();
        holder_.join();
    }
    void release() { released_.open(); }

private:
    // In the settings file's folder, made if no setting was written yet.
    static QString lockPath() {
        // QSettings guards its own sync with a QLockFile of this name, the settings file's path
        // plus ".lock", which is why holding it makes a sync wait.
        const QFileInfo file(openUserDefaults()->fileName());
        QDir().mkpath(file.absolutePath());
        return file.absoluteFilePath() + QStringLiteral(".lock");
    }

    // Runs on holder_. The lock is a local here, so it is taken and given back on the same thread,
    // when the gate opens or the time runs out.
    void hold() {
        QLockFile lock(path_);
        if (!lock.tryLock()) return;
        held_ = true;
        released_.pass(std::chrono::seconds(3));
    }

    const QString path_;
    std::atomic<bool> held_{false};
    tavrel::test::Gate released_;
    // Declared last: members are made in this order, and the thread uses the three above as soon
    // as it starts.
    std::thread holder_;
};

// The expected bindings are spelled out here because the other tests compare with defaults() and
// would not notice a change in it.
TEST_F(ShortcutConfigurationTest, NothingStoredGivesTheDefaults) {
    const ShortcutBindings loaded = ShortcutConfiguration::load();
    const ShortcutBindings expected{
        {GlobalShortcutAction::remotePaste, binding(9, 0x1100, "⌘ ⌃ V")},
        {GlobalShortcutAction::capturePaste, binding(0, 0x1100, "⌘ ⌃ A")},
        {GlobalShortcutAction::pushClipboard, binding(8, 0x1100, "⌘ ⌃ C")},
        {GlobalShortcutAction::pushCurrentClipboard, binding(40, 0x1100, "⌘ ⌃ K")},
    };
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(ShortcutConfiguration::defaults(), expected);
}

TEST_F(ShortcutConfigurationTest, StoredMembersOverTheDefaults) {
    struct Case {
        const char* name;
        const char* json;
        ShortcutBindings expected;
    };
    // A stored member replaces the default of the action its name gives as a number, and the other
    // actions keep theirs. Here "1" is remotePaste, "2" capturePaste and "4" pushCurrentClipboard;
    // 2304 is 0x900, ⌘ and ⌥.
    ShortcutBindings onlyTwo = ShortcutConfiguration::defaults();
    onlyTwo[GlobalShortcutAction::capturePaste] = binding(12, 0x900, "⌘ ⌥ Q");
    ShortcutBindings duplicate = ShortcutConfiguration::defaults();
    duplicate[GlobalShortcutAction::pushCurrentClipboard] = binding(9, 0x1100, "⌘ ⌃ V");
    ShortcutBindings padded = ShortcutConfiguration::defaults();
    padded[GlobalShortcutAction::remotePaste] = binding(1, 0x200, "⇧ S");
    // In the last case 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and change
    // remotePaste, so the defaults show that it was not cut.
    const Case cases[] = {
        {"one member", R"({"2":{"keyCode":12,"modifiers":2304,"display":"⌘ ⌥ Q"}})", onlyTwo},
        {"extra members 7, 0 and x",
         R"({"2":{"keyCode":12,"modifiers":2304,"display":"⌘ ⌥ Q"},)"
         R"("7":{"keyCode":1,"modifiers":1,"display":"a"},"0":{"keyCode":1,"modifiers":1,"display":"b"},)"
         R"("x":{"keyCode":1,"modifiers":1,"display":"c"}})",
         onlyTwo},
        {"extra fields are ignored",
         R"({"2":{"keyCode":12,"modifiers":2304,"display":"⌘ ⌥ Q","colour":"red"}})", onlyTwo},
        {"a binding identical to another action's is loaded unchanged",
         R"({"4":{"keyCode":9,"modifiers":4352,"display":"⌘ ⌃ V"}})", duplicate},
        {"a leading zero or plus sign still names the action",
         R"({"+01":{"keyCode":1,"modifiers":512,"display":"⇧ S"}})", padded},
        {"a number beyond 32 bits counts as 0",
         R"({"4294967297":{"keyCode":1,"modifiers":512,"display":"⇧ S"}})",
         ShortcutConfiguration::defaults()},
    };
    for (const auto& c : cases) {
        store(QByteArray(c.json));
        EXPECT_EQ(ShortcutConfiguration::load(), c.expected) << c.name;
    }
}

// The program types Control + V and Control + C itself: stored as a binding, either would start
// its action from the program's own paste or copy.
TEST_F(ShortcutConfigurationTest, StoredPasteAndCopyChordsGiveTheirActionsTheDefaults) {
    // A refused chord resets its own action only: in the first case actions 1 and 3 fall back
    // while 2 keeps ⇧ A. The second case shows that key code and modifiers decide, not the display
    // text. In the third, 4608 is 0x1200, ⌃ with ⇧, which is a different chord and is kept.
    ShortcutBindings shiftA = ShortcutConfiguration::defaults();
    shiftA[GlobalShortcutAction::capturePaste] = binding(0, 0x200, "⇧ A");
    ShortcutBindings controlShiftV = ShortcutConfiguration::defaults();
    controlShiftV[GlobalShortcutAction::pushClipboard] = binding(9, 0x1200, "⌃ ⇧ V");
    const struct {
        const char* json;
        ShortcutBindings expected;
    } cases[] = {
        {R"({"1":{"keyCode":9,"modifiers":4096,"display":"⌃ V"},"2":{"keyCode":0,"modifiers":512,"display":"⇧ A"},)"
         R"("3":{"keyCode":8,"modifiers":4096,"display":"⌃ C"}})",
         shiftA},
        {R"({"4":{"keyCode":9,"modifiers":4096,"display":"other text"}})", ShortcutConfiguration::defaults()},
        {R"({"3":{"keyCode":9,"modifiers":4608,"display":"⌃ ⇧ V"}})", controlShiftV},
    };
    for (const auto& c : cases) {
        store(QByteArray(c.json));
        EXPECT_EQ(ShortcutConfiguration::load(), c.expected) << c.json;
    }
}

// Unlike a refused chord, one malformed member discards everything: in the first case "1" is well
// formed, but "2" has no display, so ⌘ S is dropped as well.
TEST_F(ShortcutConfigurationTest, DamagedStoredDataGivesAllDefaults) {
    // Over four million nested arrays, none of them closed: a parser without a depth limit could
    // exhaust the stack.
    const QByteArray huge = "{\"1\":" + QByteArray(4 * 1024 * 1024, '[');
    // The number 4294967296 is one more than 32 bits hold. The garbage bytes are given a length
    // because they contain a zero byte. The last two values are not byte arrays; the first of
    // these holds JSON that would load if it were one.
    const QVariant cases[] = {
        QByteArray(R"({"1":{"keyCode":1,"modifiers":256,"display":"⌘ S"},"2":{"keyCode":12,"modifiers":256}})"),
        QByteArray(R"({"1":{"keyCode":"9","modifiers":256,"display":"⌘ V"}})"),
        QByteArray(R"({"1":{"keyCode":-1,"modifiers":256,"display":"⌘ V"}})"),
        QByteArray(R"({"1":{"keyCode":4294967296,"modifiers":256,"display":"⌘ V"}})"),
        QByteArray(R"({"1":{"keyCode":9.5,"modifiers":256,"display":"⌘ V"}})"),
        QByteArray(R"({"1":{"keyCode":9,"modifiers":256,"display":7}})"),
        QByteArray(R"({"1":{"keyCode":9,"modifiers":null,"display":"⌘ V"}})"),
        QByteArray(R"({"1":[9,256,"⌘ V"]})"),
        QByteArray(R"([{"keyCode":9,"modifiers":256,"display":"⌘ V"}])"),
        QByteArray("not json at all"),
        QByteArray("\xff\xfe\x00garbage", 10),
        QByteArray(),
        huge,
        QVariant(QStringLiteral(R"({"1":{"keyCode":1,"modifiers":256,"display":"⌘ S"}})")),
        QVariant(42),
    };
    for (const auto& value : cases) {
        store(value);
        // The message is cut to 80 bytes to keep the huge case from flooding the output.
        EXPECT_EQ(ShortcutConfiguration::load(), ShortcutConfiguration::defaults())
            << value.toByteArray().left(80).toStdString();
    }
}

TEST_F(ShortcutConfigurationTest, SaveWritesTheStoredFormAndLoadsBack) {
    ShortcutConfiguration::save(ShortcutConfiguration::defaults());
    EXPECT_EQ(ShortcutConfiguration::load(), ShortcutConfiguration::defaults());

    // The load above may run before the write is finished; reading the settings directly has to
    // wait for it.
    ASSERT_TRUE(finishStoringSettings(QDeadlineTimer(std::chrono::seconds(10))));
    const QVariant stored = openUserDefaults()->value(storageKey);
    ASSERT_EQ(stored.typeId(), QMetaType::QByteArray);
    const QByteArray bytes = stored.toByteArray();
    // The display texts contain spaces too, but none after a comma or after a quote and colon, so
    // only formatting could match.
    EXPECT_FALSE(bytes.contains("\": ") || bytes.contains(", ") || bytes.contains('\n'))
        << "compact JSON";
    EXPECT_TRUE(bytes.contains(R"("1":{)"));
    EXPECT_TRUE(bytes.contains("⌘ ⌃ V")) << "symbols as plain UTF-8";
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.keys(), (QStringList{"1", "2", "3", "4"}));
    const QJsonObject first = object.value("1").toObject();
    EXPECT_EQ(first.value("keyCode").toInteger(), 9);
    EXPECT_EQ(first.value("modifiers").toInteger(), 4352);
    EXPECT_EQ(first.value("display").toString(), QStringLiteral("⌘ ⌃ V"));

    ShortcutBindings changed = ShortcutConfiguration::defaults();
    // The largest 32-bit values and an empty text have to survive the round trip, without turning
    // negative or being taken for damage.
    changed[GlobalShortcutAction::pushClipboard] = binding(4294967295u, 0xffffffffu, "");
    ShortcutConfiguration::save(changed);
    EXPECT_EQ(ShortcutConfiguration::load(), changed);
}

// While the lock is held, load() already has to return the last bindings although they cannot have
// reached the file. The end of the inner block releases the lock, and only then are the writes
// waited for and the file checked.
TEST_F(ShortcutConfigurationTest, SavingWhileTheFileIsHeldLeavesTheThreadFreeAndTheLastBindingsWin) {
    const QString deviceNameKey = QStringLiteral("hdcDeviceName");
    ShortcutBindings first = ShortcutConfiguration::defaults();
    first[GlobalShortcutAction::remotePaste] = binding(32, 4352, "⌘ ⌃ U");
    ShortcutBindings last = ShortcutConfiguration::defaults();
    last[GlobalShortcutAction::remotePaste] = binding(31, 4352, "⌘ ⌃ O");
    {
        SettingsFileHeld held;
        // A write of the HDC page's fields is on its way and waits for the file.
        storeSettings({{deviceNameKey, QStringLiteral("phone-a")}});
        // Started after the lock is held, so that the wait in SettingsFileHeld's constructor does
        // not count as a stall.
        const tavrel::test::StallWatch watch;
        ShortcutConfiguration::save(first);
        ShortcutConfiguration::save(last);
        EXPECT_EQ(ShortcutConfiguration::load(), last);
        EXPECT_FALSE(watch.froze()) << watch.report();
    }
    ASSERT_TRUE(finishStoringSettings(QDeadlineTimer(std::chrono::seconds(10))));
    const auto settings = openUserDefaults();
    // Read as plain text to see what reached the disk. The INI format escapes quotes inside a
    // value, hence the backslashes in the search below; 31 is the key code of the last bindings,
    // 32 that of the first.
    QFile file(settings->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("hdcDeviceName=phone-a")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"(\"keyCode\":31)")) << text.toStdString();
    EXPECT_EQ(ShortcutConfiguration::load(), last);
    // The fixture clears only the shortcut key, so this one is removed here.
    settings->remove(deviceNameKey);
}

// An event made this way has no native scan code, so the binding has to come from the Qt key and
// modifiers. Empty when the combination is refused.
std::optional<ShortcutBinding> recorded(int key, Qt::KeyboardModifiers modifiers) {
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return ShortcutConfiguration::binding(event);
}

TEST(ShortcutBindingFromKeyEvent, BuildsTheBindingOfAPressedCombination) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        ShortcutBinding expected;
    };
    // Qt's Meta becomes ⌘ and its Control ⌃, and the symbols come in a fixed order whatever order
    // the flags are written in. The keypad flag adds no modifier bit: V keeps code 9 with it,
    // while the digit 5 changes from 23 to 87 and still displays as 5.
    const Case cases[] = {
        {Qt::Key_Q, Qt::MetaModifier, binding(12, 0x100, "⌘ Q")},
        {Qt::Key_Q, Qt::ShiftModifier | Qt::MetaModifier | Qt::ControlModifier, binding(12, 0x1300, "⌘ ⌃ ⇧ Q")},
        {Qt::Key_Q, Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier, binding(12, 0xb00, "⌘ ⌥ ⇧ Q")},
        {Qt::Key_5, Qt::AltModifier, binding(23, 0x800, "⌥ 5")},
        {Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier, binding(40, 0x1100, "⌘ ⌃ K")},
        {Qt::Key_A, Qt::ShiftModifier, binding(0, 0x200, "⇧ A")},
        {Qt::Key_V, Qt::ControlModifier | Qt::KeypadModifier, binding(9, 0x1000, "⌃ V")},
        // The keypad's digits are keys of their own.
        {Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, binding(87, 0x1000, "⌃ 5")},
        {Qt::Key_0, Qt::AltModifier | Qt::KeypadModifier, binding(82, 0x800, "⌥ 0")},
    };
    for (const auto& c : cases) {
        const auto result = recorded(c.key, c.modifiers);
        ASSERT_TRUE(result) << c.expected.display.toStdString();
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(ShortcutBindingFromKeyEvent, RefusesKeysWithoutLetterOrModifier) {
    EXPECT_FALSE(recorded(Qt::Key_Q, Qt::NoModifier));
    // The keypad flag alone does not count as a modifier.
    EXPECT_FALSE(recorded(Qt::Key_Q, Qt::KeypadModifier));
    EXPECT_FALSE(recorded(Qt::Key_Space, Qt::MetaModifier));
    EXPECT_FALSE(recorded(Qt::Key_Left, Qt::MetaModifier));
    EXPECT_FALSE(recorded(Qt::Key_Return, Qt::MetaModifier));
    EXPECT_FALSE(recorded(Qt::Key_Tab, Qt::ControlModifier));
    EXPECT_FALSE(recorded(Qt::Key_F5, Qt::ControlModifier));
    EXPECT_FALSE(recorded(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_FALSE(recorded(0, Qt::ControlModifier));
}

}  // namespace

namespace {

// Records what ShortcutConfiguration makes of each real key press, as the shortcut recorder
// would.
class RecorderWidget : public QWidget {
public:
    // One entry for each press that is not a modifier or Num Lock, empty when refused, so that the
    // entries line up with the typed chords.
    std::vector<std::optional<ShortcutBinding>> recorded;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A chord's modifiers arrive as key presses of their own, and so does Num Lock; recorded,
        // they would shift the entries the test looks up by index.
        if (event->key() == Qt::Key_Meta || event->key() == Qt::Key_Control ||
            event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt ||
            event->key() == Qt::Key_NumLock)
            return;
        recorded.push_back(ShortcutConfiguration::binding(*event));
    }
};

TEST(ShortcutBindingFromKeyEvent, ReadsTheHardwareKeyOfATypedCombination) {
    UserKeyboard keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    RecorderWidget recorder;
    recorder.setFocusPolicy(Qt::StrongFocus);
    recorder.setGeometry(100, 100, 200, 100);
    recorder.show();
    recorder.activateWindow();
    // Typed keys go to the window that has the keyboard, so typing waits until this one is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&recorder));
    recorder.setFocus();

    keyboard.chord({UserKeyboard::superL, UserKeyboard::controlL, UserKeyboard::shiftL}, 'q');
    keyboard.chord({UserKeyboard::altL}, '5');
    // Refused, yet it still adds an empty entry, the one at index 2.
    keyboard.chord({UserKeyboard::superL}, ' ');
    // The keypad's 5 is a key of its own, not the 5 of the top row.
    keyboard.setLock(UserKeyboard::numLock, true);
    // With Num Lock on, the key gives the digit 5 rather than its navigation function.
    keyboard.chord({UserKeyboard::controlL}, UserKeyboard::keypad5);
    // The lock belongs to the display and would outlast this window.
    keyboard.setLock(UserKeyboard::numLock, false);
    // The presses come back through the X server, so they arrive some time after they were typed.
    ASSERT_TRUE(tavrel::test::waitFor([&] { return recorder.recorded.size() >= 4; }));
    ASSERT_TRUE(recorder.recorded[0]);
    EXPECT_EQ(*recorder.recorded[0], binding(12, 0x1300, "⌘ ⌃ ⇧ Q"));
    ASSERT_TRUE(recorder.recorded[1]);
    EXPECT_EQ(*recorder.recorded[1], binding(23, 0x800, "⌥ 5"));
    EXPECT_FALSE(recorder.recorded[2]);
    ASSERT_TRUE(recorder.recorded[3]);
    EXPECT_EQ(*recorder.recorded[3], binding(87, 0x1000, "⌃ 5"));
}

}  // namespace
