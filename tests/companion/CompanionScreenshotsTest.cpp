/*
 * Runs screenshots in both directions between the model and a simulated phone. One way, the model
 * sends a request, the phone returns a file that carries the request's id, and the image goes to
 * the clipboard and is pasted. The other way, the computer captures its screen and offers the file
 * to the phone. The tests drive the phone's side through phone_, then check frames, statuses,
 * toasts, the paste count and leftover temporary folders. Short time-outs, a disk step that hangs
 * and a gated capture fix the order of events. A test that wants its own time-outs or capture
 * makes its model before it pairs.
 */
#include "CompanionFixture.h"

#include "link/LumoError.h"
#include "platform/AtomicFile.h"
#include "support/DiskSeam.h"
#include "support/SettleBackground.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QPromise>
#include <QScreen>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The one green pixel off centre makes a mirrored or shifted copy compare unequal, which a plain
// fill would not.
QImage phoneScreen() {
    QImage image(36, 64, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    image.setPixel(1, 2, qRgb(0, 255, 0));
    return image;
}

// Gives an empty string when the header has no type, so a comparison with a real type then fails
// instead of crashing.
QString typeOf(const QJsonObject& answer) { return FakePhone::headerOf(answer).value("type").toString(); }

// A capture that finishes only when the test opens the gate, with a real private folder.
QCoro::Task<LumoCapturedScreenshot> gatedCapture(QFuture<void> gate, bool* made) {
    // Nothing exists on disk before the gate opens. Both parameters live in the coroutine's frame,
    // so the lambda that started it may be gone by now, but the flag that made points to must
    // still be there.
    co_await gate;
    *made = true;
    PrivateTempDir directory = PrivateTempDir::create(QStringLiteral("tavrel-screen-"));
    const QString file = directory.filePath(QStringLiteral("screenshot.png"));
    writeFileAtomically(file, png(phoneScreen()));
    // The folder goes along with the result, so its removal is up to whoever awaits the capture.
    co_return LumoCapturedScreenshot{file, directory.release()};
}

// The co_return after the throw makes this a coroutine, so the error is stored in the task and
// reaches the caller at its co_await, not at the call itself.
QCoro::Task<LumoCapturedScreenshot> failingCapture() {
    throw LumoError::message(QStringLiteral("屏幕不可用"));
    co_return {};
}

}  // namespace

// Adds the two steps that several tests share: answering a request with an image, and pairing with
// a model made to order.
class CompanionScreenshotsTest : public CompanionTest {
protected:
    // Answers the outstanding request with the PNG of phoneScreen(). The returned object holds the
    // request's id as the phone saw it, and the frame with which the computer answered the file.
    QJsonObject answerWithImage() {
        return phone_.command({{"cmd", "answerScreenRequest"}, {"conn", "phone"},
                               {"payloadBase64", QString::fromLatin1(png(phoneScreen()).toBase64())}});
    }

    // The time-outs and the desktop hooks are given to the model when it is made, so that comes
    // before pairing. Tests content with the fixture's own model call pair() alone.
    void connectedWith(CompanionTimeouts timeouts, CompanionDesktop desktop = {}) {
        makeModel(timeouts, std::move(desktop));
        pair();
    }
};

TEST_F(CompanionScreenshotsTest, PhoneScreenshotIsPastedAndItsFolderRemoved) {
    pair();
    model_->requestScreenshotAndPasteToMac();
    // Checked without waiting: the flag, the status and the toast are set before the call returns.
    EXPECT_TRUE(model_->requestingScreenshot());
    EXPECT_EQ(model_->status(), "正在请求手机截图…");
    EXPECT_EQ(toasts().title(), "手机截图并粘贴");
    // A second press while the request runs does nothing.
    toasts().show("marker", "marker");
    // Both ways in are tried, the direct call and the shortcut. A new request would put its own
    // title over the marker.
    model_->requestScreenshotAndPasteToMac();
    model_->handleGlobalShortcut(GlobalShortcutAction::capturePaste);
    EXPECT_EQ(toasts().title(), "marker");

    const QJsonObject answer = answerWithImage();
    ASSERT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_EQ(answer.value("requestId").toString().size(), 36);
    EXPECT_EQ(answer.value("answer").toObject().value("header").toObject().value("type"), "file.result");
    // QImage's comparison takes images of different formats as unequal, so the clipboard's image
    // is converted to the format of phoneScreen() first.
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), phoneScreen());
    EXPECT_EQ(pastes_, 1);
    EXPECT_EQ(toasts().title(), "手机截图已粘贴");
    EXPECT_TRUE(waitForStatus("远程截图已复制到剪贴板"));
    EXPECT_FALSE(model_->requestingScreenshot());
    EXPECT_TRUE(noLeftovers("tavrel-received-"));
    // The log names the same id that the phone read from the request.
    EXPECT_TRUE(logs_.contains("请求手机截图，标识：" + answer.value("requestId").toString()));
    // Exactly one request went out: the phone's next frame is the marker's acknowledgement.
    const QJsonObject marker = phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "m"}});
    EXPECT_TRUE(marker.value("ok").toBool()) << QJsonDocument(marker).toJson().toStdString();
}

