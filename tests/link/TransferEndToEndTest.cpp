#include "PairingServerFixture.h"
#include "TransferFiles.h"

#include "link/LumoTransferCoordinator.h"
#include "platform/PrivateTempDir.h"
#include "support/DiskSeam.h"
#include "support/StallWatch.h"

#include <QCryptographicHash>
#include <QJsonObject>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

QString digestOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A paired phone and, on this thread, the coordinator of its session, wired the way the
// companion controller wires it: frames from the pairing thread hop over to this thread,
// frames out go through the server to the session.
class TransferEndToEndTest : public PairingServerTest {
protected:
    void SetUp() override {
        server_ = makeServer(events_, offer_.gate(), 0, std::chrono::seconds(15));
        server_->onFrame = [this](QUuid, LumoFrame frame) {
            QMetaObject::invokeMethod(
                &receiver_, [this, frame = std::move(frame)]() mutable { coordinator_->receive(std::move(frame)); },
                Qt::QueuedConnection);
        };
        server_->start();
        ASSERT_TRUE(waitFor([&] { return events_.count("ready") == 1; }));
        port_ = quint16(events_.of("ready").front().text.toUInt());
        session_ = pairPhone("phone");
        coordinator_ = std::make_unique<LumoTransferCoordinator>(
            [this](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
                server_->send(std::move(frame), session_, std::move(completion));
            },
            [this](const LumoFileOffer& offer, LumoTransferCoordinator::DestinationCompletion completion) {
                completion(QUrl::fromLocalFile(dir_.filePath(offer.name)));
            });
        coordinator_->onStatus = [this](const QString& text) { statuses_ << text; };
    }

    // The server goes first: nothing may hop over to this fixture once it is torn down.
    void TearDown() override {
        server_->stop();
        server_.reset();
    }

    bool waitForStatus(const QString& text) {
        return waitFor([&] { return statuses_.contains(text); });
    }

    QObject receiver_;
    QUuid session_;
    PrivateTempDir dir_ = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
    std::unique_ptr<LumoTransferCoordinator> coordinator_;
    QStringList statuses_;
};

}  // namespace

TEST_F(TransferEndToEndTest, ComputerToPhone) {
    const QByteArray bytes = randomBytes(3 * LumoFileTransfer::chunkSize + 12345);
    const QString source = dir_.filePath("报告 final.bin");
    writeFile(source, bytes);
    coordinator_->start(QUrl::fromLocalFile(source));

    // The phone's command runs the event loop while it waits, which carries the transfer.
    const QString saved = dir_.filePath("phone-copy");
    const QJsonObject answer = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", saved}}, 20);
    ASSERT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    EXPECT_EQ(answer.value("offer").toObject(), (QJsonObject{{"name", "报告 final.bin"}, {"size", bytes.size()}}));
    EXPECT_EQ(answer.value("sha256").toString(), digestOf(bytes)) << "the phone's own digest of what it got";
    EXPECT_EQ(answer.value("finish").toObject().value("sha256").toString(), digestOf(bytes));
    EXPECT_EQ(answer.value("finish").toObject().value("size").toInteger(), bytes.size());
    EXPECT_TRUE(answer.value("matched").toBool()) << "size and digest of the finish record match what the phone got";
    EXPECT_EQ(readFile(saved), bytes);

    ASSERT_TRUE(waitForStatus("文件已发送并由对方保存")) << statuses_.join('|').toStdString();
    EXPECT_FALSE(coordinator_->sending());
}

TEST_F(TransferEndToEndTest, PhoneToComputer) {
    const QByteArray bytes = randomBytes(2 * LumoFileTransfer::chunkSize + 1, 3);
    const QString source = dir_.filePath("phone-original");
    writeFile(source, bytes);

    const QJsonObject answer =
        phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "IMG_0001.HEIC"}, {"path", source}}, 20);
    ASSERT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    const QJsonObject result = answer.value("answer").toObject();
    EXPECT_EQ(result.value("header").toObject().value("type").toString(), "file.result");
    EXPECT_EQ(result.value("payloadText").toString(), R"({"ok":true})");
    EXPECT_EQ(answer.value("sha256").toString(), digestOf(bytes));

    EXPECT_EQ(readFile(dir_.filePath("IMG_0001.HEIC")), bytes);
    EXPECT_TRUE(statuses_.contains("文件已接收并保存"));
    EXPECT_TRUE(partFiles(dir_.path()).isEmpty());
}

TEST_F(TransferEndToEndTest, AHostileNameFromThePhoneIsTurnedAway) {
    const QJsonObject answer =
        phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "../escape"}, {"payload", "x"}});
    ASSERT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    EXPECT_EQ(answer.value("answer").toObject().value("header").toObject().value("type").toString(), "file.cancel");
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("../escape")));
    EXPECT_TRUE(QDir(dir_.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A slow disk under the transfer: every read of the file sent, or every write of the file
// received, takes longer than a freeze of the window. The window's thread only hands the disk
// work over and awaits it, so it stays free for its events however long the disk takes; were
// it to wait for one step of the disk, the window would freeze.
namespace {
constexpr qint64 slowDiskFileSize = 8LL << 20;
}  // namespace

TEST_F(TransferEndToEndTest, ASlowSourceNeverStallsThisThread) {
    const QByteArray bytes = randomBytes(slowDiskFileSize, 11);
    const QString source = dir_.filePath("slow-source.bin");
    writeFile(source, bytes);
    const DiskSeam disk(dir_.path(), {.readDelay = StallWatch::freezingStep});
    const StallWatch watch;
    coordinator_->start(QUrl::fromLocalFile(source));

    const QString saved = dir_.filePath("phone-copy");
    const QJsonObject answer = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", saved}}, 120);
    ASSERT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    EXPECT_TRUE(answer.value("matched").toBool());
    ASSERT_TRUE(waitForStatus("文件已发送并由对方保存")) << statuses_.join('|').toStdString();
    EXPECT_FALSE(watch.froze()) << watch.report();
    EXPECT_GE(disk.reads(), slowDiskFileSize / LumoFileTransfer::chunkSize) << "every chunk was read slowly";
    EXPECT_EQ(readFile(saved), bytes);
}

TEST_F(TransferEndToEndTest, ASlowDestinationNeverStallsThisThread) {
    const QByteArray bytes = randomBytes(slowDiskFileSize, 12);
    const QString source = dir_.filePath("phone-original");
    writeFile(source, bytes);
    const DiskSeam disk(dir_.path(), {.writeDelay = StallWatch::freezingStep});
    const StallWatch watch;

    const QJsonObject answer = phone_.command(
        {{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "slow.bin"}, {"path", source}, {"timeout", 60}}, 120);
    ASSERT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
    EXPECT_EQ(answer.value("answer").toObject().value("payloadText").toString(), R"({"ok":true})");
    EXPECT_FALSE(watch.froze()) << watch.report();
    EXPECT_GE(disk.writes(), slowDiskFileSize / LumoFileTransfer::chunkSize) << "every chunk was written slowly";
    EXPECT_EQ(readFile(dir_.filePath("slow.bin")), bytes);
    EXPECT_TRUE(partFiles(dir_.path()).isEmpty());
}
