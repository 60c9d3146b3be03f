#include "link/BackgroundSha256.h"

#include <QCryptographicHash>
#include <QThreadPool>

#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

QByteArray pattern(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(i * 31 + seed + i / 4096);
    return bytes;
}

}  // namespace

// Pieces hashed on the pool give the digest of the whole, in order, with empty pieces
// between them; a digest in the middle leaves the running state usable.
TEST(BackgroundSha256, DigestOfThePiecesInOrder) {
    const std::vector<QByteArray> pieces{pattern(262144, 1), QByteArray(), pattern(1, 2), pattern(262144, 3),
                                         QByteArray(), pattern(100000, 4)};
    BackgroundLane lane;
    BackgroundSha256 hash(lane);
    QCryptographicHash expected(QCryptographicHash::Sha256);
    for (const QByteArray& piece : pieces) {
        hash.update(piece);
        expected.addData(piece);
        if (piece.size() == 1) {
            EXPECT_EQ(await(hash.digest()), expected.result());
        }
    }
    EXPECT_EQ(await(hash.digest()), expected.result());
    EXPECT_EQ(await(hash.digest()), expected.result());
}

TEST(BackgroundSha256, NothingFedIsTheDigestOfEmptyInput) {
    BackgroundLane lane;
    BackgroundSha256 hash(lane);
    hash.update(QByteArray());
    EXPECT_EQ(await(hash.digest()).toHex(), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// The hashing runs on the program's own pool: a global pool whose every thread is taken (it
// has as many as cores) must not hold up a transfer's digest.
TEST(BackgroundSha256, HashesOnTheProgramsPoolNotTheGlobalOne) {
    using namespace std::chrono_literals;
    QThreadPool& global = *QThreadPool::globalInstance();
    const int threads = global.maxThreadCount();
    global.setMaxThreadCount(1);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    global.start([&started, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();

    const QByteArray piece = pattern(262144, 5);
    BackgroundLane lane;
    BackgroundSha256 hash(lane);
    hash.update(piece);
    const auto digest = start(hash.digest());
    const bool done = waitFor([&] { return digest->done; }, 10s);
    release.set_value();
    global.waitForDone();
    global.setMaxThreadCount(threads);
    EXPECT_TRUE(done) << "the digest waited for the busy global pool";
    EXPECT_EQ(finish(digest), QCryptographicHash::hash(piece, QCryptographicHash::Sha256));
}
