#include "CompanionFixture.h"
#include "support/OtherClipboardClients.h"
#include "support/DiskSeam.h"
#include "support/DueTimer.h"
#include "support/SettleBackground.h"
#include "support/StallWatch.h"

#include "link/HeldFrames.h"
#include "link/LumoFrame.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateTempDir.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QMimeData>
#include <QTimer>
#include <QtEndian>
#include <QGuiApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

QByteArray encoded(const QString& type, const QByteArray& payload, const QString& id = QStringLiteral("X")) {
    return LumoFrameCodec::encode(LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), payload));
}

// The wire form without the encoder's checks, for frames the encoder would refuse.
QByteArray unchecked(const QByteArray& header, const QByteArray& payload) {
    QByteArray prefix(8, '\0');
    qToBigEndian(quint32(header.size()), prefix.data());
    qToBigEndian(quint32(payload.size()), prefix.data() + 4);
    return prefix + header + payload;
}

QString typeOf(const QJsonObject& answer) { return FakePhone::headerOf(answer).value("type").toString(); }

// The type of the computer's last frame in the answer to "sendFile".
QString answerOf(const QJsonObject& sent) {
    return sent.value("answer").toObject().value("header").toObject().value("type").toString();
}

// The type and identifier of the frame in an answer.
QString typeAndId(const QJsonObject& answer) {
    return typeOf(answer) + u' ' + FakePhone::headerOf(answer).value("id").toString();
}

// A frame that the fake phone writes right behind a file's finish ("then" of "sendFile").
QJsonObject follower(const QString& type, const QString& id, const QByteArray& payload) {
    return {{"type", type}, {"id", id}, {"payloadBase64", QString::fromLatin1(payload.toBase64())}};
}

QByteArray finishBody(const QByteArray& bytes) {
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return QJsonDocument(QJsonObject{{"size", bytes.size()}, {"sha256", digest}}).toJson(QJsonDocument::Compact);
}

}  // namespace

class CompanionBadInputTest : public CompanionTest {
protected:
    // A hundred clipboard texts, one after another as fast as the phone gets the answers, each
    // acknowledged before the next goes.
    void pushTexts(const QString& prefix) {
        for (int i = 0; i < 100; ++i) {
            const QString text = prefix + QString::number(i);
            const QJsonObject pushed = phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", text}});
            ASSERT_TRUE(pushed.value("ack").toObject().value("ok").toBool())
                << i << QJsonDocument(pushed).toJson().toStdString();
        }
    }

    // The phone's next frame answers this push: proof that nothing else was sent before it and
    // that the link still works.
    void expectStillTalking() {
        const QJsonObject marker = phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "marker"}});
        EXPECT_TRUE(marker.value("ack").toObject().value("ok").toBool()) << QJsonDocument(marker).toJson().toStdString();
        EXPECT_TRUE(model_->connected());
    }

    // A fresh model paired on `conn`, whose next clipboard image from the phone waits at its
    // decode until `decoding` lets it go.
    std::unique_ptr<DiskSeam> pairWithDecodeHeld(const CompanionTimeouts& timeouts, const QString& conn) {
        makeModel(timeouts);
        pair(conn);
        pastes_ = 0;
        return std::make_unique<DiskSeam>(tempRoot_.path(), DiskSeam::Behaviour{.hangAt = FileAccess::decode});
    }

    // The phone sends a clipboard image and `then` behind it; returns once its decode waits.
    void sendImageHeldAtDecode(const DiskSeam& decoding, const QString& conn, const QByteArray& image,
                               const QJsonArray& then) {
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", conn}, {"name", "clip.png"},
                                                 {"purpose", "clipboard-image"}, {"id", "IMAGE"},
                                                 {"payloadBase64", QString::fromLatin1(image.toBase64())},
                                                 {"then", then}});
        ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        ASSERT_TRUE(waitFor([&] { return decoding.hanging(); }));
    }

    void expectNothingLeft() {
        model_->stop();
        EXPECT_TRUE(waitFor([&] {
            return leftovers("tavrel-received-").isEmpty() && leftovers("tavrel-clipboard-").isEmpty() &&
                   leftovers("tavrel-screen-").isEmpty() && leftovers(".tavrel-").isEmpty();
        })) << QDir(tempRoot_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        // Only the test's own copy of the pairing code.
        EXPECT_EQ(QDir(scratch_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"code.png"});
    }
};