TEST_F(CompanionScreenshotsTest, PhoneErrorEndsTheRequestAndDisarmsThePaste) {
    pair();
    model_->requestScreenshotAndPasteToMac();
    phone_.command({{"cmd", "answerScreenRequest"}, {"conn", "phone"}, {"error", "相机正忙"}});
    ASSERT_TRUE(waitForStatus("手机截图失败：相机正忙"));
    EXPECT_FALSE(model_->requestingScreenshot());
    // An ordinary text push after the failure still reaches the clipboard. Had the paste stayed
    // armed, this push could set it off and the count would be 1.
    phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "after"}});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "after");
    EXPECT_EQ(pastes_, 0);
}

TEST_F(CompanionScreenshotsTest, ErrorsThatMatchNoRequestAreDropped) {
    CompanionTimeouts timeouts;
    // The time-out is the expected end here, so it is short.
    timeouts.screenshotRequest = std::chrono::milliseconds(800);
    connectedWith(timeouts);
    model_->requestScreenshotAndPasteToMac();
    const QJsonObject asked = phone_.receive("phone");
    const QString id = FakePhone::headerOf(asked).value("id").toString();
    // The first error has a good body and a foreign id. The other three have the right id and a
    // bad body: too long, without the message key, and with a number as the message.
    phone_.send("phone", "screen.error", "{\"message\":\"wrong id\"}", {{"id", "OTHER"}});
    // Valid JSON that only its size rules out: 11 bytes before the padding, 1020 spaces and 4
    // bytes after it make 1035.
    phone_.send("phone", "screen.error", "{\"message\":" + QByteArray(1020, ' ') + "\"x\"}", {{"id", id}});
    phone_.send("phone", "screen.error", "{\"text\":\"no message\"}", {{"id", id}});
    phone_.send("phone", "screen.error", "{\"message\":7}", {{"id", id}});
    // Reaching the time-out is the proof for all four errors, since one that was accepted would
    // have ended the request earlier with its own status.
    ASSERT_TRUE(waitForStatus("手机截图超时"));
    EXPECT_FALSE(statuses_.contains("手机截图失败：wrong id"));
    EXPECT_FALSE(model_->requestingScreenshot());
}

TEST_F(CompanionScreenshotsTest, UnansweredRequestTimesOutAndLateImagesAreRefused) {
    CompanionTimeouts timeouts;
    timeouts.screenshotRequest = std::chrono::milliseconds(300);
    connectedWith(timeouts);
    model_->requestScreenshotAndPasteToMac();
    // The late image carries the id of the real request, so it is refused for coming late and not
    // for an unknown id.
    const QString id = FakePhone::headerOf(phone_.receive("phone")).value("id").toString();
    ASSERT_TRUE(waitForStatus("手机截图超时"));
    EXPECT_FALSE(model_->requestingScreenshot());
    const QJsonObject late = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "s.png"},
                                             {"purpose", "screenshot"}, {"requestId", id},
                                             {"payloadBase64", QString::fromLatin1(png(phoneScreen()).toBase64())}});
    const QJsonObject answer = late.value("answer").toObject();
    // The kind of refusal is left open; what matters is that the image isn't confirmed as
    // received.
    EXPECT_NE(answer.value("header").toObject().value("type"), "file.result") << QJsonDocument(late).toJson().toStdString();
    EXPECT_EQ(pastes_, 0);
    EXPECT_TRUE(noLeftovers("tavrel-received-"));
}

