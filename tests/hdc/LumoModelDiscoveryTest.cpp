/*
 * Checks how LumoModel finds phones: listing and connecting through a fake hdc, and looking a
 * phone up by name, with automatic connection, periodic retry and network-change reports. The
 * fixture's discoveryModel gives the model a scripted look-up, a retry period and a monitor whose
 * handler the test calls itself. Look-ups run on the background pool while the model's answers
 * arrive on the test's thread, so tests hold and release look-ups to control their overlap. Before
 * claiming that something did not happen, a test waits for everyLookUpAnswered or a similar
 * barrier.
 */
#include "LumoModelFixture.h"

#include "platform/BackgroundPool.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The name look-up of the tests: answers from a table, and can hold every look-up until the
// test lets them go, to decide which of two overlapping look-ups ends first.
class ScriptedLookup : public std::enable_shared_from_this<ScriptedLookup> {
public:
    // The returned function shares ownership of this object, so a look-up still running on the
    // pool cannot outlive it. The host is recorded before the wait, which makes held look-ups
    // visible in asked(). The table is read after the wait, so an answer set during a hold still
    // counts.
    LANDeviceResolver::Lookup function() {
        return [self = shared_from_this()](const QString& host) {
            std::unique_lock lock(self->mutex_);
            self->asked_.push_back(host);
            // Counts look-ups that have entered and not yet left, held ones included; TearDown
            // waits for it to reach zero.
            ++self->running_;
            // The wait gives up the mutex while it blocks, so the test can still call asked(),
            // running() and release(). When nothing is held the condition is already true and the
            // look-up passes straight through.
            self->changed_.wait(lock, [&] { return !self->holding_; });
            --self->running_;
            const auto found = self->answers_.find(host);
            return found == self->answers_.end() ? QStringList() : found->second;
        };
    }
    int running() const {
        const std::lock_guard lock(mutex_);
        return running_;
    }
    void answer(const QString& host, const QStringList& addresses) {
        const std::lock_guard lock(mutex_);
        answers_[host] = addresses;
    }
    // Stops look-ups that arrive from now on; one that is already past its wait still answers.
    void hold() {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        // Several look-ups may be waiting, so all are woken, and outside the lock, so that they
        // need not block on it again at once.
        changed_.notify_all();
    }
    std::vector<QString> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<QString, QStringList> answers_;
    std::vector<QString> asked_;
    int running_ = 0;
    bool holding_ = false;
};

// Reports nothing of its own accord: network changes come from the test.
class NoMonitor final : public NetworkPathMonitor {};

// Counts the firings of the model's retry timer (the test's only repeating timer of that
// period) as they are delivered: by the time the test looks, each counted one has run.
class RetryFirings : public QObject {
public:
    explicit RetryFirings(std::chrono::milliseconds period) : period_(period) {
        // A filter on the application object sees an event before the object it is meant for.
        // Create this before the model, so that no firing is missed.
        QCoreApplication::instance()->installEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* timer = event->type() == QEvent::Timer ? qobject_cast<QTimer*>(watched) : nullptr;
        // The period is the only thing that identifies the model's timer here, so a test must pick
        // one that no other repeating timer in the process uses.
        if (timer && !timer->isSingleShot() && timer->intervalAsDuration() == period_) ++count_;
        // The event has to travel on: returning true would swallow it, and the model's retry would
        // never run.
        return false;
    }

private:
    std::chrono::milliseconds period_;
    int count_ = 0;
};

// A look-up begins on a zero timer of the model's and then runs on the background pool: once
// a zero timer started later has fired, every look-up begun before has reached the pool.
bool lookUpsBegunHaveReachedThePool() {
    QTimer zero;
    zero.setSingleShot(true);
    bool fired = false;
    QObject::connect(&zero, &QTimer::timeout, [&fired] { fired = true; });
    zero.start(0);
    return waitFor([&] { return fired; });
}