TEST_F(CompanionBadInputTest, UnknownAndMisplacedFrameTypesAreDropped) {
    pair();
    const QString status = model_->status();
    for (const char* type : {"clipboard", "clipboard.text.extra", "Clipboard.Text", "screen.answer", "pair.request",
                             "pair.response", "file.", "file.unknown", "file.chunk", "file.result", "clipboard.request"})
        ASSERT_TRUE(phone_.send("phone", QString::fromLatin1(type), "{\"ok\":true}").value("ok").toBool());
    expectStillTalking();
    EXPECT_FALSE(statuses_.mid(statuses_.indexOf(status) + 1).contains(QStringLiteral("尚未连接")));
    expectNothingLeft();
}

TEST_F(CompanionBadInputTest, FramesBeyondTheWireLimitsEndTheConnection) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QByteArray header = "{\"version\":1,\"id\":\"X\",\"type\":\"clipboard.text\"}";
    const Case cases[] = {
        {"payload over 1 MiB", unchecked(header, QByteArray(LumoFrameCodec::maxPayloadLength + 1, 'a'))},
        {"header not JSON", unchecked("{oops", {})},
        {"version 2", unchecked("{\"version\":2,\"id\":\"X\",\"type\":\"clipboard.text\"}", "x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair();
        phone_.sendRaw("phone", c.bytes);
        ASSERT_TRUE(waitForStatus("设备已断开，请重新配对"));
        EXPECT_FALSE(model_->connected());
        EXPECT_EQ(QGuiApplication::clipboard()->text().size() > LumoFrameCodec::maxPayloadLength, false);
        phone_.close("phone");
        statuses_.clear();
    }
    expectNothingLeft();
}

TEST_F(CompanionBadInputTest, ScreenshotOffersForNoRequestAreRefusedWithoutAFolder) {
    pair();
    for (const char* requestId : {"NOPE", "", "00000000-0000-0000-0000-000000000000"}) {
        SCOPED_TRACE(requestId);
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "s.png"},
                                                 {"purpose", "screenshot"}, {"requestId", requestId},
                                                 {"payload", "png?"}});
        EXPECT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        EXPECT_NE(sent.value("answer").toObject().value("header").toObject().value("type"), "file.result");
        EXPECT_TRUE(noLeftovers("tavrel-received-"));
    }
    EXPECT_TRUE(dialogs_->saves.empty());
    expectStillTalking();
    expectNothingLeft();
}

TEST_F(CompanionBadInputTest, ScreenshotThatIsNoImageClosesTheRequestButKeepsThePasteArmed) {
    pair();
    model_->requestScreenshotAndPasteToMac();
    const QJsonObject answer =
        phone_.command({{"cmd", "answerScreenRequest"}, {"conn", "phone"}, {"payload", "definitely not a PNG"}});
    EXPECT_EQ(answer.value("answer").toObject().value("header").toObject().value("type"), "file.cancel")
        << QJsonDocument(answer).toJson().toStdString();
    EXPECT_TRUE(waitForStatus("文件传输失败：剪贴板图片无效或请求已过期"));
    EXPECT_FALSE(model_->requestingScreenshot());
    EXPECT_TRUE(noLeftovers("tavrel-received-"));
    // Armed still: the next text from the phone is pasted.
    phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "pasted"}});
    EXPECT_EQ(pastes_, 1);
    expectNothingLeft();
}

// A refused name is answered at once with "file.cancel" under the offer's identifier, with no
// transfer identifier, sequence or payload; the save dialog never opens and the link goes on.
TEST_F(CompanionBadInputTest, OffersWithHostileNamesNeverReachTheDialog) {
    pair();
    const QString names[] = {
        QStringLiteral("../evil.txt"), QStringLiteral("/etc/passwd"), QStringLiteral("a/b"),
        QStringLiteral("a\\b"), QStringLiteral(".."), QStringLiteral("."), QString(),
        QStringLiteral("tab\tname"), QStringLiteral("line\nbreak"), QStringLiteral("del\x7f"),
        QStringLiteral("next\u0085line"), QStringLiteral("zero\u200bwidth"), QStringLiteral("\ufeffbom"),
        QStringLiteral("nul") + QChar(u'\0') + QStringLiteral(".txt"),
        QString(256, u'n'), QString(86, u'中'),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", name}, {"payload", "x"}});
        const QJsonObject answer = sent.value("answer").toObject();
        const QJsonObject header = answer.value("header").toObject();
        EXPECT_EQ(header.value("type"), "file.cancel") << QJsonDocument(sent).toJson().toStdString();
        EXPECT_EQ(header.value("id"), sent.value("id"));
        EXPECT_FALSE(header.contains("transferId"));
        EXPECT_FALSE(header.contains("sequence"));
        EXPECT_EQ(answer.value("payloadBase64"), "");
    }
    EXPECT_TRUE(dialogs_->saves.empty());
    expectStillTalking();
    expectNothingLeft();
}

