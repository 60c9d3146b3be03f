/*
 * Exercises the exchange of clipboard contents between the desktop model and a phone played by
 * phone_, in both directions, for text and for images. A typical test pairs the two, starts an
 * operation on model_ or has the phone send something, and then checks the system clipboard, the
 * status, the toast and the copy and paste counters. Text travels as one message answered by an
 * acknowledgement with the same id, while images travel as file transfers with a temporary folder
 * on the Mac side. The status history in statuses_ grows over a test, so tests that wait for a
 * repeated status clear it or count entries. Timeouts and desktop hooks are fixed when the model
 * is made, which has to happen before pairing.
 */
#include "CompanionFixture.h"
#include "support/OtherClipboardClients.h"

#include "link/LumoError.h"
#include "link/LumoFrame.h"
#include "platform/AtomicFile.h"
#include "support/DiskSeam.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMimeData>

using namespace tavrel;
using namespace tavrel::test;

namespace {

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

// The payload goes to the phone as Base64 because a JSON string cannot hold arbitrary bytes, and
// several tests push bytes that are not valid UTF-8.
QJsonObject pushCommand(const QByteArray& payload) {
    return {{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payloadBase64", QString::fromLatin1(payload.toBase64())}};
}

// The single red pixel at (3, 5) makes the picture asymmetric, so a flipped, shifted or blank
// result does not compare equal. Comparisons first convert the received image to RGB32, since a
// decoded PNG may have another pixel format and QImage treats differing formats as unequal.
QImage testImage() {
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setPixel(3, 5, qRgb(255, 0, 0));
    return image;
}

}  // namespace

// SetUp() does not pair, so a test can look at the unconnected state. Tests that need a phone call
// pair() for the default model or connectedWith() for one with its own timeouts or desktop hooks.
class CompanionClipboardTest : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        // A known starting text lets a test prove that a refused payload left the clipboard alone.
        clipboard()->setText(QStringLiteral("before"));
    }

    // The model is made first so that the phone pairs with the one that has these timeouts and
    // hooks.
    void connectedWith(CompanionTimeouts timeouts, CompanionDesktop desktop = {}) {
        makeModel(timeouts, std::move(desktop));
        pair();
    }

    QJsonObject push(const QByteArray& payload) { return phone_.command(pushCommand(payload)); }

    void expectToast(const QString& title, ToastType type) {
        EXPECT_EQ(toasts().title(), title);
        // The enum is compared as int so that a failure prints numbers, and the title is added to
        // tell which toast had the wrong type.
        EXPECT_EQ(int(toasts().type()), int(type)) << title.toStdString();
    }
};

TEST_F(CompanionClipboardTest, PhoneTextLandsOnTheClipboardAndIsAcknowledged) {
    pair();
    struct Case {
        QByteArray payload;
        bool written;
    };
    // Lengths are given explicitly for the malformed payloads. "cut " plus e4 bd is six bytes and
    // ends inside a three-byte character. An empty payload is valid text: it is written, and
    // replaces what was there with nothing.
    const Case cases[] = {
        {QStringLiteral("你好，Tavrel 🙂").toUtf8(), true},
        {QByteArray(), true},
        {QByteArray("\xff\xfe text", 7), false},
        {QByteArray("cut \xe4\xbd", 6), false},
        {QByteArray("\xed\xa0\x80", 3), false},  // an encoded surrogate is not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.toHex().toStdString());
        // Earlier cases overwrite the clipboard. Without this reset the third case would find the
        // empty text of the second instead of "before".
        clipboard()->setText(QStringLiteral("before"));
        const QJsonObject answer = push(c.payload);
        ASSERT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
        // The outer "ok" only says that the phone's command went through; "ack" holds the model's
        // verdict. A refused text is therefore still answered, with ok set to false.
        EXPECT_EQ(answer.value("ack").toObject(), QJsonObject({{"ok", c.written}}));
        EXPECT_EQ(FakePhone::headerOf(answer).value("id"), answer.value("id"));
        if (c.written) {
            EXPECT_EQ(clipboard()->text(), QString::fromUtf8(c.payload));
            EXPECT_EQ(model_->status(), "手机剪贴板已复制到 Mac");
            expectToast("手机文字已复制", ToastType::success);
        } else {
            EXPECT_EQ(clipboard()->text(), "before");
            EXPECT_EQ(model_->status(), "接收手机剪贴板失败");
            expectToast("接收失败", ToastType::error);
        }
    }
    // Nothing was requested from the Mac, so none of the texts may trigger a paste.
    EXPECT_EQ(pastes_, 0);
}