// Every look-up begun so far has ended and the model has taken its answer: the pool is idle,
// and each answer came as a posted event, ahead of a marker posted now.
bool everyLookUpAnswered() {
    // This must come first. A look-up still waiting on its zero timer has not reached the pool,
    // which would then look idle too early.
    if (!lookUpsBegunHaveReachedThePool()) return false;
    // waitForDone(0) does not block; it only says whether the pool is idle, and waitFor keeps
    // serving events between the polls.
    return waitFor([] { return backgroundPool().waitForDone(0); }) && waitForPostedCalls();
}

class LumoModelDiscoveryTest : public LumoModelTest {
protected:
    // The order matters. Held look-ups are released first, or running() would never reach zero;
    // the model goes next, so that it starts no further retries; the last barrier then lets
    // stragglers finish before the base class cleans up.
    void TearDown() override {
        lookup->release();
        EXPECT_TRUE(waitFor([&] { return lookup->running() == 0; }));
        resetModel();
        // A look-up that a retry began just before runs to its end and finds the model gone;
        // left waiting at the test's end, it would never free its coroutine.
        EXPECT_TRUE(everyLookUpAnswered());
        LumoModelTest::TearDown();
    }

    // The default period of an hour keeps the retry out of tests that are not about it; those that
    // are pass a few milliseconds.
    LumoModel& discoveryModel(std::chrono::milliseconds retry = std::chrono::hours(1)) {
        LumoModelEnvironment environment;
        environment.retryInterval = retry;
        environment.lookup = lookup->function();
        environment.startNetworkMonitor = [this](NetworkPathMonitor::Handler handler) {
            ++monitorsStarted;
            // Kept so that the test can play the network. It is filled when the model starts its
            // monitor, so call it only after startDeviceDiscovery; tests that skip that call
            // networkDidChange on the model.
            networkChanged = std::move(handler);
            return std::make_unique<NoMonitor>();
        };
        return model(std::move(environment));
    }

    // Counts connection attempts, successful or not, by the first argument of each recorded hdc
    // run.
    int tconnCalls() const {
        int n = 0;
        for (const QStringList& c : calls())
            if (!c.isEmpty() && c[0] == u"tconn") ++n;
        return n;
    }

    // Has to be owned by a shared_ptr, since function() calls shared_from_this, which throws for
    // an object that is not.
    std::shared_ptr<ScriptedLookup> lookup = std::make_shared<ScriptedLookup>();
    int monitorsStarted = 0;
    NetworkPathMonitor::Handler networkChanged;
};

// ---- refresh and connect ---------------------------------------------------------------

TEST_F(LumoModelDiscoveryTest, RefreshKeepsAListedSelectionPicksTheFirstOtherwiseAndNoneWhenEmpty) {
    LumoModel& m = model();
    // Written in reverse order on purpose: the model's list comes out sorted, and the first pick
    // is taken from the sorted list.
    writeState(QStringLiteral("targets"), "USB0002\nUSB0001\n");
    EXPECT_EQ(runToEnd([&] { m.refresh(); }), u"已发现 2 台设备");
    EXPECT_EQ(m.devices(), (QStringList{QStringLiteral("USB0001"), QStringLiteral("USB0002")}));
    EXPECT_EQ(m.selected(), u"USB0001");
    m.setSelected(QStringLiteral("USB0002"));
    runToEnd([&] { m.refresh(); });
    EXPECT_EQ(m.selected(), u"USB0002");
    // The selected USB0002 is gone from the list, so the selection falls back to the first entry.
    writeState(QStringLiteral("targets"), "USB0001\n");
    EXPECT_EQ(runToEnd([&] { m.refresh(); }), u"已发现 1 台设备");
    EXPECT_EQ(m.selected(), u"USB0001");
    writeState(QStringLiteral("targets"), "");
    EXPECT_EQ(runToEnd([&] { m.refresh(); }), u"没有连接的设备");
    EXPECT_TRUE(m.devices().isEmpty());
    EXPECT_TRUE(m.selected().isEmpty());
}

