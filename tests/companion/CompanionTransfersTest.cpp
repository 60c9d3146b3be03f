#include "CompanionFixture.h"
#include "support/DiskSeam.h"
#include "support/SettleBackground.h"
#include "support/StallWatch.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>

#include <optional>

using namespace tavrel;
using namespace tavrel::test;

namespace {

QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 31 + 7) & 0xff);
    return bytes;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString typeOf(const QJsonObject& answer) { return FakePhone::headerOf(answer).value("type").toString(); }

// The type of the computer's last frame in the answer to "sendFile".
QString lastAnswerOf(const QJsonObject& sent) {
    return sent.value("answer").toObject().value("header").toObject().value("type").toString();
}

}  // namespace

class CompanionTransfersTest : public CompanionTest {
protected:
    // Answers the next open dialog for the user.
    void answerOpen(std::optional<QString> path) {
        ASSERT_FALSE(dialogs_->opens.empty());
        auto answer = std::move(dialogs_->opens.front());
        dialogs_->opens.erase(dialogs_->opens.begin());
        answer(std::move(path));
    }

    // Files of the private temporary directory and the scratch folder that are part files.
    QStringList partFiles() const {
        QStringList parts;
        for (const QString& folder : {tempRoot_.path(), scratch_.path()})
            for (const QString& name : QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden)) parts << name;
        for (const QString& received : leftovers("tavrel-received-"))
            parts << QDir(tempRoot_.filePath(received)).entryList({"*.part"}, QDir::Files | QDir::Hidden);
        return parts;
    }
};

TEST_F(CompanionTransfersTest, ChosenFileIsSentToThePhone) {
    pair();
    const QByteArray bytes = patterned(600000);
    const QString path = writeFile(scratch_.filePath("chosen.bin"), bytes);
    model_->chooseFile();
    EXPECT_TRUE(model_->choosingFile());
    model_->chooseFile();
    model_->sendFile(QUrl::fromLocalFile(path));
    EXPECT_EQ(dialogs_->opens.size(), 1u);
    EXPECT_FALSE(model_->sendingFile());
    answerOpen(path);
    EXPECT_FALSE(model_->choosingFile());
    EXPECT_TRUE(model_->sendingFile());
    const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"},
                                            {"path", scratch_.filePath("at-phone.bin")}});
    ASSERT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(got.value("offer").toObject().value("name"), "chosen.bin");
    EXPECT_FALSE(got.value("offer").toObject().contains("purpose"));
    EXPECT_EQ(readFile(scratch_.filePath("at-phone.bin")), bytes);
    EXPECT_TRUE(waitForStatus("文件已发送并由对方保存"));
    EXPECT_TRUE(waitFor([&] { return !model_->sendingFile(); }));
}

TEST_F(CompanionTransfersTest, OpenDialogAnswersThatStartNothing) {
    pair();
    const QString path = writeFile(scratch_.filePath("a.txt"), "a");
    model_->chooseFile();
    answerOpen(std::nullopt);
    EXPECT_FALSE(model_->choosingFile());
    EXPECT_FALSE(model_->sendingFile());

    // Confirmed only after the phone went away: the new period's state stays untouched.
    model_->chooseFile();
    model_->stop();
    const QStringList before = statuses_;
    answerOpen(path);
    EXPECT_EQ(statuses_, before);
    EXPECT_FALSE(model_->choosingFile());
    EXPECT_FALSE(model_->sendingFile());

    // Without a paired phone nothing opens at all.
    model_->chooseFile();
    model_->sendFile(QUrl::fromLocalFile(path));
    model_->cancelFile();
    EXPECT_TRUE(dialogs_->opens.empty());
    EXPECT_EQ(statuses_, before);
}

TEST_F(CompanionTransfersTest, DroppedFileThatCannotStartIsReported) {
    pair();
    model_->sendFile(QUrl::fromLocalFile(scratch_.filePath("missing.bin")));
    EXPECT_TRUE(model_->status().startsWith("无法发送文件：")) << model_->status().toStdString();
    EXPECT_FALSE(model_->sendingFile());
    model_->sendFile(QUrl::fromLocalFile(writeFile(scratch_.filePath("dropped.txt"), "dropped")));
    const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}});
    EXPECT_TRUE(got.value("matched").toBool()) << QJsonDocument(got).toJson().toStdString();
}

