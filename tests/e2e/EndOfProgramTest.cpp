#include "EndToEndFixture.h"

#include "support/ScopedEnvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QLocalSocket>
#include <QMimeData>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <csignal>

namespace tavrel::test {
namespace {

enum class Ending { sigterm, sigint, windowClosed };

std::string nameOf(Ending ending) {
    switch (ending) {
    case Ending::sigterm: return "SIGTERM";
    case Ending::sigint: return "SIGINT";
    case Ending::windowClosed: return "WindowClosed";
    }
    return {};
}

QByteArray pngBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// What a transfer into the folder would leave: a staging folder or a part file.
QStringList transferLeftovers(const QString& folder) {
    QStringList found;
    for (const QString& name : entriesOf(folder))
        if (name.startsWith(QStringLiteral(".tavrel-")) || name.endsWith(QStringLiteral(".part"))) found << name;
    return found;
}

// The parent of a running process; none once it is gone.
std::optional<long> parentOf(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold spaces, so read after its last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? std::optional(fields[1].toLong()) : std::nullopt;
}

// Whether the process has a handler of its own for SIGTERM (the SigCgt mask in its status):
// from then on the program can answer the signal; before, the system's default ends it.
bool catchesSigterm(long pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

class EndOfProgramTest : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        // The phone screenshot's pull copies this.
        ASSERT_TRUE(QImage(QSize(64, 48), QImage::Format_RGB32).save(fakeHdc_.filePath("screen.jpeg"), "JPEG"));
    }

    void setSwitch(const char* name, const QByteArray& value = {}) {
        ASSERT_TRUE(writeFile(fakeHdc_.filePath(QStringLiteral("switches/") + QLatin1String(name)), value));
    }

    QByteArray hdcCalls() const { return readFile(fakeHdc_.filePath("calls.log")); }

    // Presses the hot key until an hdc run with `text` in its arguments has started: the key
    // does nothing until the HDC page has selected the fake target.
    bool pressUntilHdcRuns(std::uint32_t key, const QByteArray& text) {
        for (QDeadlineTimer deadline(std::chrono::seconds(30)); !deadline.hasExpired();) {
            user_.chord({UserKeyboard::superL, UserKeyboard::controlL}, key);
            if (waitFor([&] { return hdcCalls().contains(text); }, std::chrono::seconds(3))) return true;
        }
        return false;
    }

    // Ends the program as asked, with `meanwhile` done once it has been asked; it must exit
    // with status 0 within 6 seconds.
    void end(Ending how, int times = 1, const std::function<void()>& meanwhile = {}) {
        const pid_t pid = pid_t(tavrel_.process().processId());
        pid_ = pid;
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < times; ++n) {
            if (how == Ending::sigterm) ::kill(pid, SIGTERM);
            if (how == Ending::sigint) ::kill(pid, SIGINT);
        }
        if (how == Ending::windowClosed) TavrelProcess::closeWindow(window_);
        if (meanwhile) meanwhile();
        ASSERT_TRUE(tavrel_.process().waitForFinished(6000)) << nameOf(how) << ": still running after 6 s";
        EXPECT_LT(clock.elapsed(), 6000) << nameOf(how);
        EXPECT_EQ(tavrel_.process().exitStatus(), QProcess::NormalExit) << nameOf(how);
        EXPECT_EQ(tavrel_.process().exitCode(), 0)
            << nameOf(how) << ": " << tavrel_.process().readAllStandardError().toStdString();
    }

    void expectPhoneSawTheClose(const QString& conn = QStringLiteral("phone")) {
        const QJsonObject closed = phone_.waitClosed(conn, 5);
        EXPECT_TRUE(closed.value("ok").toBool()) << QJsonDocument(closed).toJson().toStdString();
    }

    // Every hdc child the program started has ended, and none lives on under another parent.
    void expectNoHdcChildLeft() {
        const QList<QByteArray> pids = readFile(fakeHdc_.filePath("pids")).split('\n');
        for (const QByteArray& line : pids) {
            if (line.isEmpty()) continue;
            const std::optional<long> parent = parentOf(line.toLong());
            EXPECT_FALSE(parent) << "hdc child " << line.toStdString() << " still there, its parent now "
                                 << parent.value_or(0) << " (the program was " << pid_ << ")";
        }
    }