// Clipboard images from the phone that this program cannot take: one larger than an image
// may be is turned away at its offer, without a word on this side (the phone is told) and
// before any folder is made; a PNG that does not decode (cut short, or with a broken
// checksum) is received and then refused as no image. The clipboard keeps what it held, and
// nothing of them stays.
TEST_F(CompanionBadInputTest, ClipboardImagesThatCannotBeTakenLeaveTheClipboardAsItWas) {
    const QByteArray whole = png(noiseImage({120, 80}, QImage::Format_RGB32, 4));
    QByteArray brokenChecksum = whole;
    const qsizetype data = brokenChecksum.indexOf("IDAT") + 4;
    for (qsizetype i = data; i < data + 64; ++i) brokenChecksum[i] = char(~brokenChecksum[i]);
    struct Case {
        const char* name;
        std::optional<QByteArray> png;  // none: only the offer, announcing one byte too many
        QString status;
    };
    const Case cases[] = {
        {"over the limit", std::nullopt, QString()},
        {"cut short", whole.first(whole.size() / 2), "文件传输失败：剪贴板图片无效或请求已过期"},
        {"broken checksum", brokenChecksum, "文件传输失败：剪贴板图片无效或请求已过期"},
    };
    pair();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const QString before = model_->status();
        statuses_.clear();
        QJsonObject answer;
        if (c.png) {
            const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "photo.png"},
                                                     {"purpose", "clipboard-image"},
                                                     {"payloadBase64", QString::fromLatin1(c.png->toBase64())}});
            answer = sent.value("answer").toObject();
            EXPECT_TRUE(waitForStatus(c.status));
        } else {
            const QJsonObject offer{{"name", "photo.png"}, {"size", LumoFileTransfer::maximumImageSize + 1},
                                    {"purpose", "clipboard-image"}};
            phone_.send("phone", "file.offer", QJsonDocument(offer).toJson(QJsonDocument::Compact), {{"id", "HUGE"}});
            answer = phone_.receive("phone").value("frame").toObject();
            EXPECT_EQ(answer.value("header").toObject().value("id"), "HUGE");
            EXPECT_TRUE(statuses_.isEmpty()) << statuses_.join(' ').toStdString();
            EXPECT_EQ(model_->status(), before);
        }
        EXPECT_EQ(answer.value("header").toObject().value("type"), "file.cancel")
            << QJsonDocument(answer).toJson().toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        EXPECT_EQ(pastes_, 0);
        EXPECT_TRUE(noLeftovers("tavrel-received-"))
            << leftovers("tavrel-received-").join(' ').toStdString();
    }
    expectStillTalking();
    expectNothingLeft();
}

TEST_F(CompanionBadInputTest, FloodsKeepTheGuiResponsive) {
    pair();
    const int count = 3000;
    QByteArray flood;
    for (int i = 0; i < count; ++i) {
        flood += encoded("no.such.type", QByteArray(200, 'n'), QString::number(i));
        flood += encoded("clipboard.ack", "{\"ok\":true}", QString::number(i));
        flood += encoded("screen.error", "{\"message\":\"m\"}", QString::number(i));
    }
    flood += encoded("clipboard.text", "last word");
    const PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("flood-"));
    const QString file = folder.filePath("flood.bin");
    writeFileAtomically(file, flood);
    StallWatch watch;
    const QJsonObject sent = phone_.sendRawFile("phone", file);
    ASSERT_TRUE(sent.value("sentAll").toBool()) << QJsonDocument(sent).toJson().toStdString();
    const QJsonObject ack = phone_.receive("phone");
    EXPECT_EQ(typeOf(ack), "clipboard.ack");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "last word");
    std::cout << "[ figure ] longest GUI stall over the flood: " << watch.report() << '\n';
    EXPECT_FALSE(watch.froze()) << watch.report();
    expectStillTalking();
    expectNothingLeft();
}