TEST_F(CompanionTransfersTest, PhoneFileGoesWhereTheUserSavesIt) {
    pair();
    const QString target = scratch_.filePath("saved-report.txt");
    // The phone waits for the answer, so the user answers as soon as the dialog shows.
    dialogs_->onSave = [target](ScriptedDialogs::Save& save) { save.answer(target); };
    const QByteArray bytes = patterned(300000);
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "report.txt"},
                                             {"payloadBase64", QString::fromLatin1(bytes.toBase64())}});
    ASSERT_EQ(dialogs_->saves.size(), 1u);
    EXPECT_EQ(dialogs_->saves.front().suggestedName, "report.txt");
    EXPECT_EQ(dialogs_->saves.front().message, "选择接收文件的保存位置");
    EXPECT_EQ(sent.value("answer").toObject().value("header").toObject().value("type"), "file.result");
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_TRUE(waitForStatus("文件已接收并保存"));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(CompanionTransfersTest, SaveDialogCancelledRefusesTheFile) {
    pair();
    dialogs_->onSave = [](ScriptedDialogs::Save& save) { save.answer(std::nullopt); };
    const QJsonObject sent =
        phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "report.txt"}, {"payload", "refused"}});
    const QJsonObject answer = sent.value("answer").toObject();
    const QString type = answer.value("header").toObject().value("type").toString();
    EXPECT_TRUE(type == "file.cancel" || answer.value("payloadText") == "{\"ok\":false}")
        << QJsonDocument(sent).toJson().toStdString();
    EXPECT_TRUE(QDir(scratch_.path()).entryList({"report*"}).isEmpty());
    EXPECT_FALSE(model_->receivingFile());
}

TEST_F(CompanionTransfersTest, MacCancelTellsThePhone) {
    pair();
    model_->sendFile(QUrl::fromLocalFile(writeFile(scratch_.filePath("big.bin"), patterned(2000000))));
    EXPECT_TRUE(model_->sendingFile());
    EXPECT_EQ(typeOf(phone_.receive("phone")), "file.offer");
    model_->cancelFile();
    EXPECT_EQ(model_->status(), "文件发送已取消");
    EXPECT_FALSE(model_->sendingFile());
    EXPECT_EQ(typeOf(phone_.receive("phone")), "file.cancel");
}

TEST_F(CompanionTransfersTest, PhoneCancelEndsTheIncomingTransfer) {
    pair();
    const QJsonObject offered =
        phone_.send("phone", "file.offer", "{\"name\":\"late.txt\",\"size\":5}", {{"id", "T-1"}});
    ASSERT_TRUE(offered.value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return dialogs_->saves.size() == 1; }));
    EXPECT_TRUE(model_->receivingFile());
    phone_.send("phone", "file.cancel", {}, {{"id", "T-1"}});
    ASSERT_TRUE(waitForStatus("对方取消了文件传输"));
    EXPECT_FALSE(model_->receivingFile());
    // The user answers after all: nothing is written.
    dialogs_->saves.front().answer(scratch_.filePath("late.txt"));
    EXPECT_FALSE(QFile::exists(scratch_.filePath("late.txt")));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(CompanionTransfersTest, StopDuringAnIncomingImageLeavesNoFolderOrPartFile) {
    pair();
    phone_.send("phone", "file.offer", "{\"name\":\"a.png\",\"size\":600000,\"purpose\":\"clipboard-image\"}",
                {{"id", "IMG"}});
    const QJsonObject ready = phone_.receive("phone");
    EXPECT_EQ(typeOf(ready), "file.ready");
    phone_.send("phone", "file.chunk", QByteArray(262144, 'x'), {{"id", "IMG"}, {"transferId", "IMG"}, {"sequence", 0}});
    EXPECT_EQ(typeOf(phone_.receive("phone")), "file.chunk.ack");
    EXPECT_EQ(leftovers("tavrel-received-").size(), 1);
    model_->stop();
    EXPECT_TRUE(noLeftovers("tavrel-received-"));
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_FALSE(model_->receivingFile());
}