    // No hdc child, and nothing of ours in the temporary, destination or runtime folder.
    void expectNothingLeftBehind() {
        expectNoHdcChildLeft();
        EXPECT_TRUE(entriesOf(tavrel_.tempPath()).isEmpty()) << entriesOf(tavrel_.tempPath()).join(' ').toStdString();
        EXPECT_TRUE(transferLeftovers(files_.path()).isEmpty())
            << transferLeftovers(files_.path()).join(' ').toStdString();
        const QStringList runtime = QDir(tavrel_.runtimeFolder()).entryList({QStringLiteral("tavrel-*")}, QDir::AllEntries | QDir::System);
        EXPECT_TRUE(runtime.isEmpty()) << runtime.join(' ').toStdString();
    }

    void startAndPair() {
        ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
        twin_.emplace(geometry_.size());
        pairPhone(*twin_);
    }

    std::optional<Twin> twin_;
    pid_t pid_ = 0;
};

class EndWhilePairedTest : public EndOfProgramTest, public testing::WithParamInterface<Ending> {};

TEST_P(EndWhilePairedTest, ThePhoneSeesTheConnectionCloseAndNothingStays) {
    startAndPair();
    if (HasFatalFailure()) return;
    end(GetParam());
    expectPhoneSawTheClose();
    expectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, EndWhilePairedTest,
                         testing::Values(Ending::sigterm, Ending::sigint, Ending::windowClosed),
                         [](const testing::TestParamInfo<Ending>& info) { return nameOf(info.param); });

// A file from the phone, half received into its part file beside the chosen destination.
TEST_F(EndOfProgramTest, MidwayThroughAFileFromThePhone) {
    startAndPair();
    if (HasFatalFailure()) return;
    const QString saved = files_.filePath(QStringLiteral("from-phone.bin"));
    whenDialogOpens([&] {
        user_.replaceFocusedText(saved);
        user_.pressReturn();
    });
    const QJsonObject started = phone_.command({{"cmd", "sendFileStart"},
                                                {"conn", "phone"},
                                                {"name", "from-phone.bin"},
                                                {"payloadBase64", QString::fromLatin1(randomBytes(3 << 20).toBase64())}},
                                               60);
    ASSERT_TRUE(started.value("ok").toBool()) << QJsonDocument(started).toJson().toStdString();
    ASSERT_FALSE(transferLeftovers(files_.path()).isEmpty()) << "no part file while the file comes in";
    end(Ending::sigint);
    expectPhoneSawTheClose();
    expectNothingLeftBehind();
    EXPECT_FALSE(QFileInfo::exists(saved));
}

// A screenshot of the computer on its way to the phone, which has not acknowledged its chunk.
TEST_F(EndOfProgramTest, MidwayThroughAScreenshotToThePhone) {
    startAndPair();
    if (HasFatalFailure()) return;
    const QJsonObject started = phone_.command({{"cmd", "requestScreenStart"}, {"conn", "phone"}}, 30);
    ASSERT_TRUE(started.value("ok").toBool()) << QJsonDocument(started).toJson().toStdString();
    ASSERT_FALSE(entriesOf(tavrel_.tempPath()).isEmpty()) << "no screenshot folder while it is sent";
    end(Ending::windowClosed);
    expectPhoneSawTheClose();
    expectNothingLeftBehind();
}

// An image from the phone lands on the clipboard; its folder goes at once, not at the end.
TEST_F(EndOfProgramTest, AfterAnImageFromThePhone) {
    startAndPair();
    if (HasFatalFailure()) return;
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"},
                                             {"conn", "phone"},
                                             {"name", "image.png"},
                                             {"purpose", "clipboard-image"},
                                             {"payloadBase64", QString::fromLatin1(pngBytes({320, 200}).toBase64())}},
                                            30);
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->image().size() == QSize(320, 200); }))
        << "the image is not on the clipboard";
    EXPECT_TRUE(waitFor([&] { return entriesOf(tavrel_.tempPath()).isEmpty(); }))
        << "left after the image: " << entriesOf(tavrel_.tempPath()).join(' ').toStdString();
    end(Ending::sigterm);
    expectPhoneSawTheClose();
    expectNothingLeftBehind();
}

