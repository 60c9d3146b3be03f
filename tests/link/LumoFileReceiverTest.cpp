/*
 * Runs a file receiver against a real temporary directory and checks what lies on disk after each
 * step. A receiver is created from an offer and a destination URL, takes its bytes through append
 * in sequence order, checks them in verify and puts them at the destination in commit. Until
 * commit succeeds the bytes sit in a part file in the same directory, and the old destination
 * stays as it was. Errors are compared by their message text. Deletion of a part file is mostly
 * waited for, since cancel or release may return before it is done.
 */
#include "TransferFiles.h"
#include "support/AwaitTask.h"
#include "support/DiskSeam.h"
#include "support/ErrnoOf.h"
#include "support/FileSizeLimit.h"
#include "support/LumoErrorOf.h"
#include "support/SettleBackground.h"

#include "link/LumoError.h"
#include "link/LumoFileReceiver.h"
#include "platform/PrivateTempDir.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

using namespace tavrel;
using namespace tavrel::test;

namespace {

constexpr qint64 chunk = LumoFileTransfer::chunkSize;
// The digest expected for a file of zero bytes, written out here so that the empty case does not
// depend on digestOf.
const QString emptyDigest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// toHex gives lower-case digits, and the receiver depends on that: the same digest in upper case
// is refused further down.
QString digestOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class LumoFileReceiverTest : public ::testing::Test {
protected:
    QString destination(const QString& name = QStringLiteral("out.bin")) const { return dir.filePath(name); }
    // Waits for creation to end, so an error in it reaches the caller as an exception. The one
    // name serves both as the offered name and as the destination, which is how a test can offer
    // "..".
    std::shared_ptr<LumoFileReceiver> receiver(qint64 size, const QString& name = QStringLiteral("out.bin")) const {
        return await(LumoFileReceiver::create(LumoFileOffer(name, size), QUrl::fromLocalFile(destination(name))));
    }

    PrivateTempDir dir = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
};

// Both halves of finishing, as the coordinator runs them.
void finish(LumoFileReceiver& receiver, const LumoFileFinish& record) {
    // verify has to come first, because commit refuses a receiver that is not verified. When
    // verify throws, commit is not reached, so a wrong record cannot lead to a rename.
    await(receiver.verify(record));
    await(receiver.commit());
}

}  // namespace

TEST_F(LumoFileReceiverTest, ZeroBytesMakeAnEmptyFile) {
    auto r = receiver(0);
    // The part file exists as soon as the receiver does, before a chunk arrives. An empty file
    // therefore needs no append at all.
    EXPECT_EQ(partFiles(dir.path()).size(), 1);
    finish(*r, LumoFileFinish(0, emptyDigest));
    EXPECT_TRUE(QFileInfo::exists(destination()));
    EXPECT_EQ(QFileInfo(destination()).size(), 0);
    EXPECT_TRUE(partFiles(dir.path()).isEmpty());
}

TEST_F(LumoFileReceiverTest, ChunksInOrderBecomeTheFile) {
    // Two full chunks and one byte, so the sequences are 0, 1 and 2 and the last chunk is as short
    // as it can be.
    const QByteArray bytes = randomBytes(2 * chunk + 1);
    auto r = receiver(bytes.size());
    const QStringList parts = partFiles(dir.path());
    ASSERT_EQ(parts.size(), 1);
    // The random part is in UUID form, in groups of 8, 4, 4, 4 and 12 upper-case hex digits. The
    // repeated group in the pattern covers the three middle ones.
    EXPECT_TRUE(QRegularExpression("^\\.tavrel-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.part$").match(parts[0]).hasMatch())
        << parts[0].toStdString();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(parts[0])).constData(), &status), 0);
    // The mask drops the file type bits. Only the owner may read or write the part file, and this
    // holds before any content is in it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    await(r->append(bytes.first(chunk), 0));
    await(r->append(bytes.sliced(chunk, chunk), 1));
    await(r->append(bytes.sliced(2 * chunk), 2));
    EXPECT_FALSE(QFileInfo::exists(destination()));
    finish(*r, LumoFileFinish(bytes.size(), digestOf(bytes)));
    EXPECT_EQ(readFile(destination()), bytes);
    // Cancelling and releasing both delete the part file of an unfinished receiver, so both are
    // tried here on a committed one.
    r->cancel();
    r.reset();
    EXPECT_EQ(readFile(destination()), bytes) << "cancel after commit keeps the file";
    EXPECT_TRUE(partFiles(dir.path()).isEmpty());
}