// Each image gets a folder of its own, which goes once the image is on the clipboard.
TEST_F(CompanionTransfersTest, EachImageFolderGoesOnceTheImageIsHandedOver) {
    pair();
    QImage image(8, 8, QImage::Format_RGB32);
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        image.fill(colour);
        const QJsonObject answer =
            phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "i.png"}, {"purpose", "clipboard-image"},
                            {"payloadBase64", QString::fromLatin1(png(image).toBase64())}});
        ASSERT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(0, 0), colour);
        EXPECT_TRUE(noLeftovers("tavrel-received-")) << leftovers("tavrel-received-").join(' ').toStdString();
    }
}

// A destination where making a file takes 2 s (a disk that has to spin up, a share that is
// mounted on demand), and a received image whose folder takes as long to make: the window goes
// on meanwhile, from the phone's offer to the acknowledgement of its chunk, and the file and
// the image arrive.
TEST_F(CompanionTransfersTest, ADestinationThatIsSlowToCreateInKeepsTheWindowFree) {
    pair();
    const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
    dialogs_->onSave = [&](ScriptedDialogs::Save& save) { save.answer(destination.filePath(save.suggestedName)); };
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    struct Case {
        const char* name;
        QString folder;
        FileAccess slowStep;
        std::optional<QString> purpose;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a file", destination.path(), FileAccess::create, std::nullopt, "slow"},
        {"an image", tempRoot_.path(), FileAccess::makeFolder, QStringLiteral("clipboard-image"), png(image)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskSeam disk(c.folder, {.slowAt = c.slowStep, .slowFor = std::chrono::seconds(2)});
        QJsonObject start{{"cmd", "sendFileStart"}, {"conn", "phone"}, {"name", "slow.png"},
                          {"payloadBase64", QString::fromLatin1(c.bytes.toBase64())}};
        if (c.purpose) start.insert("purpose", *c.purpose);
        std::optional<StallWatch> watch(std::in_place);
        const QJsonObject started = phone_.command(start);
        EXPECT_FALSE(watch->froze()) << watch->report();
        watch.reset();
        ASSERT_TRUE(started.value("ok").toBool()) << QJsonDocument(started).toJson().toStdString();
        EXPECT_EQ(disk.count(c.slowStep), 1);
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256).toHex());
        phone_.send("phone", "file.finish",
                    QJsonDocument(QJsonObject{{"size", c.bytes.size()}, {"sha256", digest}}).toJson(QJsonDocument::Compact),
                    {{"id", started.value("id")}});
        const QJsonObject answer = phone_.receive("phone");
        EXPECT_EQ(typeOf(answer), QStringLiteral("file.result")) << QJsonDocument(answer).toJson().toStdString();
    }
    EXPECT_EQ(readFile(destination.filePath("slow.png")), "slow");
    EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::magenta));
    EXPECT_TRUE(noLeftovers("tavrel-received-")) << leftovers("tavrel-received-").join(' ').toStdString();
}

