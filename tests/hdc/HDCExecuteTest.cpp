/*
 * Checks how HDCService::execute() runs a child and turns its end into a result: trimmed text on
 * success, an error text for a failing status or a timeout, and std::system_error when the child
 * cannot start or its output is not valid text. Most tests put /bin/sh in the place of hdc, so a
 * short script plays each behaviour; those for the default executable reach fake_hdc through the
 * search path. await() and lumoErrorOf() see one command through to its result or error, while
 * start() and finish() let several overlap.
 */
#include "support/AwaitTask.h"
#include "FakeHdc.h"

#include "platform/Log.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <system_error>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

const QString timeoutText = QStringLiteral("HDC 命令超时，请检查设备连接");
// Where the command-line tools' SDK keeps hdc, below the folder they were unpacked into.
const QString sdkToolFolder = QStringLiteral("/command-line-tools/sdk/default/openharmony/toolchains");

class HDCExecuteTest : public FakeHdcTest {
protected:
    // A service whose "hdc" is /bin/sh, so each test states its child as a script.
    static HDCService sh(double timeout = 20) { return HDCService(QStringLiteral("/bin/sh"), timeout); }
    static QCoro::Task<QString> run(const HDCService& service, const QString& script,
                                    std::optional<double> timeout = std::nullopt) {
        // The child is thus /bin/sh -c with the script. Without a timeout here, the one given to
        // the service applies.
        return service.execute({QStringLiteral("-c"), script}, timeout);
    }
};

TEST_F(HDCExecuteTest, OutputIsTrimmedOfLineBreaksOnly) {
    const HDCService service = sh();
    // The line breaks at both ends go, but the blanks and tabs beside them stay, and so does the
    // break inside the text.
    EXPECT_EQ(await(run(service, QStringLiteral("printf '\\r\\n \\t hi\\n there \\t\\n\\r\\n'"))),
              QStringLiteral(" \t hi\n there \t"));
    // The octal bytes are the UTF-8 forms of U+0085, U+2028 and U+2029, which count as line breaks
    // too.
    EXPECT_EQ(await(run(service, QStringLiteral("printf '\\n\\302\\205\\342\\200\\250x\\342\\200\\251'"))),
              QStringLiteral("x"));
    // Standard error lands between the two pieces of standard output, in the order of writing.
    EXPECT_EQ(await(run(service, QStringLiteral("printf 'out '; printf err >&2; printf ' out'"))),
              QStringLiteral("out err out"));
}

