/*
 * Follows screenshots and clipboard text through the service and the fake phone. A screenshot
 * takes three tool calls in order: capture into a temporary phone file, pull into a local folder,
 * removal of the phone file. The tests break one of these steps at a time and count the removals,
 * since the phone file must go whether or not an image results. Clipboard replies are first parsed
 * from a table without any phone, then text is sent and read back through the fake.
 */
#include "support/AwaitTask.h"
#include "FakeHdc.h"

#include "platform/Log.h"

#include <QElapsedTimer>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

class HDCScreenshotTest : public FakeHdcTest {
protected:
    bool phoneTmpEmpty() const {
        return QDir(phonePath(QStringLiteral("/data/local/tmp"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    // The opening quote belongs to the prefix because the path is shell-quoted; the random part of
    // the name is left open.
    int removals() const { return shellCallsStartingWith(QStringLiteral("rm -f '/data/local/tmp/tavrel-")); }
};

TEST_F(HDCScreenshotTest, CapturesPullsRemovesAndDecodes) {
    log::CaptureSink sink;
    const QImage image = await(service().screenshot(fakeTarget));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 48));
    // JPEG is lossy, so the pixel in the middle is only checked to be strongly red, not for an
    // exact value.
    EXPECT_GT(qRed(image.pixel(32, 24)), 200);
    EXPECT_EQ(removals(), 1);
    EXPECT_TRUE(phoneTmpEmpty());

    const auto log = calls();
    // Capture, pull and removal, with nothing else; the indexes below rely on it.
    ASSERT_EQ(log.size(), 3u);
    // Group 1 takes the path without its quotes, so that the pull can be checked to fetch the very
    // file that was captured. The closing "; printf " begins the status marker that the service
    // appends to shell commands.
    const QRegularExpression capture(QStringLiteral(
        "^snapshot_display -f '(/data/local/tmp/tavrel-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.jpeg)'; printf "));
    const auto match = capture.match(log[0].value(3));
    ASSERT_TRUE(match.hasMatch()) << log[0].value(3).toStdString();
    EXPECT_EQ(log[1].mid(0, 5), (QStringList{QStringLiteral("-t"), fakeTarget, QStringLiteral("file"),
                                             QStringLiteral("recv"), match.captured(1)}));
    EXPECT_TRUE(log[1].value(5).contains(QStringLiteral("/tavrel-image-"))) << log[1].value(5).toStdString();
    EXPECT_TRUE(sink.contains(QStringLiteral("截图成功，设备：FAKE0001")));
}

TEST_F(HDCScreenshotTest, FailedCaptureRemovesOnceAndPassesTheErrorOn) {
    setSwitch(QStringLiteral("snapshot-fail"));
    log::CaptureSink sink;
    const QString error = lumoErrorOf(service().screenshot(fakeTarget));
    // Only the start is compared, because the file name that follows is random.
    EXPECT_TRUE(error.startsWith(QStringLiteral("error: snapshot display 0, write to /data/local/tmp/tavrel-")))
        << error.toStdString();
    // The removal runs although the capture failed, and only once, as no pull came before it.
    EXPECT_EQ(removals(), 1);
    EXPECT_TRUE(sink.contains(QStringLiteral("截图失败，设备：FAKE0001，错误：") + error));
}

TEST_F(HDCScreenshotTest, PulledFileThatIsNoImageIsRefused) {
    // Both files are pulled without error, so the failure comes from decoding the image.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("this is text, not a JPEG")}) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears the call log, or the second row would count the first row's removals too and see
        // 4 instead of 2.
        writeState(QStringLiteral("calls.log"), {});
        setSwitch(QStringLiteral("snapshot-bytes"), bytes);
        log::CaptureSink sink;
        EXPECT_EQ(lumoErrorOf(service().screenshot(fakeTarget)), QStringLiteral("设备返回的截图不是有效图片"));
        EXPECT_EQ(removals(), 2);  // once after the pull, once more on the failure path
        EXPECT_TRUE(phoneTmpEmpty());
        EXPECT_TRUE(sink.contains(QStringLiteral("截图失败，设备：FAKE0001，错误：设备返回的截图不是有效图片")));
    }
}

TEST_F(HDCScreenshotTest, HangingRemovalIsStoppedAndTheScreenshotStands) {
    // The value selects the calls that hang, so capture and pull still run normally.
    setSwitch(QStringLiteral("hang"), "rm -f");
    HDCTiming timing;
    // Long enough for the fake to start and log the call on a loaded machine.
    timing.removalTimeout = 2;
    timing.terminationGrace = 100ms;
    QElapsedTimer clock;
    clock.start();
    const QImage image = await(service(20, timing).screenshot(fakeTarget));
    EXPECT_EQ(image.size(), QSize(64, 48));
    // Ten seconds lies between the removal's limit of 2 and the general limit of 20, so a pass
    // means that the removal was ended by its own limit.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(removals(), 1);
}

TEST_F(HDCScreenshotTest, TwoAtOnceUseTheirOwnFiles) {
    const HDCService hdc = service();
    // Both are started before either is finished, so that their tool calls can overlap.
    auto first = start(hdc.screenshot(fakeTarget));
    auto second = start(hdc.screenshot(fakeTarget));
    EXPECT_FALSE(finish(first).isNull());
    EXPECT_FALSE(finish(second).isNull());
    QSet<QString> phoneFiles, localFolders;
    for (const QStringList& call : calls()) {
        if (call.value(3) == QLatin1String("recv")) {
            phoneFiles.insert(call.value(4));
            // Two steps up, because the pull adds its own staging folder:
            // .../tavrel-image-X/.tavrel-recv-U/received gives .../tavrel-image-X. One step would
            // give the staging folder, which differs for every pull and would prove nothing.
            localFolders.insert(QFileInfo(QFileInfo(call.value(5)).path()).path());
        }
    }
    EXPECT_EQ(phoneFiles.size(), 2);
    EXPECT_EQ(localFolders.size(), 2);
}

// The prefix must open the reply in exactly this case, and one line feed must end it. Only that
// one is cut, so "a\n\n" gives "a\n", and spaces in the text stay. An empty text means that there
// is no text, while a missing final line feed makes the reply unrecognised.
TEST(HDCClipboardParseTest, RepliesOfTheClipboardRead) {
    const QString noText = QStringLiteral("手机剪贴板没有文字；当前 HDC 方案无法读取图片剪贴板，请使用配套 App");
    const QString unknown = QStringLiteral("设备返回了无法识别的剪贴板数据");
    struct Row {
        QString reply;
        std::optional<QString> text;
        QString error;
    };
    const Row rows[] = {
        {QStringLiteral("Pasteboard text: hello\n"), QStringLiteral("hello"), {}},
        {QStringLiteral("Pasteboard text: a\n\n"), QStringLiteral("a\n"), {}},
        {QStringLiteral("Pasteboard text:  two\nlines \n"), QStringLiteral(" two\nlines "), {}},
        {QStringLiteral("Pasteboard text: \n"), std::nullopt, noText},
        {QStringLiteral("pasteboard text: hello\n"), std::nullopt, unknown},
        {QStringLiteral("x Pasteboard text: hello\n"), std::nullopt, unknown},
        {QStringLiteral("Pasteboard text: hello"), std::nullopt, unknown},
        {QStringLiteral("Pasteboard text: "), std::nullopt, unknown},
        {QString(), std::nullopt, unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        // The assertions in the two branches catch a row that ends the wrong way, in success where
        // an error is expected or the reverse.
        try {
            const QString text = HDCService::parseClipboardText(row.reply);
            ASSERT_TRUE(row.text.has_value()) << "succeeded with " << text.toStdString();
            EXPECT_EQ(text, *row.text);
        } catch (const LumoError& error) {
            ASSERT_FALSE(row.text.has_value()) << error.what();
            EXPECT_EQ(error.description(), row.error);
        }
    }
}

class HDCClipboardTest : public FakeHdcTest {};

TEST_F(HDCClipboardTest, TextReachesThePhoneByteForByteAndComesBack) {
    // Holds both quote characters, both forms of command substitution, a literal backslash and n,
    // a printf directive, real line feeds (one at the end) and non-ASCII text.
    const QString text = QStringLiteral("it's \"quoted\"\n$(touch /tmp/tavrel-pwned) `id` \\n %s\n中文 😀\n");
    const HDCService hdc = service();
    log::CaptureSink sink;
    await(hdc.sendText(fakeTarget, text));
    EXPECT_EQ(readFile(state_.filePath(QStringLiteral("pasteboard"))), text.toUtf8());
    // A command run out of the text could create the file on the computer or in the fake phone's
    // own tree, so both places are checked.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/tavrel-pwned")));
    EXPECT_FALSE(QFileInfo::exists(phonePath(QStringLiteral("/tmp/tavrel-pwned"))));
    EXPECT_EQ(await(hdc.readText(fakeTarget)), text);
    EXPECT_TRUE(sink.contains(QStringLiteral("已发送文字剪贴板，设备：FAKE0001")));
    EXPECT_TRUE(sink.contains(QStringLiteral("已读取设备剪贴板，设备：FAKE0001")));
    EXPECT_FALSE(sink.contains(QStringLiteral("quoted"))) << "the text is never logged";
}

TEST_F(HDCClipboardTest, EmptyTextIsSentAsAnEmptyArgument) {
    // Old content shows that the empty text really overwrites the clipboard and is not skipped.
    writeState(QStringLiteral("pasteboard"), "old");
    const HDCService hdc = service();
    await(hdc.sendText(fakeTarget, QString()));
    EXPECT_EQ(readFile(state_.filePath(QStringLiteral("pasteboard"))), QByteArray());
    EXPECT_EQ(lumoErrorOf(hdc.readText(fakeTarget)),
              QStringLiteral("手机剪贴板没有文字；当前 HDC 方案无法读取图片剪贴板，请使用配套 App"));
}

TEST_F(HDCClipboardTest, PhoneToolFailurePassesThrough) {
    const HDCService hdc = service();
    // For an unknown target the tool's reply carries no status marker, so the shell step cannot
    // confirm a result.
    EXPECT_TRUE(lumoErrorOf(hdc.readText(QStringLiteral("GONE"))).startsWith(QStringLiteral("无法确认设备命令执行结果：")));
    setSwitch(QStringLiteral("non-utf8"));
    // Output that is not UTF-8 ends in std::system_error rather than LumoError, hence no
    // lumoErrorOf here.
    EXPECT_THROW(await(hdc.readText(fakeTarget)), std::system_error);
}

}  // namespace
