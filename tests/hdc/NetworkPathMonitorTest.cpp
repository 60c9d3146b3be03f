/*
 * Checks that a network path monitor calls its handler once after it starts and again after real
 * changes made with the ip command. The handler fills a Reports object on the monitor's thread
 * while the test thread polls its counter. The changes are made by a child test that skips itself
 * outside a namespace; the last test runs that child in one and judges it by its exit code and
 * output.
 */
#include "platform/NetworkPathMonitor.h"

#include "NamespaceChild.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tavrel;

namespace {

// Counts the reports and remembers the thread they came on.
struct Reports {
    std::atomic<int> count{0};
    std::mutex mutex;
    QString threadName;

    // The returned function keeps a pointer to this object, so Reports must outlive the monitor.
    // The tests declare it first, which destroys it last.
    NetworkPathMonitor::Handler handler() {
        return [this] {
            {
                const std::lock_guard lock(mutex);
                threadName = QThread::currentThread()->objectName();
            }
            // Raised only after the name is stored, so a test that sees the count reach 1 finds
            // the name already set.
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
    // Runs whatever is still queued for this thread, so a late report would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.count, afterStop);
}

// Runs inside a network namespace of its own (see the next test): changes its links,
// addresses and routes and expects a report for each.
TEST(NetworkPathMonitorChild, ReportsEveryChangeOfLinksAddressesAndRoutes) {
    if (!test::inNamespaceChild()) GTEST_SKIP() << "runs only inside its own namespace";
    Reports reports;
    auto monitor = startNetworkPathMonitor(reports.handler());
    ASSERT_TRUE(test::waitFor([&] { return reports.count == 1; }));
    // The order matters: lo starts down in a new namespace, and the kernel refuses a route through
    // a link that is down.
    const std::vector<QStringList> changes{
        {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.201.0.1/32"), QStringLiteral("dev"), QStringLiteral("lo")},
        {QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("10.202.0.0/16"), QStringLiteral("dev"), QStringLiteral("lo")},
    };
    for (const QStringList& change : changes) {
        // Read before the command runs, so a report that arrives while ip is still working counts
        // too. One change may cause several reports, hence "more than before" and not "one more".
        const int before = reports.count;
        ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), change), 0) << change.join(u' ').toStdString();
        EXPECT_TRUE(test::waitFor([&] { return reports.count > before; })) << change.join(u' ').toStdString();
    }
}

TEST(NetworkPathMonitorTest, ReportsARealChangeInsideAPrivateNetworkNamespace) {
    const test::NamespaceChild child = test::runInNamespaces({QStringLiteral("-n")}, QStringLiteral("NetworkPathMonitorChild.*"));
    if (child.skipped) GTEST_SKIP() << child.skipped->toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    // A skipped child test also exits with 0, so the exit code alone would not prove that the
    // changes were tried.
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

}  // namespace