TEST_F(LumoModelDiscoveryTest, AFailedRefreshLeavesTheListAndTheSelection) {
    LumoModel& m = model();
    runToEnd([&] { m.refresh(); });
    ASSERT_EQ(m.selected(), fakeTarget);
    // The first line is the exit code and the rest is what the fake prints: code 1 with "hdc
    // server gone".
    setSwitch(QStringLiteral("exit"), "1\nhdc server gone\n");
    EXPECT_EQ(runToEnd([&] { m.refresh(); }), u"操作失败：hdc server gone");
    EXPECT_EQ(m.devices(), QStringList{fakeTarget});
    EXPECT_EQ(m.selected(), fakeTarget);
}

// hdc exits 0 whatever happens and says in its text when the list could not be made: such a
// text is a failed refresh, never a target.
TEST_F(LumoModelDiscoveryTest, TheToolsOwnFailureTextInTheTargetListFailsTheRefresh) {
    const QString longKey = QStringLiteral("0123456789ABCDEF").repeated(2);  // the longest key hdc takes
    struct Row {
        QByteArray listing;  // empty with serverDown: the tool prints on stderr only
        bool serverDown = false;
        QString failure;     // the tool's text, when the refresh fails
        QStringList targets;
    };
    // One "[Fail]" line spoils the whole listing, even between plausible keys such as A1 and B2.
    // The reported text loses its last line break and nothing else, so inner breaks and blanks
    // stay. In a good listing the key ends at the tab: "KEY1\tUnauthorized" gives KEY1. An empty
    // listing is a success with no devices.
    const Row rows[] = {
        {{}, true, QStringLiteral("Connect server failed"), {}},
        {"[Fail][E002106] Failed to communicate with daemon\r\n", false,
         QStringLiteral("[Fail][E002106] Failed to communicate with daemon"), {}},
        {"A1\n[Fail]Connect failed\r\nB2\n", false, QStringLiteral("A1\n[Fail]Connect failed\r\nB2"), {}},
        {"[Fail] \t\r\n", false, QStringLiteral("[Fail] \t"), {}},
        {"  Connect server failed \r\n", false, QStringLiteral("  Connect server failed "), {}},
        {"KEY1\tUnauthorized\r\nUSB2\r\n", false, {}, {QStringLiteral("KEY1"), QStringLiteral("USB2")}},
        {longKey.toUtf8() + "\r\n192.168.1.5:8710\r\n", false, {}, {longKey, QStringLiteral("192.168.1.5:8710")}},
        {"", false, {}, {}},
    };
    LumoModel& m = model();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serverDown ? std::string("server down") : row.listing.toStdString());
        // Removes what the previous row set up, so that the refresh below brings back the fake's
        // usual target. Each row then starts from the same list and selection, and a failure can
        // be seen to leave them alone.
        QFile::remove(state_.filePath(QStringLiteral("list-output")));
        QFile::remove(state_.filePath(QStringLiteral("switches/server-down")));
        runToEnd([&] { m.refresh(); });
        ASSERT_EQ(m.selected(), fakeTarget);
        writeState(QStringLiteral("list-output"), row.listing);
        if (row.serverDown) setSwitch(QStringLiteral("server-down"));
        const size_t toastsBefore = toasts.toasts.size();
        const QString status = runToEnd([&] { m.refresh(); });
        if (!row.failure.isEmpty()) {
            EXPECT_EQ(status, QStringLiteral("操作失败：") + row.failure);
            // Toasts pile up over the rows, so only those added by this refresh are compared.
            const std::vector<Toast> shown(toasts.toasts.begin() + std::ptrdiff_t(toastsBefore), toasts.toasts.end());
            EXPECT_EQ(shown, (std::vector<Toast>{{QStringLiteral("操作未完成"), row.failure, ToastType::error}}));
            EXPECT_EQ(m.devices(), QStringList{fakeTarget});
            EXPECT_EQ(m.selected(), fakeTarget);
        } else if (row.targets.isEmpty()) {
            EXPECT_EQ(status, u"没有连接的设备");
            EXPECT_TRUE(m.devices().isEmpty());
            EXPECT_TRUE(m.selected().isEmpty());
        } else {
            EXPECT_EQ(status, QStringLiteral("已发现 %1 台设备").arg(row.targets.size()));
            EXPECT_EQ(m.devices(), row.targets);
            EXPECT_EQ(m.selected(), row.targets.first());
        }
    }
}