TEST_F(CompanionClipboardTest, RequestedTextIsPastedAtOnce) {
    pair();
    // Arms one automatic paste and asks the phone for its text. The status changes within the
    // call, so it can be checked without waiting, unlike after sendClipboard(), which reads the
    // clipboard first.
    model_->requestClipboardAndPasteToMac();
    EXPECT_EQ(model_->status(), "正在请求手机剪贴板…");
    expectToast("读取手机剪贴板", ToastType::info);
    const QJsonObject answer =
        phone_.command({{"cmd", "answerClipboardRequest"}, {"conn", "phone"}, {"payload", "来自手机的文字"}});
    ASSERT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
    EXPECT_TRUE(answer.value("ack").toObject().value("ok").toBool());
    EXPECT_EQ(clipboard()->text(), "来自手机的文字");
    EXPECT_EQ(pastes_, 1);
    EXPECT_EQ(model_->status(), "手机剪贴板已复制并粘贴到 Mac");
    expectToast("手机文字已粘贴", ToastType::success);
    // The paste was used up: the next text is only copied.
    push("second");
    EXPECT_EQ(pastes_, 1);
    EXPECT_EQ(model_->status(), "手机剪贴板已复制到 Mac");
}

TEST_F(CompanionClipboardTest, PasteThatCannotBePostedLeavesTheTextOnTheClipboard) {
    CompanionDesktop desktop;
    // The hook throws in place of pasting. The text is written before the paste is tried, so it
    // stays available for pasting by hand, and the error's message ends up at the end of the
    // status.
    desktop.pasteIntoFocusedApp = [] { throw LumoError::message(QStringLiteral("不能粘贴")); };
    connectedWith({}, desktop);
    model_->requestClipboardAndPasteToMac();
    phone_.command({{"cmd", "answerClipboardRequest"}, {"conn", "phone"}, {"payload", "文字"}});
    EXPECT_EQ(clipboard()->text(), "文字");
    EXPECT_EQ(model_->status(), "剪贴板已接收，但自动粘贴失败：不能粘贴");
    expectToast("手机文字已复制到剪贴板", ToastType::warning);
}

TEST_F(CompanionClipboardTest, UnwritableTextKeepsAutomaticPasteArmed) {
    pair();
    model_->requestClipboardAndPasteToMac();
    EXPECT_EQ(FakePhone::headerOf(phone_.receive("phone")).value("type"), "clipboard.request");
    // A lone ff byte is not UTF-8, so nothing is written and the armed paste is not used up. The
    // next valid text then gets it, which is why pastes_ ends at 1.
    push(QByteArray("\xff", 1));
    EXPECT_EQ(model_->status(), "接收手机剪贴板失败");
    push("good");
    EXPECT_EQ(pastes_, 1);
    EXPECT_EQ(model_->status(), "手机剪贴板已复制并粘贴到 Mac");
}

TEST_F(CompanionClipboardTest, RequestWithoutAnswerTimesOut) {
    CompanionTimeouts timeouts;
    // Short, so that the test need not sit through the default wait.
    timeouts.clipboardRequest = std::chrono::milliseconds(300);
    connectedWith(timeouts);
    model_->requestClipboardAndPasteToMac();
    const QJsonObject asked = phone_.receive("phone");
    EXPECT_EQ(FakePhone::headerOf(asked).value("type"), "clipboard.request");
    // The request is a bare question: its type says everything and it carries no payload.
    EXPECT_TRUE(FakePhone::payloadOf(asked).isEmpty());
    ASSERT_TRUE(waitForStatus("请求手机剪贴板超时"));
    expectToast("请求超时", ToastType::error);
    // Disarmed: a late text is copied, not pasted.
    push("late");
    EXPECT_EQ(clipboard()->text(), "late");
    EXPECT_EQ(pastes_, 0);
}

