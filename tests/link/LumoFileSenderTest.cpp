/*
 * Reads real files through a file sender and checks the chunks, the finish record and the errors.
 * The constructor already checks the file and its offer. After that nextChunk hands out the bytes
 * until an empty optional marks the end, and only then does finish give the size and digest, once.
 * readNextAhead may start the next read early without changing the results. Many tests change the
 * file between two calls, because the point of the change decides which call fails.
 */
#include "TransferFiles.h"
#include "support/AwaitTask.h"
#include "support/LumoErrorOf.h"

#include "link/LumoError.h"
#include "link/LumoFileSender.h"
#include "link/Sha256.h"
#include "platform/PrivateTempDir.h"

#include <QCryptographicHash>
#include <QUrl>

#include <gtest/gtest.h>

#include <system_error>

using namespace tavrel;
using namespace tavrel::test;

namespace {

constexpr qint64 chunk = LumoFileTransfer::chunkSize;

// Hashes the whole content in one go, so the expected digest does not depend on how the sender cut
// the file into chunks.
QString digestOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class LumoFileSenderTest : public ::testing::Test {
protected:
    // With the default name a second call in the same test writes to the same path, which lets a
    // loop reuse one file. The name also turns up in the offer.
    QString file(const QByteArray& bytes, const QString& name = QStringLiteral("data.bin")) {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Every chunk the sender hands out, then its finish record.
    static std::pair<std::vector<QByteArray>, LumoFileFinish> drain(LumoFileSender& sender) {
        // An empty file gives no chunk at all, so this list may stay empty.
        std::vector<QByteArray> chunks;
        while (auto next = await(sender.nextChunk())) chunks.push_back(*next);
        // Allowed only now: finish throws until nextChunk has returned the empty optional.
        return {chunks, await(sender.finish())};
    }

    PrivateTempDir dir = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
};

}  // namespace

TEST_F(LumoFileSenderTest, ChunkBoundaries) {
    struct Row {
        qint64 size;
        std::vector<qint64> chunks;
    };
    // A size that is an exact multiple of the chunk size ends without an extra empty chunk. Two
    // and a half chunks give three, the last of half size.
    const Row rows[] = {{0, {}}, {1, {1}}, {chunk, {chunk}}, {chunk + 1, {chunk, 1}},
                        {2 * chunk + chunk / 2, {chunk, chunk, chunk / 2}}};
    for (const Row& row : rows) {
        const QByteArray bytes = randomBytes(row.size);
        LumoFileSender sender(QUrl::fromLocalFile(file(bytes)));
        // The offer carries the last part of the path, not the whole path, and the size found at
        // construction.
        EXPECT_EQ(sender.offer(), LumoFileOffer("data.bin", row.size));
        auto [chunks, finish] = drain(sender);
        std::vector<qint64> lengths;
        QByteArray joined;
        for (const QByteArray& c : chunks) {
            lengths.push_back(c.size());
            joined += c;
        }
        EXPECT_EQ(lengths, row.chunks) << row.size;
        EXPECT_EQ(joined, bytes);
        EXPECT_EQ(finish, LumoFileFinish(row.size, digestOf(bytes))) << row.size;
    }
}

TEST_F(LumoFileSenderTest, NoChunkIsRepeatableAndFinishEndsIt) {
    LumoFileSender sender(QUrl::fromLocalFile(file("abc")));
    // Too early, but this does not spoil the sender: the chunk is still handed out on the next
    // line.
    EXPECT_EQ(lumoErrorOf([&] { await(sender.finish()); }), QStringLiteral("文件尚未完整读取或已发生变化"));
    ASSERT_TRUE(await(sender.nextChunk()));
    EXPECT_FALSE(await(sender.nextChunk()));
    // The end can be asked for repeatedly until finish is called. After that the same call throws.
    EXPECT_FALSE(await(sender.nextChunk()));
    EXPECT_EQ(await(sender.finish()).sha256, digestOf("abc"));
    EXPECT_EQ(lumoErrorOf([&] { await(sender.nextChunk()); }), QStringLiteral("文件传输已结束"));
    EXPECT_EQ(lumoErrorOf([&] { await(sender.finish()); }), QStringLiteral("文件尚未完整读取或已发生变化"));
}

TEST_F(LumoFileSenderTest, RefusesWhatIsNoRegularFileOrBreaksTheRules) {
    EXPECT_EQ(lumoErrorOf([&] { LumoFileSender(QUrl::fromLocalFile(dir.path())); }), QStringLiteral("请选择普通文件"));
    // A character device can be opened like a file, yet it is refused with the same message as the
    // directory.
    EXPECT_EQ(lumoErrorOf([&] { LumoFileSender(QUrl::fromLocalFile("/dev/null")); }), QStringLiteral("请选择普通文件"));
    // A missing file is reported as a system error, not with one of the fixed messages used for
    // the other refusals.
    EXPECT_THROW(LumoFileSender(QUrl::fromLocalFile(dir.filePath("missing"))), std::system_error);

    const QString big = file({}, QStringLiteral("big.png"));
    // One byte more than 64 MiB (64 * 1024 * 1024 = 67108864). Resizing sets the length without
    // writing that much data.
    ASSERT_TRUE(QFile::resize(big, 67108865));  // sparse
    for (const char* purpose : {"screenshot", "clipboard-image"})
        EXPECT_EQ(lumoErrorOf([&] {
                      // Only the screenshot gets a third argument. The clipboard image goes
                      // without, just as in the accepted case below, so there the size alone makes
                      // the difference.
                      LumoFileSender(QUrl::fromLocalFile(big), QString(purpose),
                                     QString(purpose) == "screenshot" ? std::optional<QString>("R") : std::nullopt);
                  }),
                  QStringLiteral("文件信息无效"))
            << purpose;
    // The same file passes without a purpose, so the limit belongs to the two purposes and not to
    // files in general.
    EXPECT_EQ(LumoFileSender(QUrl::fromLocalFile(big)).offer().size, 67108865);
    // One byte less is exactly the limit, which is itself allowed.
    ASSERT_TRUE(QFile::resize(big, 67108864));
    EXPECT_EQ(LumoFileSender(QUrl::fromLocalFile(big), QStringLiteral("clipboard-image")).offer().purpose,
              QStringLiteral("clipboard-image"));
}

TEST_F(LumoFileSenderTest, FileThatShrinks) {
    const QString path = file(randomBytes(2 * chunk));
    LumoFileSender sender(QUrl::fromLocalFile(path));
    ASSERT_TRUE(await(sender.nextChunk()));
    ASSERT_TRUE(QFile::resize(path, chunk + 100));
    // After the first chunk only 100 of the expected bytes are left, and they are still handed
    // out. The loss shows one call later, when the file ends before the offered size is reached.
    EXPECT_EQ(await(sender.nextChunk())->size(), 100);
    EXPECT_EQ(lumoErrorOf([&] { await(sender.nextChunk()); }), QStringLiteral("文件在传输期间发生变化"));
}

TEST_F(LumoFileSenderTest, FileThatGrowsMidway) {
    const QString path = file(randomBytes(chunk + 10));
    LumoFileSender sender(QUrl::fromLocalFile(path));
    ASSERT_TRUE(await(sender.nextChunk()));
    appendFile(path, "more");
    // 10 bytes were due, but 14 are there now. The call throws instead of handing out the 10.
    EXPECT_EQ(lumoErrorOf([&] { await(sender.nextChunk()); }), QStringLiteral("文件在传输期间发生变化"));
}

TEST_F(LumoFileSenderTest, FileThatGrowsAfterTheLastChunk) {
    const QString path = file("0123456789");
    LumoFileSender early(QUrl::fromLocalFile(path));
    ASSERT_EQ(await(early.nextChunk())->size(), 10);
    appendFile(path, "x");
    // All 10 offered bytes are out, so this call would have reported the end. It finds one byte
    // too many instead.
    EXPECT_EQ(lumoErrorOf([&] { await(early.nextChunk()); }), QStringLiteral("文件在传输期间发生变化"));

    writeFile(path, "0123456789");
    LumoFileSender late(QUrl::fromLocalFile(path));
    ASSERT_TRUE(await(late.nextChunk()));
    ASSERT_FALSE(await(late.nextChunk()));
    // The end has already been reported here, so it is left to finish to notice the new size.
    appendFile(path, "x");
    EXPECT_EQ(lumoErrorOf([&] { await(late.finish()); }), QStringLiteral("文件尚未完整读取或已发生变化"));
}

TEST_F(LumoFileSenderTest, ContentChangeOfTheSameLengthIsSentAsRead) {
    const QString path = file(QByteArray(chunk + 5, 'a'));
    LumoFileSender sender(QUrl::fromLocalFile(path));
    QByteArray sent = *await(sender.nextChunk());
    writeFile(path, QByteArray(chunk + 5, 'b'));
    sent += *await(sender.nextChunk());
    EXPECT_FALSE(await(sender.nextChunk()));
    // A change that keeps the length is not an error. The result mixes both versions, and the
    // digest below is that of the mixture, so it still matches what a receiver gets.
    EXPECT_EQ(sent, QByteArray(chunk, 'a') + QByteArray(5, 'b'));
    EXPECT_EQ(await(sender.finish()).sha256, digestOf(sent));
}

// Read ahead as the coordinator reads: every chunk taken from a read started after the one
// before it was handed out. The chunks and the digest are those of reading at each call.
TEST_F(LumoFileSenderTest, ReadAheadGivesTheSameChunks) {
    // Empty, one byte, one exact chunk, one byte over, and three and a half chunks: the read ahead
    // meets the end of the file in a different place each time.
    for (const qint64 size : {qint64(0), qint64(1), chunk, chunk + 1, 3 * chunk + chunk / 2}) {
        const QByteArray bytes = randomBytes(size);
        LumoFileSender sender(QUrl::fromLocalFile(file(bytes)));
        QByteArray joined;
        std::vector<qint64> lengths;
        sender.readNextAhead();
        while (auto next = await(sender.nextChunk())) {
            // Started before the chunk in hand is used. After the last chunk this read finds the
            // end, and the loop's next call returns it as the empty optional.
            sender.readNextAhead();
            lengths.push_back(next->size());
            joined += *next;
        }
        EXPECT_EQ(joined, bytes) << size;
        // The number of chunks rounded up: 0 for an empty file, 2 for chunk + 1 bytes, 4 for three
        // and a half chunks.
        EXPECT_EQ(lengths.size(), size_t((size + chunk - 1) / chunk)) << size;
        EXPECT_EQ(await(sender.finish()), LumoFileFinish(size, digestOf(bytes))) << size;
    }
}

// A file that changes size after its next chunk was read ahead fails where, and how, it
// fails without the read ahead.
TEST_F(LumoFileSenderTest, ChangeAfterTheReadAheadShowsAsWithoutIt) {
    const QString path = file(randomBytes(2 * chunk));
    LumoFileSender shrinking(QUrl::fromLocalFile(path));
    ASSERT_TRUE(await(shrinking.nextChunk()));
    shrinking.readNextAhead();
    ASSERT_TRUE(QFile::resize(path, chunk + 100));
    // The read ahead was started on the longer file, yet the chunk must hold just the 100 bytes
    // that are left after the resize.
    EXPECT_EQ(await(shrinking.nextChunk())->size(), 100);
    shrinking.readNextAhead();
    EXPECT_EQ(lumoErrorOf([&] { await(shrinking.nextChunk()); }), QStringLiteral("文件在传输期间发生变化"));

    // Growing while the next chunk is read ahead: the rest of a chunk, or the end of a file of
    // one short chunk.
    for (const QByteArray& start : {randomBytes(chunk + 10), QByteArray("0123456789")}) {
        SCOPED_TRACE(start.size());
        writeFile(path, start);
        LumoFileSender growing(QUrl::fromLocalFile(path));
        ASSERT_TRUE(await(growing.nextChunk()));
        // For the longer content this read is due to fetch the last 10 bytes. For the 10-byte
        // content the first chunk took everything, so it looks for the end.
        growing.readNextAhead();
        appendFile(path, "more");
        EXPECT_EQ(lumoErrorOf([&] { await(growing.nextChunk()); }), QStringLiteral("文件在传输期间发生变化"));
    }

    writeFile(path, "0123456789");
    LumoFileSender afterTheEnd(QUrl::fromLocalFile(path));
    ASSERT_TRUE(await(afterTheEnd.nextChunk()));
    afterTheEnd.readNextAhead();
    // The end was read ahead and reported before the file grew, which leaves finish as the only
    // call that can still notice.
    ASSERT_FALSE(await(afterTheEnd.nextChunk()));
    appendFile(path, "x");
    EXPECT_EQ(lumoErrorOf([&] { await(afterTheEnd.finish()); }), QStringLiteral("文件尚未完整读取或已发生变化"));
}

// The bytes of a same-length change are sent as one read saw them, and the digest is theirs.
TEST_F(LumoFileSenderTest, ContentChangeAfterTheReadAheadKeepsTheDigestOfWhatWasSent) {
    const QString path = file(QByteArray(chunk + 5, 'a'));
    LumoFileSender sender(QUrl::fromLocalFile(path));
    QByteArray sent = *await(sender.nextChunk());
    sender.readNextAhead();
    writeFile(path, QByteArray(chunk + 5, 'b'));
    sent += *await(sender.nextChunk());
    EXPECT_FALSE(await(sender.nextChunk()));
    // Only the length is fixed. The last five bytes may come from before or after the rewrite,
    // depending on when the read ran, so the digest is compared with whatever was sent.
    EXPECT_EQ(sent.size(), chunk + 5);
    EXPECT_EQ(await(sender.finish()).sha256, digestOf(sent));
}