TEST_F(CompanionScreenshotsTest, TransferStillRunningAtTheTimeOutIsCancelled) {
    CompanionTimeouts timeouts;
    // Leaves time for the offer to be accepted before the request runs out.
    timeouts.screenshotRequest = std::chrono::milliseconds(3000);
    connectedWith(timeouts);
    model_->requestScreenshotAndPasteToMac();
    const QString id = FakePhone::headerOf(phone_.receive("phone")).value("id").toString();
    // Offers 500000 bytes and sends none of them, so the transfer is still open when the time
    // comes.
    phone_.send("phone", "file.offer",
                "{\"name\":\"s.png\",\"size\":500000,\"purpose\":\"screenshot\",\"requestId\":\"" + id.toUtf8() + "\"}",
                {{"id", "SHOT"}});
    EXPECT_EQ(typeOf(phone_.receive("phone")), "file.ready");
    // The folder for the incoming file exists once the computer says it is ready. Without this
    // check, the one at the end could pass because no folder was ever made.
    EXPECT_EQ(leftovers("tavrel-received-").size(), 1);
    EXPECT_EQ(typeOf(phone_.receive("phone", 20)), "file.cancel");
    ASSERT_TRUE(waitForStatus("手机截图超时"));
    EXPECT_TRUE(noLeftovers("tavrel-received-"));
    EXPECT_FALSE(model_->receivingFile());
}

// The request's time-out, stop() or the user's cancel that falls while the screenshot is
// synced, renamed or decoded on the pool ends the request once: its status stays the last, the
// late step neither pastes nor speaks, and nothing of the image stays in the temporary folder.
TEST_F(CompanionScreenshotsTest, ARequestEndedDuringTheImagesBackgroundStepsEndsOnce) {
    enum class Ending { timeOut, stop, cancel };
    struct Case {
        FileAccess step;
        Ending ending;
        const char* status;
    };
    // Each row gives the step at which the disk hangs, what ends the request meanwhile, and the
    // status that must remain. The first row hangs the sync, lets the request time out and expects
    // 手机截图超时.
    const Case cases[] = {
        {FileAccess::sync, Ending::timeOut, "手机截图超时"},   {FileAccess::rename, Ending::timeOut, "手机截图超时"},
        {FileAccess::decode, Ending::timeOut, "手机截图超时"}, {FileAccess::sync, Ending::stop, "尚未连接"},
        {FileAccess::rename, Ending::stop, "尚未连接"},        {FileAccess::decode, Ending::stop, "尚未连接"},
        {FileAccess::rename, Ending::cancel, "文件接收已取消"}, {FileAccess::decode, Ending::cancel, "文件接收已取消"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row);
        // Each row has a connection name of its own, phone0, phone1 and so on, so the frames read
        // below belong to that row.
        const QString conn = QStringLiteral("phone%1").arg(row++);
        CompanionTimeouts timeouts;
        // Long enough for the image to reach its step on a busy machine.
        if (c.ending == Ending::timeOut) timeouts.screenshotRequest = std::chrono::seconds(3);
        makeModel(timeouts);
        pair(conn);
        // The paste count and the clipboard outlive a row, so both are set afresh. The text still
        // being there at the end shows that the image never reached the clipboard.
        pastes_ = 0;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Set up before the request, so that the step is sure to meet it. It lasts until the end
        // of the row.
        DiskSeam disk(tempRoot_.path(), {.hangAt = c.step});
        model_->requestScreenshotAndPasteToMac();
        const QString request = FakePhone::headerOf(phone_.receive(conn)).value("id").toString();
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", conn}, {"name", "s.png"},
                                                 {"purpose", "screenshot"}, {"requestId", request}, {"id", "SHOT"},
                                                 {"payloadBase64", QString::fromLatin1(png(phoneScreen()).toBase64())},
                                                 {"then", QJsonArray()}});
        ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        // The ending must fall while the step is under way. Without this wait it could come before
        // the step had begun, and the row would test something else.
        ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
        EXPECT_FALSE(statuses_.contains("手机截图超时")) << "the image reached its step in time";

        switch (c.ending) {
        case Ending::timeOut: ASSERT_TRUE(waitForStatus("手机截图超时")); break;
        case Ending::stop: model_->stop(); break;
        case Ending::cancel: model_->cancelFile(); break;
        }
        // Stopping closes the connection without a further frame. The other two endings keep it
        // open and cancel the transfer by its own id, SHOT, not by the request's id.
        if (c.ending == Ending::stop) {
            const QJsonObject closed = phone_.waitClosed(conn);
            EXPECT_TRUE(closed.value("frames").toArray().isEmpty()) << QJsonDocument(closed).toJson().toStdString();
        } else {
            const QJsonObject cancelled = phone_.receive(conn);
            EXPECT_EQ(typeOf(cancelled), QStringLiteral("file.cancel")) << QJsonDocument(cancelled).toJson().toStdString();
            EXPECT_EQ(FakePhone::headerOf(cancelled).value("id").toString(), QStringLiteral("SHOT"));
        }
        // Checked while the step still hangs: the request ends at once and doesn't wait for the
        // disk.
        EXPECT_EQ(model_->status(), QString::fromUtf8(c.status));
        EXPECT_FALSE(model_->requestingScreenshot());
        EXPECT_FALSE(model_->receivingFile());

        disk.release();
        // Lets the released step run to its end. The checks below are about things that must not
        // happen, and would pass too early without this.
        EXPECT_TRUE(settleBackgroundWork());
        // Takes the statuses from the last time the expected one was set. A list of just that one
        // means that nothing followed; a late message would make it two.
        EXPECT_EQ(statuses_.mid(statuses_.lastIndexOf(c.status)), QStringList{c.status}) << "the late step speaks";
        EXPECT_TRUE(statuses_.filter("文件传输失败").isEmpty()) << statuses_.join('\n').toStdString();
        EXPECT_EQ(pastes_, 0);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_TRUE(noLeftovers("tavrel-received-"))
            << leftovers("tavrel-received-").join(' ').toStdString();
        // After stop() there is no connection left to push over.
        if (c.ending != Ending::stop) {
            // The phone's next frame answers this push: the late step sent nothing.
            const QJsonObject marker = phone_.command({{"cmd", "pushClipboard"}, {"conn", conn}, {"payload", "m"}});
            EXPECT_TRUE(marker.value("ok").toBool()) << QJsonDocument(marker).toJson().toStdString();
        }
        // Ends this row's model before the next row makes its own.
        model_->stop();
    }
}

