/*
 * Checks how text crosses between the service and the phone's shell: target listings split into
 * lines, command output separated from the exit status, and arguments quoted. The status travels
 * in the output itself, behind a marker that the service appends to each command, and the parser
 * has to find it again. Some tests run whole calls through the fake hdc, others call the parser or
 * the quoting function directly. Quoting is judged by the real /bin/sh.
 */
#include "support/AwaitTask.h"
#include "FakeHdc.h"
#include "HDCServiceTestAccess.h"

#include <QProcess>
#include <QRandomGenerator>

using namespace tavrel;
using namespace tavrel::test;

namespace {

class HDCDevicesTest : public FakeHdcTest {};

TEST_F(HDCDevicesTest, TargetListIsParsedLineByLine) {
    struct Row {
        QByteArray listing;
        QStringList targets;
    };
    // Lines end at LF, CR LF and also at U+2028, U+0085, vertical tab and form feed. Each is
    // trimmed of Unicode white space and blank ones are dropped, while order and duplicates are
    // kept. "[Empty]" stands for no targets. The literals are split before "B2", "C3" and "D4"
    // because a hex escape takes in every hex digit that follows it.
    const Row rows[] = {
        {"[Empty]\r\n", {}},
        {"  [Empty] \t\r\n", {}},
        {"FAKE0001\n192.168.1.5:8710\n", {"FAKE0001", "192.168.1.5:8710"}},
        {"A1\r\nB2\r\n", {"A1", "B2"}},
        {"\n  FAKE0001 \t\n\n   \n\t\n", {"FAKE0001"}},
        {"\xe3\x80\x80" "X1\xc2\xa0\n", {"X1"}},            // ideographic and no-break spaces
        {"A1\xe2\x80\xa8" "B2\xc2\x85" "C3\x0b" "D4\x0c", {"A1", "B2", "C3", "D4"}},
        {"A1\nA1\n", {"A1", "A1"}},
        {"", {}},
    };
    const HDCService hdc = service();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.listing.toStdString());
        writeState(QStringLiteral("list-output"), row.listing);
        EXPECT_EQ(await(hdc.devices()), row.targets);
    }
}

TEST_F(HDCDevicesTest, TargetsComeFromTheToolAndItsFailurePassesThrough) {
    const HDCService hdc = service();
    // No list-output is written in this test, so the fake lists its own targets.
    EXPECT_EQ(await(hdc.devices()), QStringList{fakeTarget});
    EXPECT_EQ(await(hdc.execute({QStringLiteral("tconn"), QStringLiteral("10.1.2.3:8710")})),
              QStringLiteral("Connect OK"));
    EXPECT_EQ(await(hdc.devices()), (QStringList{QStringLiteral("10.1.2.3:8710"), fakeTarget}));

    setSwitch(QStringLiteral("exit"), "1\n[Fail]Connect server failed\n");
    EXPECT_EQ(lumoErrorOf(hdc.devices()), QStringLiteral("[Fail]Connect server failed"));
}

TEST_F(HDCDevicesTest, ToolThatHangsAndIgnoresSigtermIsStopped) {
    setSwitch(QStringLiteral("hang"), "list targets");
    // With SIGTERM ignored, asking the tool to end is not enough; only SIGKILL stops it.
    setSwitch(QStringLiteral("ignore-sigterm"));
    HDCTiming timing;
    timing.terminationGrace = std::chrono::milliseconds(100);
    // The limit of 0.2 s passes first, then the grace of 0.1 s, and the caller still gets the
    // timeout message.
    EXPECT_EQ(lumoErrorOf(service(0.2, timing).devices()), QStringLiteral("HDC 命令超时，请检查设备连接"));
}

class HDCShellTest : public FakeHdcTest {
protected:
    QCoro::Task<QString> shell(const HDCService& hdc, const QString& command) {
        return HDCServiceTestAccess::shell(hdc, fakeTarget, command);
    }
};