TEST_F(LumoModelDiscoveryTest, ConnectTrimsTheAddressAndSelectsTheNewTarget) {
    LumoModel& m = model();
    // Gives the connection an older selection to replace.
    m.setSelected(fakeTarget);
    m.setAddress(QStringLiteral("  192.168.0.14:33273 \n"));
    EXPECT_EQ(runToEnd([&] { m.connect(); }), u"连接成功：192.168.0.14:33273");
    EXPECT_EQ(m.selected(), u"192.168.0.14:33273");
    // The first call is checked, not the last, because the model may run hdc again after
    // connecting.
    EXPECT_EQ(calls().front(), (QStringList{QStringLiteral("tconn"), QStringLiteral("192.168.0.14:33273")}));
}

TEST_F(LumoModelDiscoveryTest, ConnectFailures) {
    LumoModel& m = model();
    m.setAddress(QStringLiteral(" \t\n"));
    EXPECT_EQ(runToEnd([&] { m.connect(); }), u"操作失败：请输入设备地址");
    // Blanks alone trim to an empty address, which is refused before hdc is run.
    EXPECT_TRUE(calls().empty());

    // Typed text reaches hdc as one argument, never through a shell.
    const QString marker = macPath(QStringLiteral("touched"));
    const std::vector<QString> typed{
        QStringLiteral("1.2.3.4:5; touch ") + marker,
        QStringLiteral("$(touch ") + marker + QStringLiteral(")"),
        QStringLiteral("'\"`touch ") + marker + QStringLiteral("`"),
        QStringLiteral("手机\n地址:1"),
        QString(300, u'9'),
    };
    for (const QString& address : typed) {
        m.setAddress(address);
        EXPECT_EQ(runToEnd([&] { m.connect(); }), u"操作失败：[Fail]Connect failed") << address.toStdString();
        // The whole trimmed text is the second argument, with its blanks, quotes and line break
        // intact. A shell in between would have split or expanded it.
        EXPECT_EQ(calls().back(), (QStringList{QStringLiteral("tconn"), address.trimmed()}));
    }
    // Had any shell run one of the touch commands, this file would exist.
    EXPECT_FALSE(QFileInfo::exists(marker));

    // Empty output without "connect ok" is the failure text itself.
    setSwitch(QStringLiteral("exit"), QByteArray("0\n"));
    m.setAddress(QStringLiteral("10.0.0.1:5555"));
    EXPECT_EQ(runToEnd([&] { m.connect(); }), u"操作失败：");
    EXPECT_EQ(toasts.toasts.back(), (Toast{QStringLiteral("操作未完成"), QString(), ToastType::error}));
    // Output that is not UTF-8 is the system's read error.
    setSwitch(QStringLiteral("exit"), QByteArray("0\n\xff\xfe connect ok"));
    const QString notText = runToEnd([&] { m.connect(); });
    // The prefix "操作失败：" is 5 characters, so anything longer carries a reason. Its wording is the
    // system's and is not compared.
    EXPECT_TRUE(notText.startsWith(u"操作失败：") && notText.size() > 5) << notText.toStdString();
    // Nothing was selected at the start, and none of the failed attempts selected their address.
    EXPECT_EQ(m.selected(), QString());
    // A "connect ok" in any letter case counts.
    setSwitch(QStringLiteral("exit"), QByteArray("0\nCONNECT OK\n"));
    EXPECT_EQ(runToEnd([&] { m.connect(); }), u"连接成功：10.0.0.1:5555");
}

// ---- discovery by name -----------------------------------------------------------------