// The user replaces an old file with one from the phone and clicks cancel while the file is
// committed: before the rename the old file stays and the phone is told; a cancel while the
// rename runs waits for it, and once the rename has succeeded the file is saved, even though
// the commit has not come back yet: the phone then gets "file.result" {"ok":true} and the old
// contents are replaced by the new.
TEST_F(CompanionTransfersTest, ACancelDuringTheCommitNeverDeletesTheSavedFile) {
    enum class Moment { beforeTheRename, duringTheRename, afterTheRename };
    struct Case {
        const char* name;
        Moment moment;
        const char* status;
        const char* answer;
    };
    const Case cases[] = {
        {"before the rename", Moment::beforeTheRename, "文件接收已取消", "file.cancel"},
        {"during the rename", Moment::duringTheRename, "文件已接收并保存", "file.result"},
        {"after the rename", Moment::afterTheRename, "文件已接收并保存", "file.result"},
    };
    const QByteArray bytes = patterned(300000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        pair(QString::fromLatin1(c.name));
        const QString conn = QString::fromLatin1(c.name);
        const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
        const QString target = writeFile(destination.filePath("report.txt"), "old contents");
        dialogs_->onSave = [target](ScriptedDialogs::Save& save) { save.answer(target); };
        DiskSeam disk(destination.path(),
                      {.hangAt = c.moment == Moment::beforeTheRename ? FileAccess::sync : FileAccess::rename});
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", conn}, {"name", "report.txt"},
                                                 {"payloadBase64", QString::fromLatin1(bytes.toBase64())},
                                                 {"then", QJsonArray()}});
        ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
        if (c.moment == Moment::afterTheRename) {
            disk.release();
            // The rename's task has ended once the pool is idle; its end has not come back yet.
            ASSERT_TRUE(waitWithoutEvents([&] { return backgroundPoolIdle(); }));
            ASSERT_EQ(readFile(target), bytes);
        }
        model_->cancelFile();
        if (c.moment == Moment::duringTheRename) {
            EXPECT_EQ(model_->status(), QStringLiteral("正在接收文件：report.txt")) << "the rename decides";
            EXPECT_TRUE(model_->receivingFile());
        } else {
            EXPECT_EQ(model_->status(), c.status);
        }
        disk.release();
        const QJsonObject answer = phone_.receive(conn);
        EXPECT_EQ(typeOf(answer), c.answer);
        if (c.moment != Moment::beforeTheRename) {
            EXPECT_EQ(FakePhone::payloadOf(answer), R"({"ok":true})");
        }
        EXPECT_TRUE(settleBackgroundWork());
        EXPECT_EQ(model_->status(), c.status) << "the commit's late end says nothing more";
        EXPECT_FALSE(model_->receivingFile());
        EXPECT_EQ(readFile(target), c.moment == Moment::beforeTheRename ? QByteArray("old contents") : bytes);
        EXPECT_EQ(QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"report.txt"});
    }
}

// The received file's new name is on the disk before the phone hears "ok": while its folder is
// synced, after the rename, the transfer is still running and nothing has been answered.
TEST_F(CompanionTransfersTest, TheNameIsOnTheDiskBeforeThePhoneHearsOk) {
    pair();
    const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
    dialogs_->onSave = [&](ScriptedDialogs::Save& save) { save.answer(destination.filePath(save.suggestedName)); };
    DiskSeam disk(destination.path(), {.hangAt = FileAccess::syncFolder});
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "named.txt"},
                                             {"payload", "named"}, {"then", QJsonArray()}});
    ASSERT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); })) << "the folder is synced";
    EXPECT_EQ(readFile(destination.filePath("named.txt")), "named") << "after the rename";
    EXPECT_TRUE(model_->receivingFile());
    EXPECT_EQ(model_->status(), QStringLiteral("正在接收文件：named.txt"));
    disk.release();
    const QJsonObject answer = phone_.receive("phone");
    EXPECT_EQ(typeOf(answer), QStringLiteral("file.result"));
    EXPECT_EQ(FakePhone::payloadOf(answer), R"({"ok":true})");
    EXPECT_TRUE(waitForStatus("文件已接收并保存"));
}

// A large file onto a slow disk that keeps writing (a USB stick): it needs far longer for the
// whole file than the receiving step lasts, 1.8 s against 500 ms, yet the file is saved, as
// it goes to the disk while it comes in and the end is timed by the disk's progress. So it is
// on an NTFS stick through ntfs-3g, whose write-back of ranges sees no data: each slice there
// is synced as it comes.
TEST_F(CompanionTransfersTest, ALargeFileOntoASlowDiskIsSaved) {
    struct Case {
        const char* name;
        DiskSeam::Behaviour disk;
    };
    const Case cases[] = {
        {"a local file system", {.flushPerMiB = std::chrono::milliseconds(150)}},
        {"FUSE",
         {.flushPerMiB = std::chrono::milliseconds(150), .fileSystemType = DiskSeam::fuseType,
          .rangesWriteNothing = true}},
    };
    CompanionTimeouts timeouts;
    timeouts.transfers.firstChunk = std::chrono::milliseconds(500);
    timeouts.transfers.nextChunk = std::chrono::milliseconds(500);
    const QByteArray bytes = patterned(12 << 20);
    const QString source = writeFile(scratch_.filePath("large.bin"), bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel(timeouts);
        pair(QString::fromLatin1(c.name));
        const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
        dialogs_->onSave = [&](ScriptedDialogs::Save& save) { save.answer(destination.filePath(save.suggestedName)); };
        DiskSeam disk(destination.path(), c.disk);
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", QString::fromLatin1(c.name)},
                                                 {"name", "large.bin"}, {"path", source}, {"timeout", 60}},
                                                60);
        EXPECT_EQ(lastAnswerOf(sent), QStringLiteral("file.result")) << QJsonDocument(sent).toJson().toStdString();
        EXPECT_TRUE(waitForStatus("文件已接收并保存"));
        EXPECT_GT(disk.flushedFor(), std::chrono::milliseconds(1500));
        EXPECT_EQ(readFile(destination.filePath("large.bin")), bytes);
    }
    EXPECT_TRUE(QFile::remove(source));
}

