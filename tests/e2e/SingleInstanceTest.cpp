#include "TavrelProcess.h"
#include "WindowManager.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace tavrel::test {
namespace {

const QString handedOverLine = QStringLiteral("Tavrel 已在运行，已把它的窗口带到前面。\n");

// What the run wrote on stderr, once a whole line is there (empty at the deadline).
QString stderrLine(TavrelProcess& run) {
    QString text;
    waitFor([&] {
        text += QString::fromUtf8(run.process().readAllStandardError());
        return text.contains(u'\n');
    });
    return text;
}

QStringList ourEntries(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("tavrel-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager_.waitUntilRunning());
        other_.setWindowTitle(QStringLiteral("another program"));
        other_.resize(300, 200);
    }

    // Another program's window comes to the front, so the running one is behind it. The window
    // manager may still be busy with a window that has just mapped: asked again until it obeys.
    bool otherProgramInFront() {
        other_.show();
        for (QDeadlineTimer deadline(std::chrono::seconds(20)); !deadline.hasExpired();) {
            other_.raise();
            other_.activateWindow();
            if (waitFor([&] { return TavrelProcess::activeWindow() == other_.winId(); }, std::chrono::seconds(2)))
                return true;
        }
        return false;
    }

    // A start that ends by itself: its exit status and what it wrote on stderr.
    static std::pair<int, QString> finish(TavrelProcess& run) {
        EXPECT_TRUE(run.process().state() == QProcess::NotRunning || run.process().waitForFinished(30000))
            << "the second start did not end";
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        return {run.process().exitCode(), QString::fromUtf8(run.process().readAllStandardError())};
    }

    static void endsCleanly(TavrelProcess& run) {
        ASSERT_TRUE(run.terminate(std::chrono::seconds(6)));
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0) << run.process().readAllStandardError().toStdString();
    }

    WindowManager manager_;
    QWidget other_;
};

TEST_F(SingleInstanceTest, ASecondStartBringsTheRunningWindowToTheFrontAndLeaves) {
    TavrelProcess first;
    first.start();
    const unsigned long window = first.waitForWindow();
    ASSERT_NE(window, 0u) << first.process().readAllStandardError().toStdString();
    ASSERT_TRUE(otherProgramInFront());

    TavrelProcess second;
    second.shareRuntimeFolderOf(first);
    second.start();
    const auto [status, error] = finish(second);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, handedOverLine);
    EXPECT_TRUE(waitFor([&] { return TavrelProcess::activeWindow() == window; }))
        << "active: " << TavrelProcess::activeWindow() << ", tavrel: " << window;

    // Ending removes the socket and the lock; the next start is a first one again.
    endsCleanly(first);
    EXPECT_TRUE(ourEntries(first.runtimeFolder()).isEmpty()) << ourEntries(first.runtimeFolder()).join(' ').toStdString();
    TavrelProcess third;
    third.shareRuntimeFolderOf(first);
    third.start();
    EXPECT_NE(third.waitForWindow(), 0u) << third.process().readAllStandardError().toStdString();
    endsCleanly(third);
}

// Two starts at the same moment, and a start while the first is still starting: exactly one
// shows a window, the other hands over to it.
TEST_F(SingleInstanceTest, OfTwoStartsAtTheSameMomentExactlyOneRuns) {
    for (int round = 0; round < 3; ++round) {
        TavrelProcess a, b;
        b.shareRuntimeFolderOf(a);
        a.start();
        b.start();
        TavrelProcess* runs[] = {&a, &b};
        TavrelProcess* ended = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                for (TavrelProcess* run : runs)
                    if (run->process().state() == QProcess::NotRunning) ended = run;
                return ended != nullptr;
            },
            std::chrono::seconds(30)))
            << "round " << round << ": neither start left";
        TavrelProcess* running = ended == &a ? &b : &a;
        const auto [status, error] = finish(*ended);
        EXPECT_EQ(status, 0) << "round " << round;
        EXPECT_EQ(error, handedOverLine) << "round " << round;
        EXPECT_NE(running->waitForWindow(), 0u) << "round " << round;
        EXPECT_EQ(running->process().state(), QProcess::Running) << "round " << round;
        endsCleanly(*running);
    }
}