// There is no pair() here. The request is turned down at once with a hint on how to connect, and
// the status never moves on to the requesting text.
TEST_F(CompanionClipboardTest, RequestWithoutPhoneWarnsAndArmsNothing) {
    model_->requestClipboardAndPasteToMac();
    expectToast("配套 App 未连接", ToastType::warning);
    EXPECT_EQ(toasts().message(), "请先通过局域网配对连接鸿蒙设备");
    EXPECT_EQ(model_->status(), "尚未连接");
}

TEST_F(CompanionClipboardTest, MacTextReachesThePhoneAndItsAnswerIsShown) {
    CompanionTimeouts timeouts;
    // Long enough for an answer on a busy machine.
    timeouts.clipboardPush = std::chrono::milliseconds(2000);
    connectedWith(timeouts);
    struct Case {
        QJsonValue ack;
        QString status;
    };
    // A boolean is the result the phone reports in its acknowledgement. Null makes it take the
    // text without acknowledging, so that case ends by the push timeout.
    const Case cases[] = {
        {true, "Mac 文字剪贴板已复制到手机"},
        {false, "手机未能写入剪贴板"},
        {QJsonValue::Null, "发送超时，未收到手机确认"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        // The sending status comes up in every case, so the history starts empty, with nothing
        // left over from the case before.
        statuses_.clear();
        clipboard()->setText(QStringLiteral("Mac 的文字"));
        model_->sendClipboard();
        ASSERT_TRUE(waitForStatus("正在发送文字剪贴板…"));
        expectToast("推送剪贴板文字", ToastType::info);
        const QJsonObject got = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}, {"ack", c.ack}});
        ASSERT_TRUE(got.value("ok").toBool()) << QJsonDocument(got).toJson().toStdString();
        EXPECT_EQ(FakePhone::payloadOf(got), QStringLiteral("Mac 的文字").toUtf8());
        EXPECT_EQ(FakePhone::headerOf(got).value("id").toString().size(), 36);
        // Text is sent whole in one message and not as a file transfer, so there is no transfer
        // id.
        EXPECT_FALSE(FakePhone::headerOf(got).contains("transferId"));
        ASSERT_TRUE(waitForStatus(c.status));
    }
}

TEST_F(CompanionClipboardTest, PushTimeOutRunsItsFullTime) {
    // A timer of two seconds or more that is not asked to be precise may end up to 5 % early,
    // on a round fraction of the monotonic clock: five seconds due at x.375 s end at x.125 s.
    CompanionTimeouts timeouts;
    timeouts.clipboardPush = std::chrono::milliseconds(5000);
    connectedWith(timeouts);
    clipboard()->setText(QStringLiteral("unanswered"));
    // Integer division cuts the second into 25 ms slots, and slot 15 covers 375 to 399 ms. For
    // example, 380 / 25 gives 15, while 400 / 25 gives 16. The timer has to be started before its
    // reference time can be read.
    const auto atFraction375ms = [] {
        QElapsedTimer now;
        now.start();
        return now.msecsSinceReference() % 1000 / 25 == 15;
    };
    // The slot comes round once a second and is narrow enough for polling to miss it, so three
    // seconds allow more than one try.
    ASSERT_TRUE(waitFor(atFraction375ms, std::chrono::seconds(3)));
    // Declared before watch, so it is destroyed after it: the connection is gone before the timer
    // that its lambda writes to.
    QElapsedTimer sincePush;
    const QObject watch;  // ends the connection with the test
    QObject::connect(model_.get(), &CompanionModel::statusChanged, &watch, [&] {
        // The clock starts inside the signal, at the moment the push is announced. Starting it at
        // sendClipboard() would add the time spent reading the clipboard and could hide a timeout
        // that ends early.
        if (model_->status() == "正在发送文字剪贴板…") sincePush.start();
    });
    model_->sendClipboard();
    ASSERT_TRUE(waitFor([&] { return sincePush.isValid(); }));
    phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}, {"ack", QJsonValue::Null}});
    ASSERT_TRUE(waitForStatus("发送超时，未收到手机确认", std::chrono::seconds(15)));
    EXPECT_GE(sincePush.elapsed(), 5000);
}