TEST_F(LumoModelDiscoveryTest, DiscoveryStartsOnceAndTheFirstNetworkReportRestartsTheLookup) {
    lookup->answer(QStringLiteral("mate.local"), {QStringLiteral("192.168.1.20")});
    LumoModel& m = discoveryModel();
    m.setDeviceName(QStringLiteral("mate"));
    // Holds the first look-up in flight, so that the network report arrives while it is still
    // unanswered.
    lookup->hold();
    m.startDeviceDiscovery();
    m.startDeviceDiscovery();
    // The second start did nothing: a single monitor runs.
    EXPECT_EQ(monitorsStarted, 1);
    EXPECT_TRUE(m.resolvingDevice());
    ASSERT_TRUE(waitFor([&] { return lookup->asked().size() == 1; }));
    networkChanged();  // the report right after the start
    ASSERT_TRUE(waitFor([&] { return lookup->asked().size() == 2; }));
    lookup->release();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"已连接手机：192.168.1.20:33273"; })) << m.status().toStdString();
    ASSERT_TRUE(everyLookUpAnswered());
    // The lookup that finished second saw the same endpoint and did not connect again.
    EXPECT_EQ(m.status(), u"已连接手机：192.168.1.20:33273");
    EXPECT_EQ(tconnCalls(), 1);
    // Two rounds of one question each: ".local" had an answer, so the bare "mate" was not asked.
    EXPECT_EQ(lookup->asked(), (std::vector<QString>{QStringLiteral("mate.local"), QStringLiteral("mate.local")}));
    EXPECT_EQ(m.resolvedIP(), u"192.168.1.20");
    // The test sets no port, so the endpoint takes the model's initial one, 33273.
    EXPECT_EQ(m.address(), u"192.168.1.20:33273");
    EXPECT_EQ(m.selected(), u"192.168.1.20:33273");
    EXPECT_FALSE(m.busy());
}

TEST_F(LumoModelDiscoveryTest, AnEmptyNameKeepsEverythingClearAndIgnoresNetworkChanges) {
    const std::chrono::milliseconds period(20);
    RetryFirings retries(period);
    LumoModel& m = discoveryModel(period);
    m.setDeviceName(QStringLiteral("  \n"));
    m.setAddress(QStringLiteral("typed"));
    // Created after the setters, so it records what the start and the network report cause.
    QSignalSpy resolving(&m, &LumoModel::resolvingDeviceChanged);
    m.startDeviceDiscovery();
    networkChanged();
    // Several retry periods pass without any look-up.
    ASSERT_TRUE(waitFor([&] { return retries.count() >= 3; }));
    // The look-up of the last firing could still be on its way to the pool; without this barrier
    // an empty record would prove little.
    ASSERT_TRUE(everyLookUpAnswered());
    EXPECT_TRUE(lookup->asked().empty());
    EXPECT_EQ(resolving.count(), 0);
    EXPECT_TRUE(m.resolvedIP().isEmpty());
    EXPECT_EQ(m.address(), u"typed");
    EXPECT_EQ(m.status(), u"请选择设备");
}

TEST_F(LumoModelDiscoveryTest, InvalidPortsAreRefusedWithoutALookup) {
    LumoModel& m = discoveryModel();
    m.setDeviceName(QStringLiteral("mate"));
    // Valid ports run from 1 to 65535: 0 and 65536 lie just outside, and 99999999999 does not fit
    // 32 bits. Full-width digits are refused too, so being a digit in Unicode is not enough.
    for (const QString& port : {QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral("99999999999"),
                                QStringLiteral("12a"), QString(), QStringLiteral("-1"), QStringLiteral("３３"),
                                QStringLiteral("1 2"), QStringLiteral("80; rm -rf /")}) {
        m.setDevicePort(port);
        m.resolveNamedDevice();
        // Read with no wait in between, so the refusal has to happen inside resolveNamedDevice
        // itself.
        EXPECT_EQ(m.status(), u"手机端口无效") << port.toStdString();
        EXPECT_FALSE(m.resolvingDevice());
    }
    ASSERT_TRUE(everyLookUpAnswered());
    EXPECT_TRUE(lookup->asked().empty());
}

