/*
 * Runs the controller through the life of a pairing: idle, preparing, code on screen, connected,
 * and back through expiry, failure, disconnect or stop. The phone's side learns the port,
 * certificate and token by decoding the shown image, so a test passes only if the code itself
 * carries what a phone needs. Preparation ends asynchronously, so tests check at once what a call
 * must change before it returns, and wait for the rest. Where something must not happen, they
 * first let the background work finish or the time run out, then look at the state again.
 */
#include "CompanionFixture.h"

#include "companion/LocalIPv4.h"
#include "link/LumoPairing.h"
#include "platform/BackgroundPool.h"
#include "support/Gate.h"
#include "support/StallWatch.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <atomic>
#include <memory>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Lets the background pool finish and the results it posted run on this thread.
void drainBackground() {
    // The order matters: once the pool is idle, the results of its jobs are already queued for
    // this thread, and the rounds below deliver them along with events their handlers post in
    // turn.
    EXPECT_TRUE(waitFor([] { return backgroundPool().activeThreadCount() == 0; }, std::chrono::seconds(30)));
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

// Holds every pairing thread's teardown, before its sessions close, until released (or for
// at most five seconds).
class HeldTeardown {
public:
    // The hook holds copies of the shared flag and the gate instead of this object, so a pairing
    // thread still inside it when the object is destroyed does not reach into freed memory.
    HeldTeardown() {
        LumoPairingServer::setTeardownHook([entered = entered_, released = released_] {
            *entered = true;
            // The limit is below the ten seconds that TearDown grants the retired threads, so a
            // gate left closed delays the join but does not make it fail.
            released.pass(std::chrono::seconds(5));
        });
    }
    // Runs at the end of the test body, before TearDown joins the threads. Removing the hook keeps
    // later tests from being held by it.
    ~HeldTeardown() {
        release();
        LumoPairingServer::setTeardownHook({});
    }
    bool entered() const { return *entered_; }
    void release() { released_.open(); }

private:
    std::shared_ptr<std::atomic<bool>> entered_ = std::make_shared<std::atomic<bool>>(false);
    Gate released_;
};

}  // namespace

TEST_F(CompanionTest, NewControllerIsIdleWithTheMachinesAddress) {
    CompanionModel fresh(dialogs_);
    EXPECT_EQ(fresh.address(), localIPv4().value_or(QString()));
    EXPECT_EQ(fresh.status(), "尚未连接");
    EXPECT_TRUE(fresh.pairingCode().isNull());
    // The names must match the model's properties exactly: property() answers an unknown name with
    // an invalid QVariant, which toBool() also turns into false.
    for (const char* flag : {"connected", "busy", "sendingFile", "choosingFile", "receivingFile",
                             "requestingScreenshot", "capturingScreenshot"})
        EXPECT_FALSE(fresh.property(flag).toBool()) << flag;
}

TEST_F(CompanionTest, PairsFromStartToConnectedThroughTheCodeOnScreen) {
    // Both spies are attached before the start, so that the very first change is counted.
    QSignalSpy busy(model_.get(), &CompanionModel::busyChanged);
    QSignalSpy code(model_.get(), &CompanionModel::pairingCodeChanged);
    model_->startPairing();
    // No event has run since the start, so busy and its status must be set inside startPairing()
    // itself.
    EXPECT_TRUE(model_->busy());
    EXPECT_EQ(model_->status(), "正在准备配对…");
    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(model_->busy());
    EXPECT_EQ(model_->status(), "请使用鸿蒙 App 扫描二维码，配对码 2 分钟内有效");
    // One change to busy at the start and one back when the code is ready.
    EXPECT_EQ(busy.count(), 2);

    const DecodedPairingCode decoded = decodePairingCode(model_->pairingCode(), scratch_.path());
    // Compact, in this key order, and nothing else.
    const QJsonObject& json = decoded.json;
    EXPECT_TRUE(decoded.text.startsWith("{\"host\":\"127.0.0.1\",\"port\":")) << decoded.text.left(80).toStdString();
    EXPECT_LT(decoded.text.indexOf("\"port\":"), decoded.text.indexOf("\"certificate\":"));
    EXPECT_LT(decoded.text.indexOf("\"certificate\":"), decoded.text.indexOf("\"token\":"));
    // QJsonObject keeps its keys sorted, so writing it again puts the certificate first and the
    // bytes differ; equal lengths still show that the code has no extra whitespace.
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact).size(), decoded.text.size());
    EXPECT_EQ(json.keys().size(), 4);
    EXPECT_GT(json.value("port").toInt(), 0);
    EXPECT_TRUE(json.value("certificate").toString().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(json.value("token").toString().size(), LumoPairingGate::tokenLength);

    // The phone trusts exactly the certificate of the code and sends exactly its token.
    ASSERT_TRUE(connectPhone("phone", decoded).value("ok").toBool());
    ASSERT_TRUE(phone_.pair("phone", json.value("token").toString()).contains("frame"));
    ASSERT_TRUE(waitFor([&] { return model_->connected(); }));
    EXPECT_TRUE(model_->pairingCode().isNull());
    // Once when the code appeared and once when pairing took it down.
    EXPECT_EQ(code.count(), 2);
    EXPECT_EQ(model_->status(), "已连接鸿蒙设备");
    EXPECT_FALSE(model_->busy());
}