TEST_F(CompanionClipboardTest, AcknowledgementsThatMatchNothingChangeNothing) {
    CompanionTimeouts timeouts;
    // Short enough for a quick test, yet the three acknowledgements below have to arrive while the
    // push is still waiting, or they would prove nothing.
    timeouts.clipboardPush = std::chrono::milliseconds(800);
    connectedWith(timeouts);
    clipboard()->setText(QStringLiteral("push"));
    statuses_.clear();
    model_->sendClipboard();
    const QJsonObject got = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}, {"ack", QJsonValue::Null}});
    const QString id = FakePhone::headerOf(got).value("id").toString();
    // Each of the three is wrong in one way: an unknown id, then the right id with "ok" as a
    // string instead of a boolean, then the right id with a payload that is not JSON.
    phone_.send("phone", "clipboard.ack", "{\"ok\":true}", {{"id", "OTHER"}});
    phone_.send("phone", "clipboard.ack", "{\"ok\":\"yes\"}", {{"id", id}});
    phone_.send("phone", "clipboard.ack", "not json", {{"id", id}});
    ASSERT_TRUE(waitForStatus("发送超时，未收到手机确认"));
    // The exact list shows both that no stray acknowledgement changed the status and that none of
    // them stopped the timeout.
    EXPECT_EQ(statuses_, QStringList({"正在发送文字剪贴板…", "发送超时，未收到手机确认"}));
}

TEST_F(CompanionClipboardTest, EmptyAndOversizedClipboardsAreNotSent) {
    pair();
    clipboard()->clear();
    model_->sendClipboard();
    ASSERT_TRUE(waitForStatus("Mac 剪贴板没有可发送内容"));
    expectToast("剪贴板为空", ToastType::warning);

    // One byte over: the last character takes two.
    clipboard()->setText(QString(LumoFrameCodec::maxPayloadLength - 1, u'a') + QStringLiteral("é"));
    model_->sendClipboard();
    ASSERT_TRUE(waitForStatus("文字超过 1 MiB，无法发送"));
    expectToast("发送失败", ToastType::error);

    // Exactly at the limit: maxPayloadLength - 2 single bytes plus the two of "é". The text
    // refused above had maxPayloadLength characters but one byte more, so the limit counts UTF-8
    // bytes, not characters.
    clipboard()->setText(QString(LumoFrameCodec::maxPayloadLength - 2, u'a') + QStringLiteral("é"));
    model_->sendClipboard();
    ASSERT_TRUE(waitForStatus("正在发送文字剪贴板…"));
    // With no "ack" given, the phone confirms the text as written.
    const QJsonObject got = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}});
    EXPECT_EQ(FakePhone::payloadOf(got).size(), LumoFrameCodec::maxPayloadLength);
    ASSERT_TRUE(waitForStatus("Mac 文字剪贴板已复制到手机"));
}