TEST_F(LumoModelDiscoveryTest, ThePortIsTrimmedAndLosesLeadingZerosInTheEndpoint) {
    lookup->answer(QStringLiteral("mate.local"), {QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8")});
    LumoModel& m = discoveryModel();
    m.setDeviceName(QStringLiteral(" mate "));
    m.setDevicePort(QStringLiteral(" 0080 \n"));
    m.resolveNamedDevice();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"已连接手机：10.0.0.7:80"; })) << m.status().toStdString();
    EXPECT_EQ(m.resolvedIP(), u"10.0.0.7");
    EXPECT_EQ(m.address(), u"10.0.0.7:80");
}

// hdc's server outlives the program: a phone connected in an earlier run is already its target.
TEST_F(LumoModelDiscoveryTest, ATargetThatIsAlreadyConnectedCountsAsConnected) {
    // Written before the model exists, so the endpoint is already among hdc's targets when the
    // model asks to connect to it.
    writeState(QStringLiteral("targets"), "10.0.0.7:33273\n");
    lookup->answer(QStringLiteral("mate.local"), {QStringLiteral("10.0.0.7")});
    LumoModel& m = discoveryModel();
    m.setDeviceName(QStringLiteral("mate"));
    m.resolveNamedDevice();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"已连接手机：10.0.0.7:33273"; })) << m.status().toStdString();
    EXPECT_EQ(m.selected(), u"10.0.0.7:33273");

    // The user's own connect has to accept the same situation.
    m.setAddress(QStringLiteral("10.0.0.7:33273"));
    EXPECT_EQ(runToEnd([&] { m.connect(); }), u"连接成功：10.0.0.7:33273");
}

TEST_F(LumoModelDiscoveryTest, TypingRestartsTheLookupAndAbandonedResultsAreDropped) {
    lookup->answer(QStringLiteral("m.local"), {QStringLiteral("10.0.0.1")});
    lookup->answer(QStringLiteral("ma.local"), {QStringLiteral("10.0.0.2")});
    lookup->answer(QStringLiteral("mat.local"), {QStringLiteral("10.0.0.3")});
    LumoModel& m = discoveryModel();
    // With all answers held back, each name is typed while the look-ups before it are still open.
    lookup->hold();
    for (const QString& name : {QStringLiteral("m"), QStringLiteral("ma"), QStringLiteral("mat")}) {
        m.setDeviceName(name);
        m.resolveNamedDevice();
        m.resolveNamedDevice();  // the same name again changes nothing
        EXPECT_TRUE(m.resolvingDevice());
    }
    // Each held look-up keeps a pool thread, so this needs three threads at once. Exactly three
    // questions also show that repeating a name started nothing new.
    ASSERT_TRUE(waitFor([&] { return lookup->asked().size() == 3; }));
    lookup->release();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"已连接手机：10.0.0.3:33273"; })) << m.status().toStdString();
    ASSERT_TRUE(everyLookUpAnswered());
    EXPECT_EQ(m.status(), u"已连接手机：10.0.0.3:33273");
    EXPECT_EQ(m.resolvedIP(), u"10.0.0.3");
    EXPECT_EQ(tconnCalls(), 1);
    EXPECT_FALSE(m.resolvingDevice());
}

TEST_F(LumoModelDiscoveryTest, ANameThatIsNotFoundIsRetriedAndTheAddressStays) {
    // The retry comes after 30 ms here, but the status still says one minute: that text does not
    // follow the interval.
    LumoModel& m = discoveryModel(std::chrono::milliseconds(30));
    m.setDeviceName(QStringLiteral("nobody"));
    m.setAddress(QStringLiteral("192.168.0.9:1"));
    m.startDeviceDiscovery();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"未找到手机 nobody，将在 1 分钟后重试"; })) << m.status().toStdString();
    EXPECT_TRUE(m.resolvedIP().isEmpty());
    EXPECT_EQ(m.address(), u"192.168.0.9:1");
    // The periodic retry asks again (".local" first, then the bare name, each time).
    ASSERT_TRUE(waitFor([&] { return lookup->asked().size() >= 4; }));
    // A failed round asks two hosts, "nobody.local" and "nobody", so the third question, index 2,
    // opens the second round.
    EXPECT_EQ(lookup->asked()[2], u"nobody.local");
}