TEST_F(CompanionBadInputTest, ClipboardTextFloodIsAcknowledgedInOrder) {
    pair();
    QByteArray flood;
    for (int i = 0; i < 500; ++i) flood += encoded("clipboard.text", QByteArray::number(i), QStringLiteral("T%1").arg(i));
    phone_.sendRaw("phone", flood);
    for (int i = 0; i < 500; ++i) {
        const QJsonObject ack = phone_.receive("phone");
        ASSERT_EQ(FakePhone::headerOf(ack).value("id").toString(), QStringLiteral("T%1").arg(i));
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "499");
    expectNothingLeft();
}

TEST_F(CompanionBadInputTest, LateContinuationsOfAnEarlierPeriodDoNothing) {
    CompanionTimeouts timeouts;
    timeouts.clipboardPush = std::chrono::milliseconds(300);
    timeouts.clipboardRequest = std::chrono::milliseconds(300);
    timeouts.screenshotRequest = std::chrono::milliseconds(300);
    makeModel(timeouts);
    pair();
    QGuiApplication::clipboard()->setText(QStringLiteral("pushed"));
    model_->sendClipboard();
    model_->stop();
    pair(QStringLiteral("second"));
    model_->requestScreenshotAndPasteToMac();
    model_->stop();
    pair(QStringLiteral("third"));
    statuses_.clear();
    // Every time-out of the earlier periods has passed by now; none of them spoke.
    EXPECT_FALSE(waitFor([&] { return !statuses_.isEmpty(); }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(model_->status(), "已连接鸿蒙设备");
    EXPECT_FALSE(model_->requestingScreenshot());
    expectNothingLeft();
}

// While the write of a received chunk hangs, the phone's next acknowledgement waits and the
// window goes on: a hundred clipboard texts that the phone pushes meanwhile are each taken and
// answered, and once the disk comes back the file is completed as usual. (Sent in one write,
// the hundred would be handled in one pass of the GUI thread's queued calls: a watch of that
// measures the cost of a flood, not what the disk does.)
TEST_F(CompanionBadInputTest, ClipboardFramesDuringAHangingWriteAreHandled) {
    pair();
    const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
    const QString target = destination.filePath("slow.bin");
    dialogs_->onSave = [target](ScriptedDialogs::Save& save) { save.answer(target); };
    DiskSeam disk(destination.path(), {.hangAtWrite = 0});
    const qsizetype chunk = LumoFileTransfer::chunkSize;
    QByteArray bytes(2 * chunk, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
    const QJsonObject offer{{"name", "slow.bin"}, {"size", bytes.size()}};
    const QJsonObject chunkHeader0{{"id", "SLOW"}, {"transferId", "SLOW"}, {"sequence", 0}};
    const QJsonObject chunkHeader1{{"id", "SLOW"}, {"transferId", "SLOW"}, {"sequence", 1}};

    phone_.send("phone", "file.offer", QJsonDocument(offer).toJson(QJsonDocument::Compact), {{"id", "SLOW"}});
    ASSERT_EQ(FakePhone::payloadOf(phone_.receive("phone")), R"({"ok":true})");
    phone_.send("phone", "file.chunk", bytes.first(chunk), chunkHeader0);
    ASSERT_EQ(typeOf(phone_.receive("phone")), "file.chunk.ack");
    phone_.send("phone", "file.chunk", bytes.sliced(chunk), chunkHeader1);
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));

    {
        const StallWatch watch;
        ASSERT_NO_FATAL_FAILURE(pushTexts(QStringLiteral("T")));
        std::cout << "[ figure ] longest GUI stall over a hundred texts while the write hangs: " << watch.report() << '\n';
        EXPECT_FALSE(watch.froze()) << watch.report();
    }
    EXPECT_TRUE(disk.hanging()) << "every text was answered while the write still hung";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "T99");
    EXPECT_TRUE(model_->receivingFile());

    disk.release();
    const QJsonObject ack1 = phone_.receive("phone");
    ASSERT_EQ(typeOf(ack1), "file.chunk.ack");
    EXPECT_EQ(FakePhone::headerOf(ack1).value("sequence").toInt(), 1);
    const QJsonObject finish{{"size", bytes.size()},
                             {"sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}};
    phone_.send("phone", "file.finish", QJsonDocument(finish).toJson(QJsonDocument::Compact), {{"id", "SLOW"}});
    const QJsonObject result = phone_.receive("phone");
    ASSERT_EQ(typeOf(result), "file.result");
    EXPECT_EQ(FakePhone::payloadOf(result), R"({"ok":true})");
    EXPECT_TRUE(waitForStatus("文件已接收并保存"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    EXPECT_EQ(QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"slow.bin"});
    expectNothingLeft();
}

// The destination stops working in the middle of a transfer: a stick pulled out (ntfs-3g's
// daemon gone), a store that fails every write, a full stick, a read-only remount, a file past
// vfat's 4 GiB; or the stick is read-only from the start. The phone is told at once, the status
// gives the system's reason, the old file of that name stays, the part file goes where the disk
// still lets it, and the next file, to another folder, arrives.
TEST_F(CompanionBadInputTest, ADestinationThatFailsEndsItsTransferAndNotTheNext) {
    struct Case {
        const char* name;
        DiskSeam::Behaviour disk;
        QString status;
        bool partFileStays;
    };
    const auto failed = [](int error) { return "文件传输失败：" + QString::fromLocal8Bit(std::strerror(error)); };
    const Case cases[] = {
        {"pulled out", {.failFromWrite = 3, .failErrno = ENOTCONN, .goneOnceFailed = true}, failed(ENOTCONN), true},
        {"every write fails", {.failFromWrite = 0, .failErrno = EIO}, failed(EIO), false},
        {"full", {.failFromWrite = 3, .failErrno = ENOSPC}, failed(ENOSPC), false},
        {"remounted read-only", {.failFromWrite = 3, .failErrno = EROFS, .goneOnceFailed = true}, failed(EROFS), true},
        {"past the largest file", {.failFromWrite = 3, .failErrno = EFBIG}, failed(EFBIG), false},
        {"read-only from the start", {.failErrno = EROFS, .failAt = FileAccess::create},
         QStringLiteral("无法接收文件：无法创建临时文件（%1）").arg(EROFS), false},
    };
    pair();
    const QByteArray bytes(2 << 20, 'n');
    const PrivateTempDir other = PrivateTempDir::create(QStringLiteral("other-"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateTempDir stick = PrivateTempDir::create(QStringLiteral("stick-"));
        const QString target = stick.filePath("big.bin");
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old contents") == 12);
        old.close();
        dialogs_->onSave = [&](ScriptedDialogs::Save& save) {
            save.answer(save.suggestedName == "big.bin" ? target : other.filePath(save.suggestedName));
        };
        const DiskSeam disk(stick.path(), c.disk);
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "big.bin"},
                                                 {"payloadBase64", QString::fromLatin1(bytes.toBase64())}});
        EXPECT_EQ(answerOf(sent), "file.cancel") << QJsonDocument(sent).toJson().toStdString();
        EXPECT_TRUE(waitForStatus(c.status));
        EXPECT_TRUE(settleBackgroundWork());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "old contents");
        old.close();
        const QStringList parts = QDir(stick.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden);
        EXPECT_EQ(parts.size(), c.partFileStays ? 1 : 0) << parts.join(' ').toStdString();

        const QJsonObject next = phone_.command(
            {{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "next.txt"}, {"payload", c.name}});
        EXPECT_EQ(answerOf(next), "file.result") << QJsonDocument(next).toJson().toStdString();
        EXPECT_TRUE(waitForStatus("文件已接收并保存"));
        QFile arrived(other.filePath("next.txt"));
        ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
        EXPECT_EQ(arrived.readAll(), c.name);
        statuses_.clear();
    }
    expectNothingLeft();
}