TEST_F(LumoFileReceiverTest, RefusedChunksChangeNothing) {
    const QByteArray bytes = randomBytes(chunk + 10);
    auto r = receiver(bytes.size());
    struct Row {
        const char* name;
        QByteArray chunk;
        quint32 sequence;
    };
    // Each row breaks one rule. The offer is chunk + 10 bytes, so the row of chunk + 1 bytes would
    // still fit the file and is refused for the chunk limit alone.
    const Row refusals[] = {
        {"sequence 1 first", bytes.first(10), 1},
        {"empty", QByteArray(), 0},
        {"over chunk size", randomBytes(chunk + 1), 0},
        {"last sequence", bytes.first(10), 4294967295u},
    };
    const auto refusedWith = [&](const QByteArray& c, quint32 s) {
        return lumoErrorOf([&] { await(r->append(c, s)); });
    };
    for (const Row& row : refusals)
        EXPECT_EQ(refusedWith(row.chunk, row.sequence), QStringLiteral("文件分块无效或顺序错误")) << row.name;
    // Sequence 0 is still the one expected, so the refusals above did not move the counter.
    await(r->append(bytes.first(chunk), 0));
    EXPECT_EQ(refusedWith(bytes.first(10), 0), QStringLiteral("文件分块无效或顺序错误")) << "repeated sequence";
    // After the full chunk 10 bytes are left. These 11 carry the right sequence, 1, but would end
    // one byte past the offered size.
    EXPECT_EQ(refusedWith(QByteArray(11, 'x'), 1), QStringLiteral("文件分块无效或顺序错误")) << "past the size";
    // A chunk before the last may be short: 4 bytes here and 6 in the next call make up the
    // remaining 10. The digest accepted below shows that no refused byte was counted or hashed.
    await(r->append(bytes.sliced(chunk, 4), 1));
    await(r->append(bytes.sliced(chunk + 4), 2));
    finish(*r, LumoFileFinish(bytes.size(), digestOf(bytes)));
    EXPECT_EQ(readFile(destination()), bytes);
    EXPECT_EQ(refusedWith("x", 3), QStringLiteral("文件分块无效或顺序错误")) << "after commit";
}

TEST_F(LumoFileReceiverTest, FinishThatLiesLeavesTheOldFileUntilCancel) {
    writeFile(destination(), "old contents");
    const QByteArray bytes = randomBytes(100);
    const QString upper = digestOf(bytes).toUpper();
    struct Row {
        const char* name;
        qint64 sent;
        LumoFileFinish finish;
    };
    // In each row one thing disagrees. The third has the right digest but names 99 bytes for an
    // offer of 100; in the last the record matches the offer, and only the 60 bytes received fall
    // short.
    const Row rows[] = {
        {"upper-case digest", 100, LumoFileFinish(100, upper)},
        {"wrong digest", 100, LumoFileFinish(100, digestOf("other"))},
        {"size other than offered", 100, LumoFileFinish(99, digestOf(bytes))},
        {"fewer bytes received", 60, LumoFileFinish(100, digestOf(bytes))},
    };
    for (const Row& row : rows) {
        auto r = receiver(100);
        await(r->append(bytes.first(row.sent), 0));
        EXPECT_EQ(lumoErrorOf([&] { finish(*r, row.finish); }), QStringLiteral("文件大小或摘要校验失败")) << row.name;
        EXPECT_EQ(partFiles(dir.path()).size(), 1) << row.name;
        EXPECT_EQ(readFile(destination()), "old contents") << row.name;
        r->cancel();
        // The next row counts part files and expects exactly one, so this one must be gone before
        // the loop goes on.
        EXPECT_TRUE(waitFor([&] { return partFiles(dir.path()).isEmpty(); })) << row.name;
    }
    auto r = receiver(100);
    await(r->append(bytes, 0));
    // Released without a cancel: the destructor has to clean up by itself.
    r.reset();
    EXPECT_TRUE(waitFor([&] { return partFiles(dir.path()).isEmpty(); })) << "released receiver deletes its part file";
    EXPECT_EQ(readFile(destination()), "old contents");

    auto replaced = receiver(100);
    await(replaced->append(bytes, 0));
    finish(*replaced, LumoFileFinish(100, digestOf(bytes)));
    EXPECT_EQ(readFile(destination()), bytes);
    // The record is the right one, so it is refused because the receiver has already committed.
    EXPECT_EQ(lumoErrorOf([&] { finish(*replaced, LumoFileFinish(100, digestOf(bytes))); }),
              QStringLiteral("文件大小或摘要校验失败"))
        << "finish after commit";
}

