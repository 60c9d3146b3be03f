/*
 * Takes one companion page through idle, pairing, connected, failing and bad-input states and
 * hands it to checkAndShoot in each. The same view lives through the whole run while the test
 * drives the controller behind it, so each picture also depends on the page following on from the
 * state before. The order matters: the connected stages need pair() first, and the test stops a
 * pairing or session before it pairs again.
 */
#include "app/CompanionView.h"

#include "PageShots.h"
#include "companion/CompanionFixture.h"
#include "link/HeldFrames.h"
#include "support/DiskSeam.h"
#include "support/OtherClipboardClients.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

using CompanionViewShots = CompanionTest;

TEST_F(CompanionViewShots, EachStateFitsTheWindow) {
    CompanionView view(model_.get());
    checkAndShoot(view, QStringLiteral("companion-idle"));

    model_->startPairing();
    // Checked without a wait: the controller is busy as soon as startPairing() returns, and the
    // picture has to be taken before the code arrives.
    ASSERT_TRUE(model_->busy());
    checkAndShoot(view, QStringLiteral("companion-busy"));
    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    checkAndShoot(view, QStringLiteral("companion-code"));
    model_->stop();

    pair();
    checkAndShoot(view, QStringLiteral("companion-connected"));
    scrollToEnd(view);
    checkAndShoot(view, QStringLiteral("companion-connected-end"));

    // Pushes held up by another program that owns the clipboard: it lists an image and never
    // gives it, or answers nothing at all.
    const struct {
        QStringList peer;
        const char* status;
        const char* name;
    } pushes[] = {
        {{"targets-only", "image/png"}, "无法发送图片剪贴板：拥有剪贴板的程序没有应答", "companion-clipboard-image-unanswered"},
        {{"silent"}, "无法读取 Mac 剪贴板：拥有剪贴板的程序没有应答", "companion-clipboard-unanswered"},
    };
    for (const auto& push : pushes) {
        const auto owner = OtherClipboardOwner::peer(QStringLiteral(TAVREL_CLIPBOARD_PEER), push.peer);
        // The peer has to own the clipboard before the push starts, or the push would read
        // whatever was there before. The owner object lasts for one turn of the loop, so each peer
        // is gone before the next one starts.
        ASSERT_TRUE(owner->owns());
        model_->sendClipboard();
        // The two status texts differ, so the second wait cannot be met by what the first push
        // left behind.
        ASSERT_TRUE(waitForStatus(QString::fromUtf8(push.status)));
        checkAndShoot(view, QString::fromLatin1(push.name));
    }
    model_->stop();

    // A phone that floods an image's hand-over: the session ends with the reason.
    pair();
    {
        DiskSeam decoding(tempRoot_.path(), {.hangAt = FileAccess::decode});
        QJsonArray flood;
        // Runs up to and including maxFrames, so it makes one frame more than the limit: a limit
        // of 4 would give T0 to T4, five frames.
        for (int i = 0; i <= int(HeldFrames::maxFrames); ++i)
            flood.append(QJsonObject{{"type", "clipboard.text"}, {"id", QStringLiteral("T%1").arg(i)}, {"payloadBase64", "eA=="}});
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::cyan);
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "i.png"},
                                                 {"purpose", "clipboard-image"},
                                                 {"payloadBase64", QString::fromLatin1(png(image).toBase64())},
                                                 {"then", flood}},
                                                60);
        ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        ASSERT_TRUE(waitForStatus(QStringLiteral("连接错误：手机发来的消息过多"), std::chrono::seconds(30)));
        checkAndShoot(view, QStringLiteral("companion-too-many-frames"));
        // Released only now: the session had to end with its reason while the decoding was still
        // held.
        decoding.release();
    }

    model_->setAddress(QStringLiteral("phone.local"));
    model_->startPairing();
    ASSERT_TRUE(waitFor([&] { return !model_->busy(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(model_->status().contains(u"失败"));
    checkAndShoot(view, QStringLiteral("companion-failure"));

    // Bad input: a status of 10,000 characters and an address of blanks and tabs.
    model_->setAddress(QStringLiteral(" \t \t"));
    // Called on the controller directly, since the page's button is disabled for an address of
    // blanks.
    model_->startPairing();
    ASSERT_TRUE(waitFor([&] { return !model_->busy(); }, std::chrono::seconds(30)));
    model_->setAddress(QString(10000, u'地') + QStringLiteral("\u200F\n"));
    checkAndShoot(view, QStringLiteral("companion-bad-input"));
}

}  // namespace