TEST_F(CompanionClipboardTest, OneExchangeAtATime) {
    pair();
    clipboard()->setText(QStringLiteral("first"));
    model_->sendClipboard();
    // A second push or a request while the first reads the clipboard does nothing either.
    model_->sendClipboard();
    model_->requestClipboardAndPasteToMac();
    ASSERT_TRUE(waitForStatus("正在发送文字剪贴板…"));
    // Taken once the push is under way, so that the calls below can be shown to add neither a
    // status nor a toast.
    const QString toastTitle = toasts().title();
    const QStringList before = statuses_;
    model_->sendClipboard();
    model_->requestClipboardAndPasteToMac();
    model_->handleGlobalShortcut(GlobalShortcutAction::pushCurrentClipboard);
    EXPECT_EQ(statuses_, before);
    EXPECT_EQ(toasts().title(), toastTitle);
    // A text from the phone ends the push; its late acknowledgement is dropped.
    const QJsonObject got = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}, {"ack", QJsonValue::Null}});
    push("from the phone");
    EXPECT_EQ(model_->status(), "手机剪贴板已复制到 Mac");
    phone_.send("phone", "clipboard.ack", "{\"ok\":true}", {{"id", FakePhone::headerOf(got).value("id")}});
    // push() waits for its answer, and this text follows the late acknowledgement on the same
    // connection. Once it is answered, the acknowledgement has been handled too, and the checks
    // below are not made too early.
    push("marker");
    EXPECT_EQ(model_->status(), "手机剪贴板已复制到 Mac");
    EXPECT_FALSE(statuses_.contains("Mac 文字剪贴板已复制到手机"));
    // Idle again: a new push goes out.
    statuses_.clear();
    clipboard()->setText(QStringLiteral("again"));
    model_->sendClipboard();
    EXPECT_TRUE(waitForStatus("正在发送文字剪贴板…"));
}

TEST_F(CompanionClipboardTest, ClipboardImageIsPushedAsAFileAndItsFolderRemoved) {
    pair();
    // The clipboard takes ownership in setMimeData(), so the test must not delete it. It offers
    // both an image and a text, and the image is what gets sent.
    auto* data = new QMimeData;
    data->setImageData(testImage());
    data->setText(QStringLiteral("text beside the image"));
    clipboard()->setMimeData(data);
    model_->sendClipboard();
    EXPECT_TRUE(waitForStatus("正在发送图片剪贴板…"));
    expectToast("推送剪贴板图片", ToastType::info);
    // The PNG lies in a temporary folder of its own, which has to last until the phone has
    // received the file.
    EXPECT_EQ(leftovers("tavrel-clipboard-").size(), 1);
    const QString path = scratch_.filePath("received.png");
    const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", path}});
    ASSERT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(got.value("offer").toObject().value("purpose"), "clipboard-image");
    EXPECT_EQ(got.value("offer").toObject().value("name"), "clipboard.png");
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), testImage());
    // The clean-up follows the end of the transfer, which the Mac may notice a little after the
    // phone has its file, hence the wait.
    EXPECT_TRUE(waitFor([&] { return leftovers("tavrel-clipboard-").isEmpty() && !model_->sendingFile(); }));
}