TEST_F(LumoFileReceiverTest, ConstructionFailuresLeaveNothing) {
    EXPECT_EQ(lumoErrorOf([&] { receiver(1, QStringLiteral("..")); }), QStringLiteral("文件信息无效"));
    EXPECT_EQ(lumoErrorOf(LumoFileReceiver::create(LumoFileOffer("a", 1), QUrl("https://127.0.0.1/a"))),
              QStringLiteral("保存位置无效"));
    // The directory "no" does not exist, so the part file cannot be created. The number in the
    // message is the value of ENOENT.
    EXPECT_EQ(lumoErrorOf(LumoFileReceiver::create(LumoFileOffer("a", 1), QUrl::fromLocalFile(dir.filePath("no/a")))),
              QStringLiteral("无法创建临时文件（2）"));
    EXPECT_TRUE(everythingIn(dir.path()).isEmpty());
}

TEST_F(LumoFileReceiverTest, TwoReceiversForOneDestinationUseTwoPartFiles) {
    auto first = receiver(1);
    auto second = receiver(1);
    EXPECT_EQ(partFiles(dir.path()).size(), 2);
    first.reset();
    second.reset();
    EXPECT_TRUE(waitFor([&] { return partFiles(dir.path()).isEmpty(); }));
}

TEST_F(LumoFileReceiverTest, FailedRenameKeepsThePartFileUntilCancel) {
    // A directory that is not empty stands at the destination, and a file cannot be renamed over
    // it. Verification still passes, so the error comes from commit.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out.bin/inside")));
    auto r = receiver(1);
    await(r->append("x", 0));
    const QString error = lumoErrorOf([&] { finish(*r, LumoFileFinish(1, digestOf("x"))); });
    // Only the text around the error number is compared, which leaves the number itself open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("保存文件失败（")) && error.endsWith(QStringLiteral("）"))) << error.toStdString();
    EXPECT_EQ(partFiles(dir.path()).size(), 1);
    r->cancel();
    EXPECT_TRUE(waitFor([&] { return partFiles(dir.path()).isEmpty(); }));
    EXPECT_TRUE(QFileInfo(destination()).isDir());
}