// A destination that stops answering at the received file's final rename (a network share):
// the transfer ends by the step's time-out with "file.cancel", and the phone's next file comes
// in while the disk still hangs; once it answers again, the rename, which cannot be called
// back, has put the verified first file in place, and no part file stays.
TEST_F(CompanionTransfersTest, ADestinationThatStopsAnsweringAtTheEndEndsTheTransfer) {
    CompanionTimeouts timeouts;
    timeouts.transfers.nextChunk = std::chrono::milliseconds(500);
    makeModel(timeouts);
    pair();
    const PrivateTempDir destination = PrivateTempDir::create(QStringLiteral("destination-"));
    dialogs_->onSave = [&](ScriptedDialogs::Save& save) { save.answer(destination.filePath(save.suggestedName)); };
    DiskSeam disk(destination.path(), {.hangAt = FileAccess::rename});
    const QJsonObject first = phone_.command(
        {{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "first.bin"}, {"payloadBase64", QString::fromLatin1(patterned(1000).toBase64())}});
    EXPECT_EQ(lastAnswerOf(first), QStringLiteral("file.cancel"))
        << QJsonDocument(first).toJson().toStdString();
    EXPECT_TRUE(waitForStatus("文件接收超时"));
    EXPECT_TRUE(disk.hanging());
    const QJsonObject second = phone_.command(
        {{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "second.bin"}, {"payload", "second"}});
    EXPECT_EQ(lastAnswerOf(second), QStringLiteral("file.result"))
        << QJsonDocument(second).toJson().toStdString();
    EXPECT_EQ(readFile(destination.filePath("second.bin")), "second");

    disk.release();
    EXPECT_TRUE(settleBackgroundWork());
    EXPECT_EQ(QDir(destination.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"first.bin", "second.bin"}));
    EXPECT_EQ(readFile(destination.filePath("first.bin")), patterned(1000));
    EXPECT_EQ(model_->status(), QStringLiteral("文件已接收并保存")) << "the late rename says nothing";
}

// A phone that accepts the computer's file late in the offer's time: the first chunk's read
// and acknowledgement are timed from its "file.ready", not by the offer's time-out.
TEST_F(CompanionTransfersTest, TheFirstChunkIsTimedFromThePhonesAnswer) {
    CompanionTimeouts timeouts;
    timeouts.transfers.offerAnswer = std::chrono::milliseconds(300);
    timeouts.transfers.chunkAck = std::chrono::milliseconds(1500);
    makeModel(timeouts);
    pair();
    const PrivateTempDir source = PrivateTempDir::create(QStringLiteral("source-"));
    DiskSeam disk(source.path(), {.hangAt = FileAccess::read});
    model_->sendFile(QUrl::fromLocalFile(writeFile(source.filePath("late.bin"), patterned(1000))));
    const QJsonObject offer = phone_.receive("phone");
    ASSERT_EQ(typeOf(offer), QStringLiteral("file.offer"));
    QElapsedTimer sinceReady;
    sinceReady.start();
    phone_.send("phone", "file.ready", R"({"ok":true})", {{"id", FakePhone::headerOf(offer).value("id")}});
    EXPECT_EQ(typeOf(phone_.receive("phone")), QStringLiteral("file.cancel"));
    EXPECT_GE(sinceReady.elapsed(), 1500) << "ended by the offer's time-out";
    EXPECT_TRUE(waitForStatus("文件发送超时"));
    disk.release();
    EXPECT_TRUE(settleBackgroundWork());
}