// While a plain file's final sync hangs (a slow disk writing out what it holds), the rest of
// the session goes on: the user's remote paste is answered and pasted at once, a text the
// phone pushes is acknowledged, and the user's file goes to the phone; once the disk is done,
// the file is saved and the phone gets its result.
TEST_F(CompanionBadInputTest, APlainFilesLastStepsHoldUpNothingElse) {
    pair();
    const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
    const QString target = destination.filePath("large.bin");
    dialogs_->onSave = [target](ScriptedDialogs::Save& save) { save.answer(target); };
    DiskSeam disk(destination.path(), {.hangAt = FileAccess::sync});
    const QByteArray bytes(3 * LumoFileTransfer::chunkSize, 'f');
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "large.bin"},
                                             {"payloadBase64", QString::fromLatin1(bytes.toBase64())},
                                             {"then", QJsonArray()}});
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));

    model_->requestClipboardAndPasteToMac();
    const QJsonObject answered = phone_.command(
        {{"cmd", "answerClipboardRequest"}, {"conn", "phone"}, {"payload", "粘贴的文字"}, {"timeout", 5}}, 5);
    ASSERT_TRUE(answered.value("ok").toBool()) << QJsonDocument(answered).toJson().toStdString();
    EXPECT_EQ(pastes_, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "粘贴的文字");
    EXPECT_EQ(model_->status(), "手机剪贴板已复制并粘贴到 Mac");
    const QJsonObject pushed =
        phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "推送的文字"}, {"timeout", 5}}, 5);
    EXPECT_TRUE(pushed.value("ack").toObject().value("ok").toBool()) << QJsonDocument(pushed).toJson().toStdString();
    const QString outgoing = scratch_.filePath("to-phone.bin");
    QFile file(outgoing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("to the phone") == 12);
    file.close();
    model_->sendFile(QUrl::fromLocalFile(outgoing));
    const QJsonObject received = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"timeout", 5}}, 5);
    EXPECT_TRUE(received.value("matched").toBool()) << QJsonDocument(received).toJson().toStdString();
    EXPECT_TRUE(waitForStatus("文件已发送并由对方保存"));
    EXPECT_TRUE(disk.hanging()) << "all of it while the sync still hung";
    EXPECT_TRUE(model_->receivingFile());

    disk.release();
    const QJsonObject result = phone_.receive("phone");
    EXPECT_EQ(typeAndId(result), QStringLiteral("file.result ") + sent.value("id").toString());
    EXPECT_EQ(FakePhone::payloadOf(result), R"({"ok":true})");
    EXPECT_TRUE(waitForStatus("文件已接收并保存"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    QFile::remove(outgoing);
    expectNothingLeft();
}

// A phone that keeps sending while an image is handed over, more frames or more bytes than may
// wait behind it: the session ends with an error, and nothing of the image or the frames stays.
TEST_F(CompanionBadInputTest, APhoneThatFloodsAnImagesHandOverIsDisconnected) {
    struct Case {
        const char* conn;
        int frames;
        qsizetype payload;
    };
    const Case cases[] = {
        {"count", int(HeldFrames::maxFrames) + 1, 10},
        {"bytes", int(HeldFrames::maxBytes / LumoFrameCodec::maxPayloadLength) + 1, LumoFrameCodec::maxPayloadLength},
    };
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::cyan);
    const QByteArray imageBytes = png(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conn);
        const QString conn = QString::fromLatin1(c.conn);
        makeModel();
        pair(conn);
        QGuiApplication::clipboard()->setText("before");
        DiskSeam decoding(tempRoot_.path(), {.hangAt = FileAccess::decode});
        QJsonArray flood;
        for (int i = 0; i < c.frames; ++i)
            flood.append(follower("clipboard.text", QStringLiteral("T%1").arg(i), QByteArray(c.payload, 'x')));
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", conn}, {"name", "i.png"},
                                                 {"purpose", "clipboard-image"}, {"id", "IMG"},
                                                 {"payloadBase64", QString::fromLatin1(imageBytes.toBase64())},
                                                 {"then", flood}},
                                                60);
        ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        ASSERT_TRUE(waitForStatus("连接错误：手机发来的消息过多", std::chrono::seconds(30)));
        EXPECT_FALSE(model_->connected());
        EXPECT_FALSE(model_->receivingFile());
        const QJsonObject closed = phone_.waitClosed(conn, 10);
        EXPECT_TRUE(closed.value("ok").toBool()) << QJsonDocument(closed).toJson().toStdString();
        decoding.release();
        EXPECT_TRUE(settleBackgroundWork());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "no text of the flood was taken";
        EXPECT_EQ(model_->status(), "连接错误：手机发来的消息过多");
        expectNothingLeft();
    }
}