// From sendClipboard() until the image's transfer starts, while its PNG is encoded, the
// outgoing side is taken as it is once the transfer runs: what would start another outgoing
// transfer meanwhile does nothing or is turned away, and the image then goes out as usual.
TEST_F(CompanionClipboardTest, AClipboardImageBeingEncodedHoldsTheOutgoingSide) {
    pair();
    const QString other = scratch_.filePath("other.bin");
    writeFileAtomically(other, "another file");
    // The two steps are separate because one case needs its file panel open before the push. The
    // lambdas capture by reference and run within this test only.
    struct Case {
        const char* name;
        std::function<void()> before;     // ahead of the push
        std::function<void()> meanwhile;  // while the image is encoded, with its checks
    };
    const Case cases[] = {
        {"a dropped file", [] {},
         [&] {
             model_->sendFile(QUrl::fromLocalFile(other));
             EXPECT_FALSE(model_->sendingFile());
         }},
        {"the open panel", [] {},
         [&] {
             model_->chooseFile();
             EXPECT_TRUE(dialogs_->opens.empty());
             EXPECT_FALSE(model_->choosingFile());
         }},
        {"a file chosen in a panel opened before", [&] { model_->chooseFile(); },
         [&] {
             ASSERT_EQ(dialogs_->opens.size(), 1u);
             // Calling the stored callback plays the user picking a file. The panel was opened
             // while the outgoing side was free, so the check has to be made again when the choice
             // arrives.
             dialogs_->opens.front()(other);
             EXPECT_EQ(model_->status(), "无法发送文件：已有文件正在发送");
         }},
        {"the phone's screenshot request", [] {},
         [&] {
             // This request comes from the other side, so being turned away has to reach the phone
             // as an error as well as show in the Mac's status.
             const QJsonObject busy = phone_.command({{"cmd", "requestScreen"}, {"conn", "phone"}, {"id", "R"}});
             EXPECT_EQ(busy.value("error"), "Mac 正在处理其他发送任务") << QJsonDocument(busy).toJson().toStdString();
             EXPECT_EQ(model_->status(), "截图失败：Mac 正在处理其他发送任务");
         }},
        {"a screenshot for the phone's clipboard", [] {},
         [&] {
             model_->sendScreenshotToClipboard();
             EXPECT_FALSE(model_->capturingScreenshot());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel case expects exactly one open dialog, so this must come before c.before()
        // runs.
        dialogs_->opens.clear();
        statuses_.clear();
        // Holds the encoding at its start until release(), which turns a brief moment into one the
        // test can act in. It must be in place before the push.
        DiskSeam encoding(tempRoot_.path(), {.hangAt = FileAccess::encode});
        c.before();
        clipboard()->setImage(testImage());
        model_->sendClipboard();
        // Going on without this wait could run the competing action before the encoding has begun.
        ASSERT_TRUE(waitFor([&] { return encoding.hanging(); }));
        c.meanwhile();
        encoding.release();
        const QString path = scratch_.filePath("received.png");
        const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", path}});
        ASSERT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
        EXPECT_EQ(got.value("offer").toObject().value("name"), "clipboard.png");
        EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), testImage());
        ASSERT_TRUE(waitForStatus("剪贴板图片已发送到对方"));
        // The competing action must not have made the image itself fail on the way.
        EXPECT_TRUE(statuses_.filter("无法发送图片剪贴板").isEmpty()) << statuses_.join('\n').toStdString();
        expectToast("推送剪贴板图片", ToastType::info);
        // The next case needs the outgoing side free and no folder left, so the loop goes on only
        // when the transfer has fully ended.
        EXPECT_TRUE(waitFor([&] { return leftovers("tavrel-clipboard-").isEmpty() && !model_->sendingFile(); }));
    }
}

// Taken from another program to its end, and refused: that program keeps its clipboard.
TEST_F(CompanionClipboardTest, ClipboardImageTooLargeForAnImageOfferIsNotSent) {
    pair();
    // Noise does not compress: as PNG it is larger than the raw pixels, the limit itself.
    const QString file = scratch_.filePath("huge.png");
    // At four bytes a pixel, 4096 x 4200 makes 68,812,800 bytes, above the 67,108,864 of 64 MiB. A
    // picture that compressed well would slip under the limit as a PNG.
    ASSERT_TRUE(noiseImage({4096, 4200}, QImage::Format_ARGB32, 7).save(file, "PNG"));
    // A separate process owns the clipboard, so the model has to fetch the data from it rather
    // than find it within the application.
    const auto owner = OtherClipboardOwner::xclip(file, "image/png");
    ASSERT_TRUE(owner->owns());
    model_->sendClipboard();
    // Tens of megabytes have to cross from the other process before the refusal, so the wait is
    // long.
    EXPECT_TRUE(waitForStatus("无法发送图片剪贴板：剪贴板内容超过 64 MiB 上限", std::chrono::seconds(30)));
    expectToast("发送失败", ToastType::error);
    EXPECT_EQ(toasts().message(), "剪贴板内容超过 64 MiB 上限");
    EXPECT_FALSE(model_->sendingFile());
    EXPECT_TRUE(noLeftovers("tavrel-clipboard-"));
    EXPECT_TRUE(owner->running());
    // Still running is not enough: the owner must also hand out the whole image again after the
    // refused read.
    EXPECT_EQ(fetchClipboard("image/png").bytes.size(), QFileInfo(file).size());
}

