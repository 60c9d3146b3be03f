// The clipboard between this program and other programs on the display, with large images:
// another program pastes the phone's image, or owns the image that is pushed to the phone, or
// misbehaves as an owner. The GUI thread's longest stall is measured meanwhile.
#include "OtherProgramsFixture.h"
#include "support/StallWatch.h"

#include "desktop/MacPasteboardActions.h"

#include <QElapsedTimer>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

class CompanionOtherProgramsTest : public OtherProgramsFixture {};

// Each request of another program is answered with the phone's own bytes, taken as they are:
// nothing is encoded for it on the GUI thread, however often it asks.
TEST_F(CompanionOtherProgramsTest, AnotherProgramGetsThePhonesOwnPngWhileTheWindowAnswers) {
    pair();
    const QString file = writeScratch("photo.png", largePng());
    ASSERT_TRUE(phonePushesImage(file));
    const QString out = scratch_.filePath("fetched");
    QProcess other;
    other.start(QStringLiteral(TAVREL_CLIPBOARD_PEER), {"fetch", "image/png", out, "3"});
    ASSERT_TRUE(waitFor([&] { return other.canReadLine(); }, 30s));
    ASSERT_EQ(other.readLine().trimmed(), "ready");
    StallWatch watch;
    other.write("go\n");
    ASSERT_TRUE(waitFor([&] { return other.state() == QProcess::NotRunning; }, 60s));
    const std::string stall = watch.report();
    const bool froze = watch.froze();
    for (int i = 1; i <= 3; ++i) {
        const QByteArray line = other.readLine().trimmed();
        std::cout << "[ figure ] request " << i << ": " << line.toStdString() << '\n';
        EXPECT_TRUE(readAll(out + "." + QString::number(i)) == largePng()) << line.toStdString();
    }
    std::cout << "[ figure ] longest GUI stall over three requests: " << stall << '\n';
    EXPECT_FALSE(froze) << stall;
}

// Only the PNG is offered: asking for another image format or for text while the image is on
// the clipboard is refused at once, and the image stays for the next paste.
TEST_F(CompanionOtherProgramsTest, OtherFormatsThanThePngAreRefusedAtOnce) {
    pair();
    const QImage image = noiseImage({40, 30}, QImage::Format_RGB32, 3);
    ASSERT_TRUE(phonePushesImage(writeScratch("small.png", png(image))));
    const FetchedClipboard targets = fetchClipboard("TARGETS");
    ASSERT_EQ(targets.exitCode, 0) << describe(targets);
    const QList<QByteArray> offered = targets.bytes.split('\n');
    EXPECT_TRUE(offered.contains("image/png")) << targets.bytes.toStdString();
    for (const QByteArray& target : offered)
        EXPECT_TRUE(!target.startsWith("image/") || target == "image/png") << target.toStdString();
    StallWatch watch;
    for (const char* target : {"image/bmp", "image/jpeg", "text/plain", "UTF8_STRING"}) {
        const FetchedClipboard fetched = fetchClipboard(target, 10s);
        EXPECT_TRUE(fetched.finished) << target;
        EXPECT_TRUE(fetched.bytes.isEmpty()) << target << ": " << describe(fetched);
        EXPECT_LT(fetched.milliseconds, 2000) << target;
    }
    EXPECT_FALSE(watch.froze()) << watch.report();
    const FetchedClipboard again = fetchClipboard("image/png");
    EXPECT_EQ(QImage::fromData(again.bytes).convertToFormat(QImage::Format_RGB32), image) << describe(again);
}

// The phone's screenshot pasted at once into another program's window, which asks for the
// image as soon as it gets the paste chord. Timed from the paste on; the transfer before it is
// the link's, whose own tests time it.
TEST_F(CompanionOtherProgramsTest, TheAutomaticPasteOfALargeScreenshotKeepsTheWindowAnswering) {
    std::optional<StallWatch> fromThePaste;
    CompanionDesktop desktop;
    desktop.pasteIntoFocusedApp = [&] {
        ++pastes_;
        fromThePaste.emplace();
        MacPasteboardActions::pasteIntoFocusedApp();
    };
    makeModel({}, std::move(desktop));
    pair();
    const QString received = scratch_.filePath("pasted.png");
    QProcess target;
    target.start(QStringLiteral(TAVREL_CLIPBOARD_PEER), {QStringLiteral("paste-target"), received});
    ASSERT_TRUE(waitFor([&] { return target.canReadLine(); }, 30s));
    ASSERT_EQ(target.readLine().trimmed(), "ready");
    const QString file = writeScratch("screen.png", largePng());

    model_->requestScreenshotAndPasteToMac();
    const QString request = FakePhone::headerOf(phone_.receive("phone")).value("id").toString();
    StallWatch watch;
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "screen.png"},
                                             {"purpose", "screenshot"}, {"requestId", request}, {"path", file},
                                             {"timeout", 120}},
                                            120);
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return target.canReadLine(); }, 60s)) << "the other program got no paste";
    const QByteArray pasted = target.readLine().trimmed();
    ASSERT_EQ(pastes_, 1);
    std::cout << "[ figure ] automatic paste: " << pasted.toStdString() << "; longest GUI stall from the paste on "
              << fromThePaste->report() << ", over the transfer before it " << watch.report() << '\n';
    EXPECT_FALSE(fromThePaste->froze()) << fromThePaste->report();
    EXPECT_EQ(toasts().title(), "手机截图已粘贴");
    EXPECT_TRUE(readAll(received) == largePng()) << pasted.toStdString();
    target.terminate();
    target.waitForFinished(5000);
}