// A phone that sends a clipboard text, a "screen.error" and a new image offer right behind a
// screenshot's finish: each waits until the screenshot has been handed over (verified,
// renamed, read and decoded), so the screenshot is on the clipboard and pasted before the text
// comes, the error finds the request answered, and the offer finds the incoming side free.
TEST_F(CompanionBadInputTest, FramesBehindAReceivedImageWaitForItsHandOver) {
    struct Case {
        const char* conn;
        const char* name;
        QImage screenshot;
        bool hangTheDecoding;
    };
    QImage small(36, 64, QImage::Format_RGB32);
    small.fill(Qt::darkMagenta);
    const Case cases[] = {
        {"hang", "the decoding hangs", small, true},
        // Its decoding takes the better part of a second by itself.
        {"large", "a screenshot of about 64 MiB", noiseImage({4096, 5400}, QImage::Format_RGB32, 5), false},
    };
    QImage clip(8, 8, QImage::Format_RGB32);
    clip.fill(Qt::yellow);
    const QByteArray clipBytes = png(clip);
    const QByteArray clipOffer = QJsonDocument(QJsonObject{{"name", "c.png"}, {"size", clipBytes.size()},
                                                           {"purpose", "clipboard-image"}})
                                     .toJson(QJsonDocument::Compact);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString conn = QString::fromLatin1(c.conn);
        std::vector<bool> pastedAnImage;
        CompanionDesktop desktop;
        desktop.pasteIntoFocusedApp = [&] {
            // Asked of the display, as the window that gets the paste asks: Qt keeps the formats
            // of the clipboard's last owner until its event loop hears of the new one.
            pastedAnImage.push_back(clipboardTargetsNow().contains("image/png"));
        };
        makeModel({}, desktop);
        pair(conn);
        const PrivateTempDir files = PrivateTempDir::create(QStringLiteral("files-"));
        ASSERT_TRUE(c.screenshot.save(files.filePath("shot.png"), "PNG"));
        std::optional<DiskSeam> decoding;
        if (c.hangTheDecoding) decoding.emplace(tempRoot_.path(), DiskSeam::Behaviour{.hangAt = FileAccess::decode});

        model_->requestScreenshotAndPasteToMac();
        const QString request = FakePhone::headerOf(phone_.receive(conn)).value("id").toString();
        const QJsonArray behind{follower("clipboard.text", "TEXT", "after the screenshot"),
                                follower("screen.error", request, R"({"message":"迟到的错误"})"),
                                follower("file.offer", "CLIP", clipOffer)};
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", conn}, {"name", "shot.png"},
                                                 {"purpose", "screenshot"}, {"requestId", request}, {"id", "SHOT"},
                                                 {"path", files.filePath("shot.png")}, {"then", behind},
                                                 {"timeout", 120}},
                                                120);
        ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        if (decoding) {
            EXPECT_TRUE(waitFor([&] { return decoding->hanging(); })) << "a frame behind it closed the request first";
            decoding->release();
        }

        // The answers come in the order of what they answer.
        EXPECT_EQ(typeAndId(phone_.receive(conn, 60)), QStringLiteral("file.result SHOT"));
        EXPECT_EQ(typeAndId(phone_.receive(conn)), QStringLiteral("clipboard.ack TEXT"));
        const QJsonObject ready = phone_.receive(conn);
        EXPECT_EQ(typeAndId(ready), QStringLiteral("file.ready CLIP"));
        EXPECT_EQ(FakePhone::payloadOf(ready), R"({"ok":true})");
        phone_.send(conn, "file.chunk", clipBytes, {{"id", "CLIP"}, {"transferId", "CLIP"}, {"sequence", 0}});
        EXPECT_EQ(typeOf(phone_.receive(conn)), QStringLiteral("file.chunk.ack"));
        phone_.send(conn, "file.finish", finishBody(clipBytes), {{"id", "CLIP"}});
        EXPECT_EQ(typeOf(phone_.receive(conn)), QStringLiteral("file.result"));

        EXPECT_EQ(pastedAnImage, std::vector<bool>{true}) << "the screenshot, and only it, is pasted";
        EXPECT_EQ(statuses_.mid(statuses_.indexOf("远程截图已复制到剪贴板")), QStringList({"远程截图已复制到剪贴板", "手机剪贴板已复制到 Mac",
                                                          "正在接收文件：c.png", "远程剪贴板图片已复制"}));
        EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), clip);
        EXPECT_FALSE(model_->requestingScreenshot());
        expectNothingLeft();
    }
}