TEST_F(LumoModelDiscoveryTest, TheRetryNeverStacksLookups) {
    const std::chrono::milliseconds period(10);
    RetryFirings retries(period);
    LumoModel& m = discoveryModel(period);
    m.setDeviceName(QStringLiteral("slow"));
    // Never released in the body, so the first look-up stays open through all the firings;
    // TearDown lets it go.
    lookup->hold();
    m.startDeviceDiscovery();
    ASSERT_TRUE(waitFor([&] { return lookup->asked().size() == 1; }));
    // Ten periods have passed with the first look-up still open, each of them a chance to start
    // another.
    ASSERT_TRUE(waitFor([&] { return retries.count() >= 10; }));
    // A stacked look-up would now hold a second thread of the pool (a free one takes it at once).
    ASSERT_TRUE(lookUpsBegunHaveReachedThePool());
    EXPECT_EQ(backgroundPool().activeThreadCount(), 1);
    EXPECT_EQ(lookup->asked().size(), 1u);
    EXPECT_TRUE(m.resolvingDevice());
}

TEST_F(LumoModelDiscoveryTest, BadNamesEndAsNotFoundAndReachNoShell) {
    const QString marker = macPath(QStringLiteral("touched"));
    // Some of these are refused as names and others are looked up without an answer. Both end in
    // the same status, which quotes the name as it was typed.
    const std::vector<QString> names{
        QStringLiteral("a; touch ") + marker,
        QStringLiteral("$(touch ") + marker + QStringLiteral(")"),
        QStringLiteral("'\"quoted\"'"),
        QStringLiteral("华为 手机"),
        QString(300, u'名'),
        QStringLiteral("with/slash"),
    };
    LumoModel& m = discoveryModel();
    for (const QString& name : names) {
        m.setDeviceName(name);
        m.resolveNamedDevice();
        ASSERT_TRUE(waitFor([&] { return m.status() == QStringLiteral("未找到手机 ") + name + QStringLiteral("，将在 1 分钟后重试"); }))
            << name.toStdString() << " -> " << m.status().toStdString();
    }
    // Over-long names and names with "/" never reach the resolver.
    for (const QString& asked : lookup->asked()) {
        EXPECT_FALSE(asked.contains(u'/'));
        // The over-long name has 300 characters, or 306 with ".local", so a shorter length rules
        // out both forms.
        EXPECT_LT(asked.size(), 300);
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    // Without an address there is nothing to connect to, so hdc is not run.
    EXPECT_TRUE(calls().empty());
}

// The count of tconn runs tells the story: 1 after the first look-up, still 1 when the same
// endpoint is found again, 2 for the new address, 3 after clearing and retyping the name, 4 for
// the user's connect. A failed attempt counts as made, so the model does not repeat it for an
// unchanged endpoint.
TEST_F(LumoModelDiscoveryTest, TheSameEndpointOverwritesTheAddressButConnectsOnlyOnce) {
    lookup->answer(QStringLiteral("mate.local"), {QStringLiteral("192.168.1.20")});
    // Every hdc run prints a failure: the automatic connection fails.
    setSwitch(QStringLiteral("exit"), "0\n[Fail]Connect failed\r\n");
    LumoModel& m = discoveryModel();
    // Something has to be selected: with no selection, finding the same endpoint again refreshes
    // the list, as the next test shows.
    m.setSelected(fakeTarget);
    m.setDeviceName(QStringLiteral("mate"));
    m.resolveNamedDevice();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"已找到手机 mate，连接失败：[Fail]Connect failed"; }))
        << m.status().toStdString();
    EXPECT_EQ(tconnCalls(), 1);

    m.setAddress(QStringLiteral("typed over"));
    m.networkDidChange();
    ASSERT_TRUE(waitFor([&] { return m.address() == u"192.168.1.20:33273"; }));
    // The address is already back, but a second connection could still follow; it would show once
    // the answers are in.
    ASSERT_TRUE(everyLookUpAnswered());
    EXPECT_EQ(tconnCalls(), 1);
    EXPECT_EQ(m.status(), u"已找到手机 mate，连接失败：[Fail]Connect failed");

    // A new endpoint connects again.
    lookup->answer(QStringLiteral("mate.local"), {QStringLiteral("192.168.1.21")});
    m.networkDidChange();
    ASSERT_TRUE(waitFor([&] { return tconnCalls() == 2; }));
    // So does the same endpoint after the name was cleared and typed again.
    ASSERT_TRUE(waitFor([&] { return m.status().startsWith(u"已找到手机 mate，连接失败"); }));
    m.setDeviceName(QString());
    m.resolveNamedDevice();
    // Clearing the name drops the address at once, with no look-up, and the endpoint that was
    // tried last is forgotten with it.
    EXPECT_TRUE(m.resolvedIP().isEmpty());
    m.setDeviceName(QStringLiteral("mate"));
    m.resolveNamedDevice();
    ASSERT_TRUE(waitFor([&] { return tconnCalls() == 3; }));
    // And so does the user's own connect.
    ASSERT_TRUE(waitFor([&] { return m.status().startsWith(u"已找到手机 mate，连接失败"); }));
    runToEnd([&] { m.connect(); });
    EXPECT_EQ(tconnCalls(), 4);
}