// Checks the scale by arithmetic: version 1 gives 21 + 8 = 29 pixels and a remainder of 0, while
// two pixels per module would give 58, and (58 - 29) % 4 is 1.
TEST_F(CompanionTest, CodeIsOnePixelPerModuleWithQuietZone) {
    const DecodedPairingCode decoded = showCode();
    const QImage& image = model_->pairingCode();
    EXPECT_EQ(image.width(), image.height());
    // Versions 1 to 40 are 21 + 4 (v - 1) modules wide, plus four white modules each side.
    EXPECT_EQ((image.width() - 8 - 21) % 4, 0) << image.width();
    // Looks at the outermost and innermost line of each margin, along rows and columns. In a
    // 29-pixel image these are 0, 3, 25 and 28, with the modules between at 4 to 24.
    for (int i = 0; i < image.width(); ++i) {
        for (int edge : {0, 3, image.width() - 4, image.width() - 1}) {
            EXPECT_EQ(qGray(image.pixel(i, edge)), 255);
            EXPECT_EQ(qGray(image.pixel(edge, i)), 255);
        }
    }
    // The finder pattern's corner module sits right inside the quiet zone.
    EXPECT_EQ(qGray(image.pixel(4, 4)), 0);
    EXPECT_FALSE(decoded.json.isEmpty());
}

TEST_F(CompanionTest, AddressIsTrimmedForThePairingButKeptInTheField) {
    // The spaces and newline must survive in address(), so trimming belongs on the way into the
    // pairing, not in the setter.
    model_->setAddress(QStringLiteral("  127.0.0.1 \n"));
    const DecodedPairingCode decoded = showCode();
    EXPECT_EQ(decoded.json.value("host").toString(), "127.0.0.1");
    EXPECT_EQ(model_->address(), "  127.0.0.1 \n");
    ASSERT_TRUE(connectPhone("phone", decoded).value("ok").toBool());
    ASSERT_TRUE(phone_.pair("phone", decoded.json.value("token").toString()).contains("frame"));
    EXPECT_TRUE(waitFor([&] { return model_->connected(); }));
}

TEST_F(CompanionTest, StartPairingWhilePreparingIsIgnored) {
    model_->startPairing();
    const QStringList before = statuses_;
    model_->startPairing();
    EXPECT_EQ(statuses_, before);
    EXPECT_EQ(model_->status(), "正在准备配对…");
    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    // Gives a second preparation, had one been started, the time to report, so that the full list
    // below would show its statuses.
    drainBackground();
    EXPECT_EQ(statuses_, QStringList({"正在准备配对…", "请使用鸿蒙 App 扫描二维码，配对码 2 分钟内有效"}));
}