// A run killed outright leaves its socket behind; the kernel has dropped its lock, so the next
// start takes over, and a start after that hands over to the new one.
TEST_F(SingleInstanceTest, AStaleSocketFromAKilledRunIsTakenOver) {
    TavrelProcess killed;
    killed.start();
    ASSERT_NE(killed.waitForWindow(), 0u);
    ::kill(pid_t(killed.process().processId()), SIGKILL);
    ASSERT_TRUE(killed.process().waitForFinished(10000));
    ASSERT_TRUE(QFileInfo::exists(killed.instanceSocket())) << "the killed run left no socket";

    TavrelProcess next;
    next.shareRuntimeFolderOf(killed);
    next.start();
    const unsigned long window = next.waitForWindow();
    ASSERT_NE(window, 0u) << next.process().readAllStandardError().toStdString();
    EXPECT_TRUE(next.process().readAllStandardError().isEmpty());
    ASSERT_TRUE(otherProgramInFront());

    TavrelProcess later;
    later.shareRuntimeFolderOf(killed);
    later.start();
    const auto [status, error] = finish(later);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(error, handedOverLine);
    EXPECT_TRUE(waitFor([&] { return TavrelProcess::activeWindow() == window; }));
    endsCleanly(next);
}

// Something that is not a socket where the socket belongs is left as it is: the first start
// runs and says that a second start cannot reach it; the second says so too and ends at once.
TEST_F(SingleInstanceTest, ASocketPathThatIsNotASocketIsLeftAloneAndSaidSo) {
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const Case cases[] = {
        {"file",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("not a socket") == 12;
         }},
        {"folder", [](const QString& path) { return QDir().mkdir(path); }},
        {"link to a socket elsewhere", [](const QString& path) { return QFile::link(QStringLiteral("/dev/log"), path); }},
    };
    for (const Case& c : cases) {
        TavrelProcess first;
        const QString socketPath = first.instanceSocket();
        ASSERT_TRUE(c.make(socketPath)) << c.name;
        first.start();
        ASSERT_NE(first.waitForWindow(), 0u) << c.name << ": " << first.process().readAllStandardError().toStdString();
        const QString warning = stderrLine(first);
        EXPECT_TRUE(warning.contains(QStringLiteral("不是套接字"))) << c.name << ": " << warning.toStdString();
        EXPECT_EQ(warning.count(u'\n'), 1) << c.name << ": " << warning.toStdString();

        TavrelProcess second;
        second.shareRuntimeFolderOf(first);
        QElapsedTimer clock;
        clock.start();
        second.start();
        const auto [status, error] = finish(second);
        EXPECT_LT(clock.elapsed(), 10000) << c.name;
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_TRUE(error.contains(QStringLiteral("不是套接字"))) << c.name << ": " << error.toStdString();
        EXPECT_EQ(error.count(u'\n'), 1) << c.name << ": " << error.toStdString();
        EXPECT_EQ(first.process().state(), QProcess::Running) << c.name;
        endsCleanly(first);
        EXPECT_TRUE(QFileInfo(socketPath).isSymLink() || QFileInfo::exists(socketPath)) << c.name << ": removed";
    }
}

// Without XDG_RUNTIME_DIR the socket lives in a private folder of ours in TMPDIR.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateOneInTheTemporaryDirectoryServes) {
    TavrelProcess first, second;
    first.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    second.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
    second.environment().insert(QStringLiteral("TMPDIR"), first.tempPath());
    first.start();
    const unsigned long window = first.waitForWindow();
    ASSERT_NE(window, 0u) << first.process().readAllStandardError().toStdString();
    const QFileInfo folder(first.tempPath() + QStringLiteral("/tavrel-runtime-") + QString::number(::getuid()));
    ASSERT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    second.start();
    const auto [status, error] = finish(second);
    EXPECT_EQ(status, 0);
    // Qt says on a line of its own that it made a runtime folder for itself.
    EXPECT_TRUE(error.endsWith(u'\n' + handedOverLine)) << error.toStdString();
    endsCleanly(first);
}

}  // namespace
}  // namespace tavrel::test
