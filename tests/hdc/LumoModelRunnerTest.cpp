/*
 * Checks how the controller runs one action at a time and what it leaves in its status, busy flag
 * and toasts. Small coroutines stand in for phone work: one waits at a gate, one throws, one
 * returns without suspending. Each is handed to run() as a callable, and the tests then pump
 * events until busy turns false. Further tests cover the starting state, the stored settings, the
 * refusal to act without a selected device, and destruction in the middle of a command.
 */
#include "LumoModelFixture.h"

#include "link/LumoError.h"
#include "platform/UserDefaults.h"

#include <QCoroTimer>
#include <QSignalSpy>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// An action that ends when the test says so.
struct Gate {
    bool open = false;
    int started = 0;
};

// The gate and text are taken by value, so the coroutine frame keeps both alive however long it
// stays suspended.
QCoro::Task<QString> waitAtGate(std::shared_ptr<Gate> gate, QString text) {
    // Counted before the first wait, so a count of 1 means the action is under way and 0 means its
    // body was never entered.
    ++gate->started;
    while (!gate->open) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return text;
}

QCoro::Task<QString> failWith(QString text) {
    // Suspends first, so the error surfaces from a resumed coroutine and not while the action is
    // being created.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw LumoError::message(text);
}

// Never suspends. The counter is a plain pointer, so the caller's int must outlive the action.
QCoro::Task<QString> answerAtOnce(int* calls) {
    ++*calls;
    co_return QStringLiteral("立即完成");
}

TEST_F(LumoModelTest, AFreshControllerShowsItsInitialState) {
    // Values left in the settings would replace the defaults checked below, so both keys go before
    // the model is built.
    openUserDefaults()->remove(LumoModel::deviceNameDefaultsKey);
    openUserDefaults()->remove(LumoModel::devicePortDefaultsKey);
    LumoModel& m = model();
    EXPECT_EQ(m.status(), u"请选择设备");
    EXPECT_EQ(m.remotePath(), u"/data/local/tmp/");
    EXPECT_TRUE(m.devices().isEmpty());
    EXPECT_TRUE(m.selected().isEmpty());
    EXPECT_TRUE(m.address().isEmpty());
    EXPECT_TRUE(m.deviceName().isEmpty());
    EXPECT_EQ(m.devicePort(), u"33273");
    EXPECT_TRUE(m.resolvedIP().isEmpty());
    EXPECT_FALSE(m.resolvingDevice());
    EXPECT_FALSE(m.busy());
}

TEST_F(LumoModelTest, StoredSettingsAreTakenUnchangedAnEmptyStoredPortStaysEmpty) {
    {
        const auto defaults = openUserDefaults();
        defaults->setValue(LumoModel::deviceNameDefaultsKey, QStringLiteral("  mate 手机 "));
        // An empty value is not the same as a missing key: without the key the port is 33273, with
        // this one it stays empty.
        defaults->setValue(LumoModel::devicePortDefaultsKey, QString());
    }
    LumoModel& m = model();
    EXPECT_EQ(m.deviceName(), u"  mate 手机 ");
    EXPECT_EQ(m.devicePort(), u"");
    // The settings outlive the model, so they are removed to keep later tests from reading them.
    openUserDefaults()->remove(LumoModel::deviceNameDefaultsKey);
    openUserDefaults()->remove(LumoModel::devicePortDefaultsKey);
}

TEST_F(LumoModelTest, OneActionAtATimeTheSecondIsDroppedWithoutTrace) {
    LumoModel& m = model();
    QSignalSpy busyChanges(&m, &LumoModel::busyChanged);
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    // Already open, so the second action would finish by itself if it were queued or started; its
    // count of 0 then proves it was dropped.
    second->open = true;
    m.run([first] { return waitAtGate(first, QStringLiteral("第一个")); });
    EXPECT_TRUE(m.busy());
    ASSERT_TRUE(waitFor([&] { return first->started == 1; }));
    m.run([second] { return waitAtGate(second, QStringLiteral("第二个")); });
    first->open = true;
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"第一个");
    EXPECT_EQ(second->started, 0);
    EXPECT_EQ(busyChanges.count(), 2);  // true once, false once
    EXPECT_TRUE(toasts.toasts.empty());
}