// A cancel while the commit runs on the pool: before the rename the file never reaches the
// destination, whose old file stays, and the commit fails; a rename that has begun goes
// through, and after it nothing is deleted. The cancel tells which it came to. No part file
// stays either way.
TEST_F(LumoFileReceiverTest, ACancelDuringTheCommitDeletesOnlyThePartFile) {
    // The first two moments are reached by holding up a disk access. For the third nothing is held
    // up: the pool finishes while the awaiting task has not yet resumed.
    enum class Moment { duringTheSync, duringTheRename, afterTheRename };
    struct Row {
        const char* name;
        Moment moment;
        LumoFileReceiver::Cancelled cancelled;
        // Null means that the commit has to succeed.
        const char* failure;
        const char* contents;
    };
    using Cancelled = LumoFileReceiver::Cancelled;
    const Row rows[] = {
        {"during the sync", Moment::duringTheSync, Cancelled::now, "文件大小或摘要校验失败", "old contents"},
        {"during the rename", Moment::duringTheRename, Cancelled::byTheRename, nullptr, "x"},
        {"after the rename", Moment::afterTheRename, Cancelled::tooLate, nullptr, "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(destination(), "old contents");
        auto r = receiver(1);
        await(r->append("x", 0));
        await(r->verify(LumoFileFinish(1, digestOf("x"))));
        // Set up after verify has ended, so that the access held up is one the commit makes.
        DiskSeam disk(dir.path(), {.hangAt = row.moment == Moment::duringTheSync     ? std::optional(FileAccess::sync)
                                             : row.moment == Moment::duringTheRename ? std::optional(FileAccess::rename)
                                                                                     : std::nullopt});
        const auto commit = start(r->commit());
        if (row.moment == Moment::afterTheRename) {
            ASSERT_TRUE(waitWithoutEvents([&] { return backgroundPoolIdle(); })) << "before the task has resumed";
            EXPECT_EQ(readFile(destination()), "x");
        } else {
            ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
        }
        // The cancel has to come before the release. The other way round, the commit could run
        // past the moment under test.
        EXPECT_EQ(r->cancel(), row.cancelled);
        disk.release();
        if (row.failure)
            EXPECT_EQ(lumoErrorOf([&] { finish(commit); }), QString::fromUtf8(row.failure));
        else
            EXPECT_NO_THROW(finish(commit));
        // The answer now depends only on how the commit ended, so the row that got byTheRename
        // gets tooLate here.
        EXPECT_EQ(r->cancel(), row.failure ? Cancelled::now : Cancelled::tooLate) << "once the commit has ended";
        r.reset();
        EXPECT_TRUE(waitFor([&] { return partFiles(dir.path()).isEmpty(); }));
        EXPECT_EQ(readFile(destination()), row.contents);
        EXPECT_EQ(everythingIn(dir.path()), QStringList{"out.bin"});
    }
}

// A chunk is written while the next one travels: a write that fails is thrown by the step
// after it, the next chunk or the finish, which then stores and commits nothing.
TEST_F(LumoFileReceiverTest, AFailedWriteFailsTheStepAfterIt) {
    const QByteArray bytes = randomBytes(3 * chunk);
    // The first chunk fits under the limit, and the second can be written only as far as its first
    // 100 bytes.
    const FileSizeLimit limit(chunk + 100);
    {
        auto r = receiver(bytes.size());
        await(r->append(bytes.first(chunk), 0));
        await(r->append(bytes.sliced(chunk, chunk), 1));
        EXPECT_EQ(errnoOf([&] { await(r->append(bytes.sliced(2 * chunk), 2)); }), EFBIG) << "the next chunk";
        // The chunk that reported the error added nothing: the file holds the first chunk and the
        // 100 bytes that fitted.
        EXPECT_EQ(QFileInfo(dir.filePath(partFiles(dir.path()).value(0))).size(), chunk + 100);
    }
    {
        // With just two chunks the failing write is the last one, so verify is the first step that
        // can report it.
        auto r = receiver(2 * chunk);
        await(r->append(bytes.first(chunk), 0));
        await(r->append(bytes.sliced(chunk, chunk), 1));
        EXPECT_EQ(errnoOf([&] { await(r->verify(LumoFileFinish(2 * chunk, digestOf(bytes.first(2 * chunk))))); }), EFBIG)
            << "the finish";
        EXPECT_EQ(lumoErrorOf([&] { await(r->commit()); }), QStringLiteral("文件大小或摘要校验失败"));
    }
    // Both receivers went out of scope without a cancel, so their release has to remove the part
    // files.
    EXPECT_TRUE(waitFor([&] { return partFiles(dir.path()).isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(LumoFileReceiverTest, OnlyAVerifiedFileIsCommitted) {
    writeFile(destination(), "old contents");
    auto r = receiver(1);
    await(r->append("x", 0));
    EXPECT_EQ(lumoErrorOf([&] { await(r->commit()); }), QStringLiteral("文件大小或摘要校验失败")) << "not verified";
    // A failed verification does not end the receiver. The right record is still accepted below,
    // without sending the byte again.
    EXPECT_EQ(lumoErrorOf([&] { await(r->verify(LumoFileFinish(1, digestOf("y")))); }), QStringLiteral("文件大小或摘要校验失败"));
    EXPECT_EQ(lumoErrorOf([&] { await(r->commit()); }), QStringLiteral("文件大小或摘要校验失败")) << "verification failed";
    await(r->verify(LumoFileFinish(1, digestOf("x"))));
    EXPECT_EQ(readFile(destination()), "old contents") << "verifying touches nothing";
    EXPECT_EQ(partFiles(dir.path()).size(), 1);
    await(r->commit());
    EXPECT_EQ(readFile(destination()), "x");
    EXPECT_TRUE(partFiles(dir.path()).isEmpty());
}