// The second address is tried on the same model, so a failed preparation must also leave it able
// to start again.
TEST_F(CompanionTest, PreparationFailuresEndIdleWithTheirText) {
    for (const char* address : {"", "phone.local"}) {
        SCOPED_TRACE(address);
        model_->setAddress(QString::fromUtf8(address));
        model_->startPairing();
        ASSERT_TRUE(waitFor([&] { return !model_->busy(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(model_->status().startsWith("准备配对失败：")) << model_->status().toStdString();
        // The prefix alone is not enough; a reason has to follow it.
        EXPECT_GT(model_->status().size(), QStringLiteral("准备配对失败：").size());
        EXPECT_FALSE(model_->connected());
        EXPECT_TRUE(model_->pairingCode().isNull());
    }
}

TEST_F(CompanionTest, StopWhilePreparingDropsTheResult) {
    model_->startPairing();
    // Stops before any event has run, so the preparation's result can only arrive after the stop,
    // during the drain below.
    model_->stop();
    EXPECT_EQ(model_->status(), "尚未连接");
    drainBackground();
    EXPECT_EQ(model_->status(), "尚未连接");
    EXPECT_TRUE(model_->pairingCode().isNull());
    EXPECT_FALSE(model_->busy());
}

TEST_F(CompanionTest, WrongTokenAndEarlyCloseLeaveTheCodeOnScreen) {
    const DecodedPairingCode decoded = showCode();
    ASSERT_TRUE(connectPhone("wrong", decoded).value("ok").toBool());
    EXPECT_TRUE(phone_.pair("wrong", QString(43, u'A')).value("closed").toBool());
    ASSERT_TRUE(connectPhone("early", decoded).value("ok").toBool());
    phone_.close("early");
    // The right token still pairs on a later connection; the unpaired ones changed nothing.
    ASSERT_TRUE(connectPhone("phone", decoded).value("ok").toBool());
    EXPECT_FALSE(model_->pairingCode().isNull());
    EXPECT_EQ(model_->status(), "请使用鸿蒙 App 扫描二维码，配对码 2 分钟内有效");
    ASSERT_TRUE(phone_.pair("phone", decoded.json.value("token").toString()).contains("frame"));
    EXPECT_TRUE(waitFor([&] { return model_->connected(); }));
    EXPECT_EQ(model_->status(), "已连接鸿蒙设备");
}

TEST_F(CompanionTest, CodeExpiresWhenNoPhonePairs) {
    CompanionTimeouts timeouts;
    timeouts.pairingCode = std::chrono::milliseconds(300);
    // The timeouts are given at construction, so the fixture's model is replaced.
    makeModel(timeouts);
    const DecodedPairingCode decoded = showCode();
    // Searches the recorded statuses, so it also succeeds if the 300 ms ran out while showCode()
    // was still decoding the image.
    ASSERT_TRUE(waitForStatus("配对码已过期，请重新生成"));
    EXPECT_TRUE(model_->pairingCode().isNull());
    EXPECT_FALSE(model_->busy());
    // The listener is gone with the code.
    EXPECT_TRUE(waitFor([&] { return !connectPhone("late", decoded).value("ok").toBool(); }));
}

TEST_F(CompanionTest, PairingCancelsTheExpiry) {
    // Long enough for a pairing on a busy machine, short enough to wait out.
    const auto lifetime = std::chrono::milliseconds(6000);
    CompanionTimeouts timeouts;
    timeouts.pairingCode = lifetime;
    makeModel(timeouts);
    QElapsedTimer sinceCode;
    const DecodedPairingCode code = showCode();
    // Started after the code appeared, so the measured time never exceeds the code's real age and
    // the wait below ends past its lifetime. If pairing takes 800 ms, the rest is 6000 + 500 - 800
    // = 5700 ms.
    sinceCode.start();
    ASSERT_TRUE(connectPhone("phone", code).value("ok").toBool());
    ASSERT_TRUE(phone_.pair("phone", code.json.value("token").toString()).contains("frame"));
    ASSERT_TRUE(waitFor([&] { return model_->connected(); }));
    // Stays connected past the code's lifetime: an expiry that never runs can only be seen so.
    const auto rest = lifetime + std::chrono::milliseconds(500) - std::chrono::milliseconds(sinceCode.elapsed());
    EXPECT_FALSE(waitFor([&] { return !model_->connected(); }, rest));
    EXPECT_EQ(model_->status(), "已连接鸿蒙设备");
}

TEST_F(CompanionTest, PhoneDisconnectEndsTheConnection) {
    pair();
    phone_.close("phone");
    ASSERT_TRUE(waitForStatus("设备已断开，请重新配对"));
    EXPECT_FALSE(model_->connected());
    // The wait above accepts a status that has since been replaced; this one must be the last.
    EXPECT_EQ(model_->status(), "设备已断开，请重新配对");
}

TEST_F(CompanionTest, SecondConnectionEndingLeavesThePairedPhone) {
    const DecodedPairingCode decoded = showCode();
    ASSERT_TRUE(connectPhone("phone", decoded).value("ok").toBool());
    ASSERT_TRUE(phone_.pair("phone", decoded.json.value("token").toString()).contains("frame"));
    ASSERT_TRUE(waitFor([&] { return model_->connected(); }));
    ASSERT_TRUE(connectPhone("other", decoded).value("ok").toBool());
    // Even the right token is refused once a phone is paired, and the end of this connection must
    // not count as the paired phone's disconnect.
    EXPECT_TRUE(phone_.pair("other", decoded.json.value("token").toString()).value("closed").toBool());
    // The paired phone still talks to the controller.
    const QJsonObject pushed = phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "still here"}});
    EXPECT_TRUE(pushed.value("ack").toObject().value("ok").toBool()) << QJsonDocument(pushed).toJson().toStdString();
    EXPECT_TRUE(model_->connected());
}

TEST_F(CompanionTest, StopResetsEverythingAndClosesThePhone) {
    pair();
    model_->stop();
    EXPECT_EQ(model_->status(), "尚未连接");
    for (const char* flag : {"connected", "busy", "sendingFile", "choosingFile", "receivingFile",
                             "requestingScreenshot", "capturingScreenshot"})
        EXPECT_FALSE(model_->property(flag).toBool()) << flag;
    EXPECT_TRUE(model_->pairingCode().isNull());
    // The close reaches the phone later, and must not replace the idle status with the one for a
    // lost device.
    EXPECT_TRUE(phone_.waitClosed("phone").value("closed").toBool());
    EXPECT_EQ(model_->status(), "尚未连接");
    // Stopping an idle controller changes nothing.
    model_->stop();
    EXPECT_EQ(model_->status(), "尚未连接");
}

TEST_F(CompanionTest, NewPairingVoidsTheOldServer) {
    const DecodedPairingCode first = showCode();
    const DecodedPairingCode second = showCode();
    // showCode() waits for any code, so differing tokens show that the first one was not simply
    // read again.
    EXPECT_NE(first.json.value("token"), second.json.value("token"));
    // The first code's listener is closed; the second one pairs.
    EXPECT_TRUE(waitFor([&] { return !connectPhone("old", first).value("ok").toBool(); }));
    ASSERT_TRUE(connectPhone("phone", second).value("ok").toBool());
    ASSERT_TRUE(phone_.pair("phone", second.json.value("token").toString()).contains("frame"));
    EXPECT_TRUE(waitFor([&] { return model_->connected(); }));
    EXPECT_EQ(model_->status(), "已连接鸿蒙设备");
}

TEST_F(CompanionTest, StopLeavesTheTeardownToThePairingThread) {
    // Set up before pairing, so the hook is in place when the first server is torn down.
    HeldTeardown teardown;
    pair();
    {
        // Covers just the stop and the new start: if stop() waited for the held thread, this
        // thread would stall and the watch would report it.
        const StallWatch watch;
        model_->stop();
        model_->startPairing();
        EXPECT_TRUE(waitFor([&] { return teardown.entered() && !model_->pairingCode().isNull(); },
                            std::chrono::seconds(30)));
        EXPECT_FALSE(watch.froze()) << watch.report();
    }
    // The new pairing's code is up while the old server's thread is still held.
    EXPECT_FALSE(LumoPairingServer::joinRetired(QDeadlineTimer(0)));
    const DecodedPairingCode code = decodePairingCode(model_->pairingCode(), scratch_.path());
    ASSERT_TRUE(connectPhone("again", code).value("ok").toBool());
    ASSERT_TRUE(phone_.pair("again", code.json.value("token").toString()).contains("frame"));
    ASSERT_TRUE(waitFor([&] { return model_->connected(); }));

    teardown.release();
    // The hook runs before the sessions close, so the old phone sees its connection end only once
    // the gate lets the thread go on.
    EXPECT_TRUE(phone_.waitClosed("phone").value("closed").toBool());
    // A deadline of zero only asks whether the threads have ended; waitFor repeats the question.
    EXPECT_TRUE(waitFor([] { return LumoPairingServer::joinRetired(QDeadlineTimer(0)); }));
    // Nothing of the old server reached the controller.
    EXPECT_TRUE(model_->connected());
    EXPECT_EQ(model_->status(), "已连接鸿蒙设备");
}