TEST_F(LumoModelDiscoveryTest, AnUnchangedEndpointRefreshesTheListWhenNothingIsSelected) {
    lookup->answer(QStringLiteral("mate.local"), {QStringLiteral("192.168.1.20")});
    LumoModel& m = discoveryModel();
    m.setDeviceName(QStringLiteral("mate"));
    m.resolveNamedDevice();
    ASSERT_TRUE(waitFor([&] { return m.status() == u"已连接手机：192.168.1.20:33273"; }));
    m.setSelected(QString());
    const auto before = calls().size();
    m.networkDidChange();
    ASSERT_TRUE(waitFor([&] { return !m.selected().isEmpty(); }));
    // Exactly one more hdc run, and it is the listing: the known endpoint is not connected again.
    EXPECT_EQ(calls().size(), before + 1);
    EXPECT_EQ(calls().back(), (QStringList{QStringLiteral("list"), QStringLiteral("targets")}));
    // A refresh by the user would have replaced this with the number of devices; this one leaves
    // the status alone.
    EXPECT_EQ(m.status(), u"已连接手机：192.168.1.20:33273");
}

TEST_F(LumoModelDiscoveryTest, SettingsAreStoredTrimmedAndUnvalidated) {
    LumoModel& m = model();
    m.setDeviceName(QStringLiteral("  mate 80 \n"));
    m.setDevicePort(QStringLiteral(" 12a "));
    m.persistDeviceDiscoverySettings();
    EXPECT_TRUE(waitFor([] {
        // Opened anew at each poll, so the value comes from the store. The write may land after
        // persistDeviceDiscoverySettings has returned, hence the wait.
        const auto defaults = openUserDefaults();
        return defaults->value(LumoModel::deviceNameDefaultsKey).toString() == u"mate 80" &&
               defaults->value(LumoModel::devicePortDefaultsKey).toString() == u"12a";
    }));
    // Trimming applies to the stored copy; the text in the input field stays as typed. The port
    // "12a" is stored although a look-up would refuse it.
    EXPECT_EQ(m.deviceName(), u"  mate 80 \n");
    // The last of several quick writes is what stays.
    for (int i = 0; i < 20; ++i) {
        // Writes 名字0 to 名字19 without waiting in between, so an older write that landed after a
        // newer one would leave the wrong name.
        m.setDeviceName(QStringLiteral("名字") + QString::number(i));
        m.persistDeviceDiscoverySettings();
    }
    EXPECT_TRUE(waitFor([] {
        return openUserDefaults()->value(LumoModel::deviceNameDefaultsKey).toString() == u"名字19";
    }));
    // The store outlives the model, so both keys are removed and whatever reads it next finds
    // nothing from this test.
    openUserDefaults()->remove(LumoModel::deviceNameDefaultsKey);
    openUserDefaults()->remove(LumoModel::devicePortDefaultsKey);
}

}  // namespace