// A clipboard image from the phone that comes while a screenshot request is outstanding has a
// folder of its own: the request's time-out while the image is decoded leaves it alone, and the
// image reaches the clipboard, copied without the paste that the request had armed.
TEST_F(CompanionScreenshotsTest, AClipboardImageOutlivesAScreenshotRequestThatTimesOutDuringItsDecoding) {
    CompanionTimeouts timeouts;
    // Long enough for the image to reach its decoding on a busy machine.
    timeouts.screenshotRequest = std::chrono::seconds(3);
    makeModel(timeouts);
    pair();
    const QByteArray image = png(phoneScreen());
    // Holds the image at its decoding until the request has timed out.
    DiskSeam disk(tempRoot_.path(), {.hangAt = FileAccess::decode});
    model_->requestScreenshotAndPasteToMac();
    // Takes the request off the phone's queue, so that the next frame read is about the image.
    EXPECT_EQ(typeOf(phone_.receive("phone")), QStringLiteral("screen.request"));
    // The purpose is clipboard-image and there is no requestId, so nothing ties this file to the
    // outstanding request.
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "c.png"},
                                             {"purpose", "clipboard-image"}, {"id", "CLIP"},
                                             {"payloadBase64", QString::fromLatin1(image.toBase64())},
                                             {"then", QJsonArray()}});
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
    ASSERT_TRUE(waitForStatus("手机截图超时"));
    EXPECT_FALSE(model_->requestingScreenshot());

    disk.release();
    // This is the first frame after the request, so the time-out sent no file.cancel for the
    // image.
    const QJsonObject result = phone_.receive("phone");
    EXPECT_EQ(typeOf(result), QStringLiteral("file.result")) << QJsonDocument(result).toJson().toStdString();
    EXPECT_EQ(FakePhone::payloadOf(result), QByteArray("{\"ok\":true}"));
    // The clipboard offers the very bytes that the phone sent, not a PNG encoded anew.
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->data("image/png") == image);
    EXPECT_EQ(toasts().title(), "手机截图已就绪");
    EXPECT_EQ(pastes_, 0);
    EXPECT_TRUE(statuses_.filter("文件传输失败").isEmpty()) << statuses_.join('\n').toStdString();
    EXPECT_TRUE(noLeftovers("tavrel-received-"))
        << leftovers("tavrel-received-").join(' ').toStdString();
}