TEST_F(HDCExecuteTest, ExitStatusDecidesAndNamesTheFailure) {
    const HDCService service = sh();
    struct Row {
        const char* script;
        // With a value the run must succeed with that text; without one it must fail with `error`.
        // QString() is a value, so the first row expects success with empty text.
        std::optional<QString> result;
        QString error;
    };
    // Output made of line breaks alone counts as none, so the second row falls back to the status
    // text, while "no such device" takes its place in the fourth. A child ended by a signal is
    // reported with the signal's number, here 9.
    const Row rows[] = {
        {"printf '\\n\\n\\r\\n'", QString(), {}},
        {"printf '\\n\\n'; exit 3", std::nullopt, QStringLiteral("hdc 退出状态 3")},
        {"exit 1", std::nullopt, QStringLiteral("hdc 退出状态 1")},
        {"printf 'no such device\\n' >&2; exit 1", std::nullopt, QStringLiteral("no such device")},
        {"kill -9 $$", std::nullopt, QStringLiteral("hdc 退出状态 9")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        if (row.result)
            EXPECT_EQ(await(run(service, QString::fromUtf8(row.script))), *row.result);
        else
            EXPECT_EQ(lumoErrorOf(run(service, QString::fromUtf8(row.script))), row.error);
    }
}

TEST_F(HDCExecuteTest, OutputGoesToAPrivateFileInAPrivateFolder) {
    // $$ stays the process id of the main shell inside $(...), where standard output is a pipe;
    // /proc/self would show that pipe instead of the file the service opened.
    const QString out = await(run(sh(), QStringLiteral(
        "f=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2); d=$(dirname \"$f\");"
        "printf '%s|%s|%s|%s|%s' \"$(basename \"$d\")\" \"$(basename \"$f\")\" \"$(stat -c %a \"$d\")\""
        " \"$(stat -c %a \"$f\")\" \"$([ \"$f\" = \"$e\" ] && echo same)\"")));
    const QStringList parts = out.split(u'|');
    ASSERT_EQ(parts.size(), 5) << out.toStdString();
    // The prefix is followed by a UUID in upper case, with groups of 8, 4, 4, 4 and 12 digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tavrel-hdc-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(parts[0]).hasMatch()) << parts[0].toStdString();
    EXPECT_EQ(parts[1], QStringLiteral("output"));
    // Modes 700 and 600 give access to the owner alone, for the folder and for the file.
    EXPECT_EQ(parts[2], QStringLiteral("700"));
    EXPECT_EQ(parts[3], QStringLiteral("600"));
    EXPECT_EQ(parts[4], QStringLiteral("same"));
}

TEST_F(HDCExecuteTest, ChildGetsTheExtendedPathAndTheRestOfTheEnvironment) {
    const QByteArray path = qgetenv("PATH");
    // The blank in the name shows that the folder enters the path without quotes or escapes.
    const ScopedEnvironment home("HOME", "/home/tavrel user");
    {
        const ScopedEnvironment value("TAVREL_HDC_TEST_VALUE", "kept");
        // The SDK folder comes last, so an hdc that is already on the user's path is found before
        // it.
        EXPECT_EQ(await(run(sh(), QStringLiteral("printf '%s|%s' \"$PATH\" \"$TAVREL_HDC_TEST_VALUE\""))),
                  QString::fromLocal8Bit(path) + QStringLiteral(":/home/tavrel user") + sdkToolFolder +
                      QStringLiteral("|kept"));
    }
    QString withoutPath;
    {
        // With no PATH at all, /usr/bin:/bin stands in for it and the SDK folder still follows.
        const ScopedEnvironment noPath("PATH", std::nullopt);
        withoutPath = await(run(HDCService(QStringLiteral("/bin/sh")), QStringLiteral("printf %s \"$PATH\"")));
    }
    EXPECT_EQ(withoutPath, QStringLiteral("/usr/bin:/bin:/home/tavrel user") + sdkToolFolder);
    // Without a home there is no SDK folder of the user's to add.
    for (const std::optional<QByteArray>& noHome : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        // An unset and an empty HOME are treated alike: the path reaches the child unchanged.
        const ScopedEnvironment unset("HOME", noHome);
        EXPECT_EQ(await(run(sh(), QStringLiteral("printf %s \"$PATH\""))), QString::fromLocal8Bit(path));
    }
}

TEST_F(HDCExecuteTest, DefaultExecutableFindsHdcInTheSdkBelowTheHome) {
    const QString home = state_.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + sdkToolFolder));
    ASSERT_TRUE(QFile::link(fakeHdcPath, home + sdkToolFolder + QStringLiteral("/hdc")));
    const ScopedEnvironment withHome("HOME", QFile::encodeName(home));
    // The fake phone's folder holds no hdc, so the link can be found only through the SDK folder
    // that the service derives from HOME.
    const ScopedEnvironment withoutHdc("PATH", QFile::encodeName(state_.filePath(QStringLiteral("phone"))));
    EXPECT_EQ(await(HDCService().devices()), QStringList{fakeTarget});
    EXPECT_EQ(calls().back(), (QStringList{QStringLiteral("list"), QStringLiteral("targets")}));
}