TEST_F(HDCShellTest, StatusAndOutputOfThePhoneCommand) {
    // A row with a result must succeed. Otherwise error is the exact message, and an empty one
    // means that only part of the message is checked.
    struct Row {
        const char* command;
        std::optional<QString> result;
        QString error;
    };
    // The marker brings its own line feed, so "hello\n" arrives as "hello\n\n", marker, 0, and
    // just one line feed is cut. The exits stand in parentheses to end only a subshell; a bare
    // exit would end the shell before it prints the marker. A failed command reports its output,
    // or its status if it printed nothing.
    const Row rows[] = {
        {"printf 'hello\\n'", QStringLiteral("hello\n"), {}},
        {"printf 'two\\nlines'", QStringLiteral("two\nlines"), {}},
        {"true", QString(), {}},
        {"(exit 2)", std::nullopt, QStringLiteral("设备命令失败（2）")},
        {"printf 'permission denied\\n'; (exit 1)", std::nullopt, QStringLiteral("permission denied\n")},
        {"no_such_tool_here", std::nullopt, {}},  // the phone shell's own message, checked below
    };
    const HDCService hdc = service();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        if (row.result) {
            EXPECT_EQ(await(shell(hdc, QString::fromUtf8(row.command))), *row.result);
        } else {
            const QString error = lumoErrorOf(shell(hdc, QString::fromUtf8(row.command)));
            // Shells word this message differently, so only the command's name is looked for.
            if (row.error.isEmpty())
                EXPECT_TRUE(error.contains(QStringLiteral("no_such_tool_here"))) << error.toStdString();
            else
                EXPECT_EQ(error, row.error);
        }
    }
}

TEST_F(HDCShellTest, CommandLineCarriesAFreshMarkerEachTime) {
    const HDCService hdc = service();
    await(shell(hdc, QStringLiteral("true")));
    await(shell(hdc, QStringLiteral("true")));
    const auto log = calls();
    ASSERT_EQ(log.size(), 2u);
    // After C++ and regex escaping this matches true; printf '\nTAVREL_EXIT_<32 hex digits>%s' $?
    // with a literal backslash and n, which the phone's printf turns into the line feed. $? fills
    // %s with the status of the command before it.
    const QRegularExpression form(QStringLiteral("^true; printf '\\\\nTAVREL_EXIT_([0-9A-F]{32})%s' \\$\\?$"));
    const auto first = form.match(log[0].value(3)), second = form.match(log[1].value(3));
    ASSERT_TRUE(first.hasMatch()) << log[0].value(3).toStdString();
    ASSERT_TRUE(second.hasMatch());
    // With a fixed marker, output that happens to contain an earlier command line could be taken
    // for the status.
    EXPECT_NE(first.captured(1), second.captured(1));
    EXPECT_EQ(log[0].mid(0, 3), (QStringList{QStringLiteral("-t"), fakeTarget, QStringLiteral("shell")}));
}

TEST_F(HDCShellTest, CrLfLineEndsOfTheToolAreKept) {
    // The phone writes "a\n\n", marker, 0, which arrives as "a\r\n\r\n", marker, 0.
    setSwitch(QStringLiteral("shell-crlf"));
    // The tool turned every LF into CR LF, the one before the marker included: that ending is
    // one line end, not the marker's lone line feed, so it stays.
    EXPECT_EQ(await(shell(service(), QStringLiteral("printf 'a\\n'"))), QStringLiteral("a\r\n\r\n"));
}

TEST_F(HDCShellTest, MissingMarkerAndToolFailures) {
    const HDCService hdc = service();
    // The real tool prints "[Fail]" and exits 0 for an unknown target.
    EXPECT_EQ(lumoErrorOf(HDCServiceTestAccess::shell(hdc, QStringLiteral("GONE"), QStringLiteral("true"))),
              QStringLiteral("无法确认设备命令执行结果：[Fail]Not match target founded, check connect-key please"));
    // When the tool itself exits with a failure, its output is the error as it stands, without the
    // prefix used for a missing marker.
    setSwitch(QStringLiteral("exit"), "1\nboom");
    EXPECT_EQ(lumoErrorOf(shell(hdc, QStringLiteral("true"))), QStringLiteral("boom"));
}