TEST_F(CompanionScreenshotsTest, RequestWithoutPhoneOnlyWarns) {
    // No pair() here. The request is turned down before it starts: the flag stays false and the
    // status is still the one for no connection.
    model_->requestScreenshotAndPasteToMac();
    EXPECT_EQ(toasts().title(), "配套 App 未连接");
    EXPECT_EQ(int(toasts().type()), int(ToastType::warning));
    EXPECT_FALSE(model_->requestingScreenshot());
    EXPECT_EQ(model_->status(), "尚未连接");
}

TEST_F(CompanionScreenshotsTest, PhoneGetsAScreenCaptureOfThisComputer) {
    pair();
    const QString path = scratch_.filePath("mac.png");
    // The model has its default capture here, so this takes a real picture of the screen, and the
    // file that arrives is read back from path.
    const QJsonObject got =
        phone_.command({{"cmd", "requestScreen"}, {"conn", "phone"}, {"id", "REQ-1"}, {"path", path}}, 30);
    ASSERT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(got.value("offer").toObject().value("purpose"), "screenshot");
    // The offer repeats the id of the phone's request, which lets the phone match the file to it.
    EXPECT_EQ(got.value("offer").toObject().value("requestId"), "REQ-1");
    const QImage image(path);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The geometry is in logical pixels and the capture in physical ones: 1920x1080 at a ratio of
    // 2 gives an image of 3840x2160.
    EXPECT_EQ(image.size(), screen->geometry().size() * screen->devicePixelRatio());
    EXPECT_TRUE(waitForStatus("截图已发送到对方剪贴板"));
    EXPECT_FALSE(model_->capturingScreenshot());
    EXPECT_TRUE(noLeftovers("tavrel-screen-"));
}

TEST_F(CompanionScreenshotsTest, PhoneRequestsThatCannotBeServedGetAnError) {
    CompanionDesktop desktop;
    desktop.captureScreen = &failingCapture;
    connectedWith({}, desktop);
    const QJsonObject failed = phone_.command({{"cmd", "requestScreen"}, {"conn", "phone"}, {"id", "R-1"}});
    // The phone gets the bare reason, while the status on this computer puts 截图失败： before it.
    EXPECT_EQ(failed.value("error"), "屏幕不可用") << QJsonDocument(failed).toJson().toStdString();
    EXPECT_EQ(model_->status(), "截图失败：屏幕不可用");
    EXPECT_FALSE(model_->capturingScreenshot());

    // While a file goes out the phone is told so.
    const QString big = scratch_.filePath("big.bin");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000000, 'b'));
    file.close();
    model_->sendFile(QUrl::fromLocalFile(big));
    // The phone leaves the offer unanswered, so the outgoing transfer stays open and the computer
    // is busy for the next request.
    EXPECT_EQ(typeOf(phone_.receive("phone")), "file.offer");
    const QJsonObject busy = phone_.command({{"cmd", "requestScreen"}, {"conn", "phone"}, {"id", "R-2"}});
    // The capture hook still fails with 屏幕不可用. A different reason here shows that the request was
    // refused before a capture was tried.
    EXPECT_EQ(busy.value("error"), "Mac 正在处理其他发送任务") << QJsonDocument(busy).toJson().toStdString();
    EXPECT_EQ(model_->status(), "截图失败：Mac 正在处理其他发送任务");
    // The log keeps the id but puts <private> in place of the reason.
    EXPECT_TRUE(logs_.contains("Mac 截图失败，标识：R-2，原因：<private>"));
}