// A remote paste or a push of text whose answer comes in time, right behind a clipboard image
// from the phone, while that image is handed over for longer than the time-out: the answer
// counts, and what follows it is what it would be had the hand-over taken no time. The image
// that cannot be decoded leaves the paste armed for the text behind it; the image that can
// is the answer itself, pasted; the acknowledgement ends the push.
TEST_F(CompanionBadInputTest, AnAnswerThatWaitsBehindAnImagesHandOverCountsAsInTime) {
    enum class Asks { paste, push };
    struct Case {
        const char* conn;
        Asks asks;
        QByteArray image;
        // What the phone sends behind the image's finish: its answer, when it is not the image.
        std::optional<QString> behind;
        QString status;
        int pastes;
    };
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const Case cases[] = {
        {"text", Asks::paste, "\x89PNG\r\n\x1a\n but not one", "clipboard.text", "手机剪贴板已复制并粘贴到 Mac", 1},
        {"image", Asks::paste, png(picture), std::nullopt, "远程剪贴板图片已复制", 1},
        {"ack", Asks::push, png(picture), "clipboard.ack", "Mac 文字剪贴板已复制到手机", 0},
    };
    CompanionTimeouts timeouts;
    timeouts.clipboardRequest = timeouts.clipboardPush = std::chrono::milliseconds(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conn);
        const QString conn = QString::fromLatin1(c.conn);
        const std::unique_ptr<DiskSeam> decoding = pairWithDecodeHeld(timeouts, conn);
        if (c.asks == Asks::paste) {
            model_->requestClipboardAndPasteToMac();
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral("推送的文字"));
            model_->sendClipboard();
        }
        const QJsonObject asked = phone_.receive(conn);
        const DueTimer due(timeouts.clipboardRequest);
        const QString id = FakePhone::headerOf(asked).value("id").toString();
        QJsonArray answer;
        if (c.behind == "clipboard.text") answer.append(follower("clipboard.text", "ANSWER", "手机的文字"));
        if (c.behind == "clipboard.ack") answer.append(follower("clipboard.ack", id, R"({"ok":true})"));
        ASSERT_NO_FATAL_FAILURE(sendImageHeldAtDecode(*decoding, conn, c.image, answer));
        ASSERT_TRUE(waitFor([&] { return due.passed(); }));
        decoding->release();

        EXPECT_TRUE(waitForStatus(c.status));
        if (c.behind == "clipboard.text") {
            EXPECT_EQ(typeOf(phone_.receive(conn)), QStringLiteral("file.cancel"));
            EXPECT_EQ(typeAndId(phone_.receive(conn)), QStringLiteral("clipboard.ack ANSWER"));
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("手机的文字"));
        } else {
            EXPECT_EQ(typeAndId(phone_.receive(conn)), QStringLiteral("file.result IMAGE"));
            EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
        }
        EXPECT_EQ(pastes_, c.pastes);
        for (const char* late : {"请求手机剪贴板超时", "发送超时，未收到手机确认"})
            EXPECT_FALSE(statuses_.contains(QString::fromUtf8(late))) << late;
        expectNothingLeft();
    }
}