TEST(HDCShellOutputTest, ParsingTable) {
    const QString m = QStringLiteral("TAVREL_EXIT_0123456789ABCDEF0123456789ABCDEF");
    struct Row {
        QString output;
        std::optional<QString> result;
        QString error;
    };
    // The last marker counts: in the row with two, the first "1" stays in the body and the status
    // is 0. One lone LF before the marker is cut, a CR LF is not. White space around the status is
    // ignored, but the rest is compared as text, so "00" is a failure, and so is an empty status.
    // The error is the body if there is one, otherwise the status in brackets.
    const Row rows[] = {
        {QStringLiteral("hello\n\n") + m + QStringLiteral("0"), QStringLiteral("hello\n"), {}},
        {m + QStringLiteral("0"), QString(), {}},
        {QStringLiteral("\n") + m + QStringLiteral("  0 \r\n"), QString(), {}},
        {QStringLiteral("x\n") + m + QStringLiteral("\n0\n"), QStringLiteral("x"), {}},
        {QStringLiteral("x\r\n") + m + QStringLiteral("0"), QStringLiteral("x\r\n"), {}},
        {QStringLiteral("fake ") + m + QStringLiteral("1 then\n") + m + QStringLiteral("0"),
         QStringLiteral("fake ") + m + QStringLiteral("1 then"), {}},
        {QStringLiteral("x\n") + m, std::nullopt, QStringLiteral("x")},
        {QStringLiteral("\n") + m + QStringLiteral("00"), std::nullopt, QStringLiteral("设备命令失败（00）")},
        {m + QStringLiteral("2"), std::nullopt, QStringLiteral("设备命令失败（2）")},
        {m, std::nullopt, QStringLiteral("设备命令失败（）")},
        {QStringLiteral("oops\n\n") + m + QStringLiteral("1"), std::nullopt, QStringLiteral("oops\n")},
        {QStringLiteral("no marker"), std::nullopt, QStringLiteral("无法确认设备命令执行结果：no marker")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output.toStdString());
        try {
            const QString body = HDCServiceTestAccess::parseShellOutput(row.output, m);
            ASSERT_TRUE(row.result.has_value()) << "succeeded with " << body.toStdString();
            EXPECT_EQ(body, *row.result);
        } catch (const LumoError& error) {
            ASSERT_FALSE(row.result.has_value()) << error.what();
            EXPECT_EQ(error.description(), row.error);
        }
    }
}

// What /bin/sh makes of "printf %s <quoted>": the text must come back byte for byte.
QByteArray throughShell(const QString& text) {
    QProcess sh;
    // printf %s adds no line feed, and the output is read directly because $(...) would drop
    // trailing line feeds.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + HDCServiceTestAccess::shellQuote(text)});
    sh.waitForFinished(10000);
    return sh.readAllStandardOutput();
}

TEST(HDCShellQuoteTest, KnownForms) {
    EXPECT_EQ(HDCServiceTestAccess::shellQuote(QString()), QStringLiteral("''"));
    EXPECT_EQ(HDCServiceTestAccess::shellQuote(QStringLiteral("a b")), QStringLiteral("'a b'"));
    // A single quote cannot be escaped inside single quotes, so the string is closed, \' added and
    // the string opened again: 'it'\''s'.
    EXPECT_EQ(HDCServiceTestAccess::shellQuote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

TEST(HDCShellQuoteTest, AnyTextSurvivesTheShellUnchanged) {
    const QStringList fixed = {
        QString(), QStringLiteral("'"), QStringLiteral("''"), QStringLiteral("a'b'c"), QStringLiteral("$(touch x)"),
        QStringLiteral("`id`"), QStringLiteral("\n"), QStringLiteral("a\nb\n"), QStringLiteral("-n"),
        QStringLiteral("%s %d"), QStringLiteral("\\\\n"), QStringLiteral("\"$HOME\""), QStringLiteral("中文 剪贴板"),
        QStringLiteral("😀 e\u0301"), QStringLiteral("; rm -rf /; '"), QStringLiteral("*"), QStringLiteral("~"),
    };
    for (const QString& text : fixed) EXPECT_EQ(throughShell(text), text.toUtf8()) << text.toStdString();

    // Random texts drawn from the characters that matter to a shell, plus non-ASCII.
    const QString alphabet = QStringLiteral("'\"\\$`!*?[]{}()<>|&;#~= \t\n\raZ09-%中ü😀");
    // The fixed seed yields the same 150 texts on every run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    for (int i = 0; i < 150; ++i) {
        QString text;
        // Gives 0 to 23 draws, so empty texts occur as well.
        const int length = int(random.bounded(24));
        for (int j = 0; j < length; ++j) {
            // The index counts UTF-16 units, and the emoji takes two. Landing on either half
            // appends both, since half a pair has no UTF-8 form.
            const qsizetype at = qsizetype(random.bounded(int(alphabet.size())));
            // Keep surrogate pairs whole.
            if (alphabet[at].isLowSurrogate()) text += alphabet.mid(at - 1, 2);
            else if (alphabet[at].isHighSurrogate()) text += alphabet.mid(at, 2);
            else text += alphabet[at];
        }
        ASSERT_EQ(throughShell(text), text.toUtf8()) << text.toStdString();
    }
}

}  // namespace
