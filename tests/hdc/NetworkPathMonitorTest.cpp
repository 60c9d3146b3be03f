#include "platform/NetworkPathMonitor.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <unistd.h>

using namespace tavrel;

namespace {

// Counts the reports and remembers the thread they came on.
struct Reports {
    std::atomic<int> count{0};
    std::mutex mutex;
    QString threadName;

    NetworkPathMonitor::Handler handler() {
        return [this] {
            {
                const std::lock_guard lock(mutex);
                threadName = QThread::currentThread()->objectName();
            }
            ++count;
        };
    }
};

TEST(NetworkPathMonitorTest, ReportsOnceRightAfterTheStartOnItsOwnThread) {
    Reports reports;
    auto monitor = startNetworkPathMonitor(reports.handler());
    ASSERT_TRUE(test::waitFor([&] { return reports.count >= 1; }));
    {
        const std::lock_guard lock(reports.mutex);
        EXPECT_EQ(reports.threadName, u"dev.tavrel.network-monitor");
    }
    monitor.reset();
    const int afterStop = reports.count;
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.count, afterStop);
}

// Runs inside a network namespace of its own (see the next test): changes its links,
// addresses and routes and expects a report for each.
TEST(NetworkPathMonitorChild, ReportsEveryChangeOfLinksAddressesAndRoutes) {
    if (qEnvironmentVariableIsEmpty("TAVREL_NETNS_CHILD")) GTEST_SKIP() << "runs only inside its own namespace";
    Reports reports;
    auto monitor = startNetworkPathMonitor(reports.handler());
    ASSERT_TRUE(test::waitFor([&] { return reports.count == 1; }));
    const std::vector<QStringList> changes{
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.201.0.1/32"), QStringLiteral("dev"), QStringLiteral("lo")},
        {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.202.0.0/16"), QStringLiteral("dev"), QStringLiteral("lo")},
    };
    for (const QStringList& change : changes) {
        const int before = reports.count;
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), change), 0) << change.join(u' ').toStdString();
        EXPECT_TRUE(test::waitFor([&] { return reports.count > before; })) << change.join(u' ').toStdString();
    }
}

TEST(NetworkPathMonitorTest, ReportsARealChangeInsideAPrivateNetworkNamespace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                              QStringLiteral("/usr/bin"), QStringLiteral("/bin")})
            .isEmpty())
        GTEST_SKIP() << "needs unshare and ip";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_NETNS_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PATH"), environment.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/sbin"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=NetworkPathMonitorChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QByteArray output = child.readAll();
    if (child.exitCode() != 0 && output.contains("unshare failed")) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