TEST_F(HDCExecuteTest, DefaultExecutableRunsHdcFromThePath) {
    const QString bin = state_.filePath(QStringLiteral("bin-with-hdc"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::link(fakeHdcPath, bin + QStringLiteral("/hdc")));
    const HDCService service;  // "/usr/bin/env" + "hdc"
    {
        const ScopedEnvironment withHdc("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        const QString out = await(service.execute({QStringLiteral("list"), QStringLiteral("targets")}));
        EXPECT_EQ(out, fakeTarget);
        EXPECT_EQ(calls().back(), (QStringList{QStringLiteral("list"), QStringLiteral("targets")}));
    }

    // Without hdc anywhere on the path, env itself fails and says so.
    QString error;
    {
        const ScopedEnvironment withoutHdc("PATH", QFile::encodeName(state_.filePath(QStringLiteral("phone"))));
        error = lumoErrorOf(service.execute({QStringLiteral("list"), QStringLiteral("targets")}));
    }
    // What env writes to standard error becomes the error text, as with any failing child.
    EXPECT_TRUE(error.contains(QStringLiteral("hdc"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
}

TEST_F(HDCExecuteTest, TimeOutOfZeroOrBelowStopsARunningChildAtOnce) {
    for (const double timeout : {0.0, -5.0}) {
        SCOPED_TRACE(timeout);
        QElapsedTimer clock;
        clock.start();
        // exec puts sleep in the place of the shell, so the stop signal reaches the sleeping
        // process itself.
        EXPECT_EQ(lumoErrorOf(run(sh(), QStringLiteral("exec sleep 20"), timeout)), timeoutText);
        // The bound leaves room for a slow machine yet is far below the 20 seconds of the sleep.
        EXPECT_LT(clock.elapsed(), 3000);
    }
}

TEST_F(HDCExecuteTest, ChildThatObeysSigtermIsNotKilled) {
    const QString trace = state_.filePath(QStringLiteral("trace"));
    // A shell runs a trap only after its foreground command has ended, so the loop sleeps in steps
    // of 0.05 s. The pause between "term" and "done" gives an early SIGKILL time to show as a
    // missing "done".
    const QString script = QStringLiteral(
        "trap 'echo term >> \"%1\"; sleep 0.1; echo done >> \"%1\"; exit 0' TERM;"
        "printf partial; while :; do sleep 0.05; done").arg(trace);
    HDCTiming timing;
    timing.terminationGrace = 1500ms;  // room for the trap on a loaded machine
    // The child printed text and exits with 0 from its trap, but the command still fails as timed
    // out.
    EXPECT_EQ(lumoErrorOf(run(HDCService(QStringLiteral("/bin/sh"), 20, timing), script, 0.3)), timeoutText);
    // The trap finished its work inside the grace period: no SIGKILL cut it short.
    EXPECT_EQ(readFile(trace), QByteArray("term\ndone\n"));
}

TEST_F(HDCExecuteTest, ChildThatIgnoresSigtermIsKilledAfterTheGrace) {
    const QString pidFile = state_.filePath(QStringLiteral("pid"));
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. exec
    // also keeps the process id, so the number written before it is that of sleep.
    const QString script = QStringLiteral("trap '' TERM; echo $$ > \"%1\"; exec sleep 30").arg(pidFile);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(lumoErrorOf(run(sh(), script, 0.2)), timeoutText);
    // The timeout of 0.2 s and a grace of 500 ms under the default timing make at least 700 ms.
    EXPECT_GE(clock.elapsed(), 200 + 500);
    const pid_t pid = readFile(pidFile).trimmed().toInt();
    // A missing or empty file reads as 0, and kill() with 0 would address the test's own process
    // group.
    ASSERT_GT(pid, 0);
    // Killed and collected: the process id no longer exists, not even as a zombie.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 5s));
}

TEST_F(HDCExecuteTest, LongCommandDoesNotHoldUpAShortOne) {
    const HDCService service = sh();
    // Both commands are under way before either is waited for, so "quick" can arrive while the
    // slow one still has most of its 1.5 s to go.
    auto slow = start(run(service, QStringLiteral("sleep 1.5; printf slow")));
    auto quick = start(run(service, QStringLiteral("printf quick")));
    EXPECT_EQ(finish(quick), QStringLiteral("quick"));
    EXPECT_FALSE(slow->done);
    EXPECT_EQ(finish(slow), QStringLiteral("slow"));
}

TEST_F(HDCExecuteTest, ConcurrentCommandsKeepTheirOutputsApart) {
    const HDCService service = sh();
    std::vector<std::shared_ptr<Settled<QString>>> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(start(run(service, QStringLiteral("for n in 1 2 3; do printf %1; sleep 0.02; done").arg(i))));
    // The runs write in small steps during the same time. Output shared between them would mix the
    // digits, whereas run 3 must give exactly "333".
    for (int i = 0; i < 8; ++i) EXPECT_EQ(finish(runs[size_t(i)]), QString::number(i).repeated(3));
}

TEST_F(HDCExecuteTest, FailureIsLoggedWithTheOutputPrivate) {
    // The sink must exist before the command runs in order to catch its entry.
    log::CaptureSink sink;
    EXPECT_EQ(lumoErrorOf(run(sh(), QStringLiteral("printf 'secret text'; exit 4"))), QStringLiteral("secret text"));
    ASSERT_EQ(sink.entries(QStringLiteral("HDC")).size(), 1u);
    const log::Entry entry = sink.entries(QStringLiteral("HDC")).front();
    EXPECT_EQ(entry.level, log::Level::error);
    // The caller gets the child's text in the error, but the log entry has <private> in its place.
    EXPECT_EQ(entry.message, QStringLiteral("HDC 命令失败：<private>"));

    await(run(sh(), QStringLiteral("printf fine")));
    EXPECT_EQ(sink.entries(QStringLiteral("HDC")).size(), 1u) << "a success writes no entry";
}

TEST_F(HDCExecuteTest, LaunchFailureAndUnreadableOutputAreSystemErrors) {
    log::CaptureSink sink;
    const HDCService missing(state_.filePath(QStringLiteral("no-such-hdc")));
    EXPECT_THROW(await(missing.execute({QStringLiteral("list")})), std::system_error);
    // The bytes \377 and \376 occur in no UTF-8 text. The exit status is 0, so the decoding alone
    // makes this run fail.
    EXPECT_THROW(await(run(sh(), QStringLiteral("printf 'ok \\377\\376'"))), std::system_error);
    // A character cut off at the end of the output is no more valid than a bad byte.
    EXPECT_THROW(await(run(sh(), QStringLiteral("printf 'ok \\344\\270'"))), std::system_error);
    // One entry for each of the three failures: system errors are logged like failing commands.
    EXPECT_EQ(sink.entries(QStringLiteral("HDC")).size(), 3u);
}

TEST_F(HDCExecuteTest, ArgumentWithNulIsRefusedBeforeAnythingRuns) {
    const QString marker = state_.filePath(QStringLiteral("ran"));
    // A C argument string ends at its first NUL, so a shell given this script would run just the
    // touch command and create the marker. Its absence shows that the refusal came before any
    // start.
    const QString script = QStringLiteral("touch \"%1\"").arg(marker) + QChar(0) + QStringLiteral("rest");
    EXPECT_EQ(lumoErrorOf(run(sh(), script)), QStringLiteral("HDC 命令参数不能包含空字符"));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

}  // namespace
