#include "CompanionFixture.h"
#include "support/OtherClipboardClients.h"
#include "support/StallWatch.h"

#include "platform/BackgroundPool.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// Noise does not compress: PNG coding of a 4096 × 4096 image takes the better part of a second
// and more, while its PNG (about 48 MiB) still passes the image offer check.
QImage noise(int side) { return noiseImage({side, side}, QImage::Format_RGB32, 11); }

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

}  // namespace

using CompanionLargeImageTest = CompanionTest;

TEST_F(CompanionLargeImageTest, EncodingALargeClipboardImageLeavesTheGuiResponsive) {
    pair();
    const QString file = scratch_.filePath("noise.png");
    ASSERT_TRUE(noise(4096).save(file, "PNG"));
    const auto owner = OtherClipboardOwner::xclip(file, "image/png");
    ASSERT_TRUE(owner->owns());
    StallWatch watch;
    model_->sendClipboard();
    // A second push while the first is encoded does nothing.
    model_->sendClipboard();
    ASSERT_TRUE(waitForStatus("正在发送图片剪贴板…", 60s));
    std::cout << "[ figure ] longest GUI stall until the encoded image goes out: " << watch.report() << '\n';
    // Encoding it on the GUI thread kept that from its events for about 2 s.
    EXPECT_FALSE(watch.froze()) << watch.report();
    EXPECT_EQ(toasts().title(), "推送剪贴板图片");
    EXPECT_EQ(leftovers("tavrel-clipboard-").size(), 1);
    EXPECT_EQ(statuses_.filter("无法发送图片剪贴板").size(), 0) << statuses_.join('\n').toStdString();
    model_->stop();
    EXPECT_TRUE(noLeftovers("tavrel-clipboard-"));
}

TEST_F(CompanionLargeImageTest, ClipboardImageEncodedAfterStopOnlyRemovesItsFolder) {
    pair();
    const QString file = scratch_.filePath("noise.png");
    ASSERT_TRUE(noise(1024).save(file, "PNG"));
    const auto owner = OtherClipboardOwner::xclip(file, "image/png");
    ASSERT_TRUE(owner->owns());
    model_->sendClipboard();
    model_->stop();
    toasts().show("marker", "marker");
    // The folder exists once the encoding is done; the controller's turn then removes it.
    ASSERT_TRUE(backgroundPool().waitForDone(30000));
    EXPECT_TRUE(noLeftovers("tavrel-clipboard-"));
    EXPECT_EQ(toasts().title(), "marker");
    EXPECT_FALSE(model_->sendingFile());
    EXPECT_EQ(statuses_.filter("图片剪贴板").size(), 0) << statuses_.join('\n').toStdString();
    // A push in the next period is not held back by the dropped one.
    pair();
    clipboard()->setImage(noise(64));
    model_->sendClipboard();
    EXPECT_TRUE(waitForStatus("正在发送图片剪贴板…"));
}

TEST_F(CompanionLargeImageTest, DecodingALargePhoneImageLeavesTheGuiResponsive) {
    pair();
    const QImage image = noise(4096);
    const QString file = scratch_.filePath("noise.png");
    ASSERT_TRUE(image.save(file, "PNG"));
    StallWatch watch;
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "noise.png"},
                                             {"purpose", "clipboard-image"}, {"path", file}, {"timeout", 120}},
                                            120);
    const bool froze = watch.froze();
    const std::string stall = watch.report();
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    EXPECT_EQ(sent.value("answer").toObject().value("header").toObject().value("type"), "file.result");
    std::cout << "[ figure ] longest GUI stall over the transfer and the decoding: " << stall << '\n';
    // Decoding it on the GUI thread kept that from its events for about 0.6 s.
    EXPECT_FALSE(froze) << stall;
    EXPECT_EQ(toasts().title(), "手机截图已就绪");
    EXPECT_EQ(clipboard()->image().convertToFormat(QImage::Format_RGB32), image);
}