TEST_F(CompanionClipboardTest, PhoneImageLandsOnTheClipboard) {
    pair();
    // The "clipboard-image" purpose sends the file to the clipboard. The transfer is answered with
    // file.result, and without a request for it nothing is pasted.
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "photo.png"},
                                             {"purpose", "clipboard-image"},
                                             {"payloadBase64", QString::fromLatin1(png(testImage()).toBase64())}});
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    EXPECT_EQ(sent.value("answer").toObject().value("header").toObject().value("type"), "file.result");
    EXPECT_EQ(clipboard()->image().convertToFormat(QImage::Format_RGB32), testImage());
    expectToast("手机截图已就绪", ToastType::success);
    EXPECT_EQ(pastes_, 0);
    // The image is on the clipboard: its folder has done its work and is gone at once.
    EXPECT_TRUE(noLeftovers("tavrel-received-")) << leftovers("tavrel-received-").join(' ').toStdString();
}

TEST_F(CompanionClipboardTest, ImageOfferThatIsNoImageIsCancelled) {
    pair();
    // The name ends in .png but the bytes are plain text. The contents decide, so the offer is
    // cancelled and the clipboard keeps its text.
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "x.png"},
                                             {"purpose", "clipboard-image"}, {"payload", "not an image at all"}});
    EXPECT_EQ(sent.value("answer").toObject().value("header").toObject().value("type"), "file.cancel");
    EXPECT_TRUE(waitForStatus("文件传输失败：剪贴板图片无效或请求已过期"));
    EXPECT_EQ(clipboard()->text(), "before");
    // The folder is checked after stopping the model, unlike after a successful image, where it
    // must be gone at once.
    model_->stop();
    EXPECT_TRUE(noLeftovers("tavrel-received-"));
}

TEST_F(CompanionClipboardTest, GlobalActionsReachTheirOperations) {
    pair();
    clipboard()->setText(QStringLiteral("selected"));
    // This action first copies the selection from the focused application, counted in copies_, and
    // then sends the clipboard.
    model_->handleGlobalShortcut(GlobalShortcutAction::pushClipboard);
    EXPECT_EQ(copies_, 1);
    const QJsonObject got = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}});
    EXPECT_EQ(FakePhone::payloadOf(got), "selected");
    ASSERT_TRUE(waitForStatus("Mac 文字剪贴板已复制到手机"));

    model_->handleGlobalShortcut(GlobalShortcutAction::pushCurrentClipboard);
    phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}});
    // The first push left the same status in the history, so only a second entry proves that this
    // one was confirmed.
    ASSERT_TRUE(waitFor([&] { return statuses_.count("Mac 文字剪贴板已复制到手机") == 2; }));

    model_->handleGlobalShortcut(GlobalShortcutAction::remotePaste);
    EXPECT_EQ(model_->status(), "正在请求手机剪贴板…");
    phone_.command({{"cmd", "answerClipboardRequest"}, {"conn", "phone"}, {"payload", "x"}});
    EXPECT_EQ(pastes_, 1);

    model_->handleGlobalShortcut(GlobalShortcutAction::capturePaste);
    // The phone is not made to answer, so the test ends with the screenshot still requested.
    EXPECT_TRUE(model_->requestingScreenshot());
    expectToast("手机截图并粘贴", ToastType::info);
}

TEST_F(CompanionClipboardTest, CopyFailureIsReportedAndNothingIsSent) {
    CompanionDesktop desktop;
    // The copy hook throws, which ends the action before the clipboard is sent, and the error's
    // message becomes the end of the status.
    desktop.copyFromFocusedApp = [] { throw LumoError::message(QStringLiteral("不能复制")); };
    connectedWith({}, desktop);
    model_->handleGlobalShortcut(GlobalShortcutAction::pushClipboard);
    EXPECT_EQ(model_->status(), "无法复制 Mac 当前选中文本：不能复制");
    // After the failed copy the model still accepts a text from the phone, and its status moves on
    // from the error.
    push("marker");
    EXPECT_EQ(model_->status(), "手机剪贴板已复制到 Mac");
}