TEST_F(LumoModelTest, AFailedActionGivesThePrefixedStatusAndOneErrorToast) {
    LumoModel& m = model();
    // The status gets the prefix, while the toast carries the bare message under its own title.
    const QString status = runToEnd([&] { m.run([] { return failWith(QStringLiteral("手机不见了")); }); });
    EXPECT_EQ(status, u"操作失败：手机不见了");
    EXPECT_EQ(toasts.toasts, (std::vector<Toast>{{QStringLiteral("操作未完成"), QStringLiteral("手机不见了"), ToastType::error}}));
    // The controller stays usable.
    int calls = 0;
    EXPECT_EQ(runToEnd([&] { m.run([&] { return answerAtOnce(&calls); }); }), u"立即完成");
}

TEST_F(LumoModelTest, AnActionThatAnswersAtOnceStillEndsAfterRunHasReturned) {
    LumoModel& m = model();
    int calls = 0;
    m.run([&] { return answerAtOnce(&calls); });
    EXPECT_TRUE(m.busy());
    // A QCoro task runs its body as soon as it is created, so a count of 0 shows that run() has
    // not even called the lambda yet.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m.status(), u"请选择设备");
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.status(), u"立即完成");
}

TEST_F(LumoModelTest, EveryPhoneActionWithoutASelectedDeviceFailsWithTheDeviceMessage) {
    LumoModel& m = model();
    // Text and a remote path are supplied so that the missing device is the one thing left to fail
    // on.
    QGuiApplication::clipboard()->setText(QStringLiteral("有文字"));
    m.setRemotePath(QStringLiteral("/data/local/tmp/file.txt"));
    const std::vector<std::pair<const char*, std::function<void()>>> actions{
        {"screenshotAndPaste", [&] { m.screenshotAndPaste(); }},
        {"readTextAndPaste", [&] { m.readTextAndPaste(); }},
        {"sendText", [&] { m.sendText(); }},
        {"sendMacScreenshot", [&] { m.sendMacScreenshot(); }},
        {"sendFile", [&] { m.sendFile(); }},
        {"receiveFile", [&] { m.receiveFile(); }},
        {"sendFileAt", [&] { m.sendFileAt(QUrl::fromLocalFile(macPath(QStringLiteral("a.txt")))); }},
    };
    for (const auto& [name, start] : actions) {
        // Cleared for each action, so the size of 1 below counts that action's toast alone.
        toasts.toasts.clear();
        EXPECT_EQ(runToEnd(start), u"操作失败：请先连接并选择设备") << name;
        EXPECT_EQ(toasts.toasts.size(), 1u) << name;
    }
    // The device check comes before any dialog, screen capture or hdc command.
    EXPECT_EQ(dialogs->opened + dialogs->saved, 0);
    EXPECT_EQ(captures, 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(LumoModelTest, DestroyingTheControllerDuringAnActionIsHarmless) {
    LumoModel& m = connectedModel();
    setSwitch(QStringLiteral("hang"), "get-pastedata");
    m.readTextAndPaste();
    // Waits for a recorded hdc call, so the model is destroyed while a command is in flight.
    ASSERT_TRUE(waitFor([&] { return !calls().empty(); }, std::chrono::seconds(60)));
    // The reference m dangles from here on; the remaining steps use only the fixture.
    resetModel();
    setSwitch(QStringLiteral("release"));
    // The command ends and its folder goes; the late answer finds no controller.
    EXPECT_TRUE(waitFor([&] { return QDir(tempDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }));
    EXPECT_TRUE(toasts.toasts.empty());
}

}  // namespace