// A push of the image that another program owns: the fetch and the decoding run in the
// background, and the phone gets the image's pixels.
TEST_F(CompanionOtherProgramsTest, PushingALargeImageOfAnotherProgramKeepsTheWindowAnswering) {
    pair();
    const auto owner = OtherClipboardOwner::xclip(writeScratch("owned.png", largePng()), "image/png");
    ASSERT_TRUE(owner->owns());
    StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    model_->sendClipboard();
    ASSERT_TRUE(waitForStatus("正在发送图片剪贴板…", 60s));
    std::cout << "[ figure ] read, decoded and encoded in " << clock.elapsed() << " ms; longest GUI stall "
              << watch.report() << '\n';
    EXPECT_FALSE(watch.froze()) << watch.report();
    const QString path = scratch_.filePath("at-the-phone.png");
    const QJsonObject got =
        phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", path}, {"timeout", 120}}, 120);
    ASSERT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32),
              QImage::fromData(largePng()).convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(owner->running()) << "the owner is kept";
}

// An owner that does not answer, goes away in the middle of its answer or lists more formats
// than the read looks up, ends the push within a few seconds with a status that says so, for the push and for the copy that comes before
// it; the window answers meanwhile, and the next push goes out as usual.
TEST_F(CompanionOtherProgramsTest, AMisbehavingOwnerEndsThePushWithAClearStatus) {
    pair();
    const QString file = writeScratch("owned.png", largePng());
    struct Case {
        const char* name;
        QStringList peer;
        GlobalShortcutAction action;
        const char* status;
    };
    const Case cases[] = {
        {"never answers", {"silent"}, GlobalShortcutAction::pushCurrentClipboard,
         "无法读取 Mac 剪贴板：拥有剪贴板的程序没有应答"},
        {"lists an image and never gives it", {"targets-only", "image/png"}, GlobalShortcutAction::pushCurrentClipboard,
         "无法发送图片剪贴板：拥有剪贴板的程序没有应答"},
        {"lists text and never gives it", {"targets-only", "UTF8_STRING"}, GlobalShortcutAction::pushClipboard,
         "无法读取 Mac 剪贴板：拥有剪贴板的程序没有应答"},
        {"goes away in the middle of the image", {"vanish", "image/png", file}, GlobalShortcutAction::pushClipboard,
         "无法发送图片剪贴板：拥有剪贴板的程序在传送途中退出"},
        {"lists more formats than any program has", {"many-targets", "100000", "UTF8_STRING"},
         GlobalShortcutAction::pushClipboard, "无法读取 Mac 剪贴板：拥有剪贴板的程序列出的格式超过 1000 种"},
    };
    // Each status differs from the one before, so that each is seen to come.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = OtherClipboardOwner::peer(QStringLiteral(TAVREL_CLIPBOARD_PEER), c.peer);
        ASSERT_TRUE(owner->owns());
        statuses_.clear();
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        model_->handleGlobalShortcut(c.action);
        ASSERT_TRUE(waitForStatus(c.status, 15s));
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(watch.froze()) << watch.report();
        EXPECT_EQ(toasts().title(), "发送失败");
        EXPECT_FALSE(model_->sendingFile());
        EXPECT_TRUE(noLeftovers("tavrel-clipboard-"));
    }
    const auto text = OtherClipboardOwner::xclipText(QStringLiteral("之后的文字"));
    ASSERT_TRUE(text->owns());
    model_->sendClipboard();
    const QJsonObject got = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}});
    EXPECT_EQ(FakePhone::payloadOf(got), QStringLiteral("之后的文字").toUtf8()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_TRUE(waitForStatus("Mac 文字剪贴板已复制到手机"));
}

// Data that is neither text nor an image, and an image that does not decode, have nothing to
// send, and their owner keeps them.
TEST_F(CompanionOtherProgramsTest, DataThatIsNeitherTextNorImageHasNothingToSend) {
    const QByteArray image = png(noiseImage({64, 48}, QImage::Format_RGB32, 6));
    struct Case {
        const char* conn;
        const char* target;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"data of its own kind", "application/x-tavrel-test", "\x01\x02"},
        {"a PNG cut short", "image/png", image.first(image.size() / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conn);
        makeModel();
        pair(QString::fromLatin1(c.conn));
        const QString file = writeScratch("data.bin", c.bytes);
        const auto owner = OtherClipboardOwner::xclip(file, c.target);
        ASSERT_TRUE(owner->owns());
        model_->sendClipboard();
        ASSERT_TRUE(waitForStatus("Mac 剪贴板没有可发送内容"));
        EXPECT_EQ(toasts().title(), "剪贴板为空");
        EXPECT_FALSE(model_->sendingFile());
        EXPECT_TRUE(noLeftovers("tavrel-clipboard-"));
        EXPECT_TRUE(fetchClipboard(c.target).bytes == c.bytes);
    }
}