// Nothing in time behind an image's long hand-over: the time-out that fell due meanwhile
// takes its turn behind the image, as it would had the hand-over blocked the window, and ends
// the request before a text that came later, which is then copied but not pasted.
TEST_F(CompanionBadInputTest, ATimeOutWithoutAnAnswerInTimeEndsTheRequestBehindAnImage) {
    struct Case {
        const char* conn;
        bool lateText;
        QStringList statuses;
    };
    const Case cases[] = {
        {"none", false, {"文件传输失败：剪贴板图片无效或请求已过期", "请求手机剪贴板超时"}},
        {"late", true, {"文件传输失败：剪贴板图片无效或请求已过期", "请求手机剪贴板超时", "手机剪贴板已复制到 Mac"}},
    };
    CompanionTimeouts timeouts;
    timeouts.clipboardRequest = std::chrono::milliseconds(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conn);
        const QString conn = QString::fromLatin1(c.conn);
        const std::unique_ptr<DiskSeam> decoding = pairWithDecodeHeld(timeouts, conn);
        model_->requestClipboardAndPasteToMac();
        ASSERT_EQ(typeOf(phone_.receive(conn)), QStringLiteral("clipboard.request"));
        const DueTimer due(timeouts.clipboardRequest);
        ASSERT_NO_FATAL_FAILURE(sendImageHeldAtDecode(*decoding, conn, "no image", {}));
        ASSERT_TRUE(waitFor([&] { return due.passed(); }));
        if (c.lateText) phone_.send(conn, "clipboard.text", "迟到的文字", {{"id", "LATE"}});
        statuses_.clear();
        decoding->release();

        EXPECT_EQ(typeOf(phone_.receive(conn)), QStringLiteral("file.cancel"));
        if (c.lateText) {
            EXPECT_EQ(typeAndId(phone_.receive(conn)), QStringLiteral("clipboard.ack LATE"));
        }
        EXPECT_TRUE(waitForStatus(c.statuses.back()));
        EXPECT_EQ(statuses_, c.statuses);
        EXPECT_EQ(pastes_, 0);
        expectNothingLeft();
    }
}