// The end comes right behind an image of about 64 MiB from the phone, while it is verified,
// synced, renamed or decoded on the pool: the program ends in time and nothing of it stays.
TEST_F(EndOfProgramTest, WhileALargeImageFromThePhoneIsHandedOver) {
    startAndPair();
    if (HasFatalFailure()) return;
    const QString image = files_.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(noiseImage({4096, 5400}, QImage::Format_RGB32, 3).save(image, "PNG"));
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "large.png"},
                                             {"purpose", "clipboard-image"}, {"path", image},
                                             {"then", QJsonArray()}, {"timeout", 120}},
                                            120);
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    ASSERT_TRUE(QFile::remove(image));
    end(Ending::sigterm);
    expectPhoneSawTheClose();
    expectNothingLeftBehind();
}

// Another program fetches an image of several MiB from this program's clipboard, in pieces,
// when the end comes: a fetch that goes on meanwhile gets the whole image, and one that stalls
// gets what it had once the program is gone, so that neither waits for the rest for ever.
class EndWhileAnotherProgramPastesTest : public EndOfProgramTest, public testing::WithParamInterface<bool> {};

TEST_P(EndWhileAnotherProgramPastesTest, TheOtherProgramSeesItsFetchEnd) {
    const bool fetchGoesOn = GetParam();
    startAndPair();
    if (HasFatalFailure()) return;
    const QByteArray image = png(noiseImage({1500, 1000}, QImage::Format_RGB32, 9));
    const QString file = files_.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(writeFile(file, image));
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "photo.png"},
                                             {"purpose", "clipboard-image"}, {"path", file}, {"timeout", 60}},
                                            60);
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(waitFor([] {
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
        return offered && offered->hasFormat(QStringLiteral("image/png"));
    })) << "the image is not on the clipboard";

    const QString out = files_.filePath(QStringLiteral("fetched.png"));
    QProcess other;
    other.start(QStringLiteral(TAVREL_CLIPBOARD_PEER), {QStringLiteral("fetch-held"), QStringLiteral("image/png"), out});
    ASSERT_TRUE(waitFor([&] { return other.canReadLine(); }, std::chrono::seconds(30)));
    ASSERT_EQ(other.readLine().trimmed(), "ready");
    ASSERT_TRUE(waitFor([&] { return other.canReadLine(); }, std::chrono::seconds(30)));
    ASSERT_EQ(other.readLine().trimmed(), "started") << "the image came in one piece";
    const auto goOn = [&] {
        other.write("go\n");
        // Written out now: the wait for the program's end runs no event loop.
        other.waitForBytesWritten(5000);
    };
    end(Ending::sigterm, 1, [&] {
        if (!fetchGoesOn) return;
        expectPhoneSawTheClose();
        goOn();
    });
    if (!fetchGoesOn) goOn();
    const bool fetchEnded = waitFor([&] { return other.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    if (!fetchEnded) {
        other.kill();
        other.waitForFinished(5000);
    }
    ASSERT_TRUE(fetchEnded) << "the other program still waits for the rest of the image";
    const QByteArray said = other.readLine().trimmed();
    const QByteArray fetched = readFile(out);
    EXPECT_EQ(said, "fetched " + QByteArray::number(fetched.size()));
    if (fetchGoesOn)
        EXPECT_TRUE(fetched == image) << fetched.size() << " of " << image.size() << " bytes";
    else
        EXPECT_LT(fetched.size(), image.size());
    ASSERT_TRUE(QFile::remove(out));
    if (!fetchGoesOn) expectPhoneSawTheClose();
    expectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(Fetches, EndWhileAnotherProgramPastesTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ThatGoOn" : "ThatStall");
                         });

// An hdc command that would run for minutes: the end stops it, and one that ignores SIGTERM
// is killed after the grace. A second SIGTERM during the end changes nothing.
struct HdcCommandCase {
    const char* name;
    bool ignoresSigterm;
    int times;
};

class EndDuringHdcCommandTest : public EndOfProgramTest, public testing::WithParamInterface<HdcCommandCase> {};

TEST_P(EndDuringHdcCommandTest, StopsAndReapsTheChild) {
    setSwitch("hang", "get-pastedata");
    if (GetParam().ignoresSigterm) setSwitch("ignore-sigterm");
    ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
    ASSERT_TRUE(pressUntilHdcRuns(XK_v, "get-pastedata")) << "the remote paste did not reach hdc";
    end(Ending::sigterm, GetParam().times);
    expectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(Children, EndDuringHdcCommandTest,
                         testing::Values(HdcCommandCase{"EndsOnSigterm", false, 1},
                                         HdcCommandCase{"IgnoresSigtermWhileTheProgramGetsItTwice", true, 2}),
                         [](const testing::TestParamInfo<HdcCommandCase>& info) { return info.param.name; });

// A phone screenshot whose pull has written half the picture into its staging folder.
TEST_F(EndOfProgramTest, MidwayThroughAnHdcPull) {
    setSwitch("recv-hang");
    ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
    ASSERT_TRUE(pressUntilHdcRuns(XK_a, "\"recv\"")) << "the screenshot did not reach the pull";
    ASSERT_TRUE(waitFor([&] { return !entriesOf(tavrel_.tempPath()).isEmpty(); }));
    end(Ending::sigint);
    expectNothingLeftBehind();
}

// A file pulled from the phone into a folder the user chose, half written into the staging
// folder beside it. The twin lays out the HDC page with the same fake target selected.
TEST_F(EndOfProgramTest, MidwayThroughAnHdcPullIntoAChosenFolder) {
    const QByteArray onPhone = randomBytes(256 * 1024);
    ASSERT_TRUE(writeFile(fakeHdc_.filePath("phone/data/local/tmp/big.bin"), onPhone));
    setSwitch("recv-hang");
    ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
    const ScopedEnvironment path("PATH", tavrel_.environment().value("PATH").toLocal8Bit());
    const ScopedEnvironment state("FAKE_HDC_STATE", QFile::encodeName(fakeHdc_.path()));
    Twin twin(geometry_.size());
    twin.showPage(NavigationTab::hdc);
    ASSERT_TRUE(waitFor([&] { return !twin.model().selected().isEmpty(); }, std::chrono::seconds(30)));
    Twin::settle();
    twin.scrollPage(true);
    const auto field = twin.rectOf(QStringLiteral("remotePathField"));
    const auto receive = twin.rectOf(QStringLiteral("receiveFileButton"));
    ASSERT_TRUE(field && receive);
    ASSERT_TRUE(untilWindowShows(twin, *receive, [&] { user_.turnWheel(onScreen(twin.pageMargin()), 30); }))
        << "the file card does not scroll into view";

    ASSERT_TRUE(user_.typeInto(onScreen(field->center()), QStringLiteral("/data/local/tmp/big.bin")))
        << "the phone path field does not take the path";
    const QString saved = files_.filePath(QStringLiteral("big.bin"));
    whenDialogOpens([&] {
        user_.replaceFocusedText(saved);
        user_.pressReturn();
    });
    user_.click(onScreen(receive->center()));
    ASSERT_TRUE(waitFor([&] { return !transferLeftovers(files_.path()).isEmpty() && hdcCalls().contains("\"recv\""); },
                        std::chrono::seconds(30)))
        << "the pull did not start";
    end(Ending::windowClosed);
    expectNothingLeftBehind();
    EXPECT_FALSE(QFileInfo::exists(saved));
}

// While the program ends (held up here by an hdc child that ignores SIGTERM) a second start
// is not answered: the window it would bring to the front is going away.
TEST_F(EndOfProgramTest, ASecondStartIsNotAnsweredDuringTheEnd) {
    setSwitch("hang", "get-pastedata");
    setSwitch("ignore-sigterm");
    ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
    ASSERT_TRUE(pressUntilHdcRuns(XK_v, "get-pastedata")) << "the remote paste did not reach hdc";
    TavrelProcess::closeWindow(window_);
    ASSERT_TRUE(waitFor([&] { return tavrel_.findWindow() == 0; }, std::chrono::seconds(6)));
    int answered = 0;
    while (tavrel_.process().state() == QProcess::Running) {
        QLocalSocket second;
        second.connectToServer(tavrel_.instanceSocket());
        if (second.waitForConnected(100) && second.write("activate\n") > 0 && second.waitForReadyRead(500) &&
            second.readLine() == "activated\n")
            ++answered;
        tavrel_.process().waitForFinished(20);
    }
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(tavrel_.process().exitCode(), 0);
}

// SIGTERM while the program still starts: as soon as it can catch the signal, and as its window
// first shows.
TEST_F(EndOfProgramTest, DuringStartUp) {
    tavrel_.start();
    ASSERT_TRUE(waitFor([&] { return catchesSigterm(tavrel_.process().processId()); }, std::chrono::seconds(1)));
    end(Ending::sigterm);
    expectNothingLeftBehind();

    tavrel_.start();
    ASSERT_TRUE(waitFor([&] { return tavrel_.findWindow() != 0; }, std::chrono::seconds(30)));
    end(Ending::sigterm);
    expectNothingLeftBehind();
}

}  // namespace
}  // namespace tavrel::test