TEST_F(CompanionScreenshotsTest, MalformedScreenRequestsAreDropped) {
    pair();
    // A proper request has an id and no payload, as in the test below. A brings a payload, B a
    // transferId and C a sequence, where even 0 counts as present. D is well formed but of another
    // type.
    phone_.send("phone", "screen.request", "payload", {{"id", "A"}});
    phone_.send("phone", "screen.request", {}, {{"id", "B"}, {"transferId", "B"}});
    phone_.send("phone", "screen.request", {}, {{"id", "C"}, {"sequence", 0}});
    phone_.send("phone", "clipboard.request", {}, {{"id", "D"}});
    // The next frame from the computer answers the marker: nothing answered the requests.
    const QJsonObject marker = phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "m"}});
    EXPECT_TRUE(marker.value("ok").toBool()) << QJsonDocument(marker).toJson().toStdString();
    EXPECT_FALSE(model_->capturingScreenshot());
}

TEST_F(CompanionScreenshotsTest, CaptureFinishingAfterStopOnlyRemovesItsFolder) {
    QPromise<void> gate;
    // The promise has to be started for finish() to complete the future that the capture awaits.
    gate.start();
    bool made = false;
    CompanionDesktop desktop;
    // The future is copied into the hook, but made is only referred to, so the test must not
    // return before the capture has set it.
    desktop.captureScreen = [opened = gate.future(), &made] { return gatedCapture(opened, &made); };
    connectedWith({}, desktop);
    phone_.send("phone", "screen.request", {}, {{"id", "LATE"}});
    // The frame arrives over the connection, so the flag has to be waited for, unlike after a
    // direct call on the model.
    ASSERT_TRUE(waitFor([&] { return model_->capturingScreenshot(); }));
    EXPECT_EQ(model_->status(), "正在截取 Mac 屏幕…");
    // A second request while the capture runs is answered at once.
    const QJsonObject busy = phone_.command({{"cmd", "requestScreen"}, {"conn", "phone"}, {"id", "SECOND"}});
    EXPECT_EQ(busy.value("error"), "Mac 正在处理其他发送任务");
    // The order is the point: the model stops while the capture is held, and only then may the
    // capture finish.
    model_->stop();
    gate.finish();
    // made has to be part of the condition: before the gate opens there is no folder yet, and an
    // empty list alone would pass at once.
    ASSERT_TRUE(waitFor([&] { return made && leftovers("tavrel-screen-").isEmpty(); }));
    EXPECT_EQ(model_->status(), "尚未连接");
    EXPECT_FALSE(model_->capturingScreenshot());
    // Neither an offer nor an error for LATE went out before the connection closed. The answer to
    // SECOND was already read above.
    const QJsonObject frames = phone_.waitClosed("phone");
    EXPECT_TRUE(frames.value("frames").toArray().isEmpty()) << QJsonDocument(frames).toJson().toStdString();
}

TEST_F(CompanionScreenshotsTest, MacScreenshotGoesToThePhonesClipboard) {
    pair();
    model_->sendScreenshotToClipboard();
    EXPECT_TRUE(model_->capturingScreenshot());
    EXPECT_EQ(model_->status(), "正在截取 Mac 屏幕并发送到手机剪贴板…");
    const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}}, 30);
    ASSERT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
    // The purpose is clipboard-image, not the screenshot of an answered request, and there is no
    // requestId because the phone never asked.
    EXPECT_EQ(got.value("offer").toObject().value("purpose"), "clipboard-image");
    EXPECT_FALSE(got.value("offer").toObject().contains("requestId"));
    // Looked up in the history, since the status may have moved on by the time the phone has the
    // whole file.
    EXPECT_TRUE(statuses_.contains("正在发送截图到手机剪贴板…"));
    EXPECT_TRUE(waitForStatus("剪贴板图片已发送到对方"));
    EXPECT_FALSE(model_->capturingScreenshot());
    EXPECT_TRUE(noLeftovers("tavrel-screen-"));
}

TEST_F(CompanionScreenshotsTest, MacScreenshotThatFailsIsReported) {
    CompanionDesktop desktop;
    desktop.captureScreen = &failingCapture;
    connectedWith({}, desktop);
    model_->sendScreenshotToClipboard();
    // A capture started on this computer fails with its own wording, Mac 截图失败：, where one that the
    // phone asked for says 截图失败：.
    ASSERT_TRUE(waitForStatus("Mac 截图失败：屏幕不可用"));
    EXPECT_FALSE(model_->capturingScreenshot());
}
