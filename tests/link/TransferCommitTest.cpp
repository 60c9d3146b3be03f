#include "CoordinatorHarness.h"

#include "platform/BackgroundPool.h"
#include "support/DiskSeam.h"
#include "support/DueTimer.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPromise>

#include <cerrno>
#include <cstring>
#include <functional>
#include <future>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;
using H = CoordinatorHarness;

// The received file's final sync and rename run on the pool: the GUI thread only starts them,
// and the transfer goes on, with the same effects in the same order, once they are done.
namespace {

// A receiving transfer with every chunk in; the finish is left to the test.
void receiveAllButTheFinish(H& h, const QString& id, const QString& name, const QByteArray& bytes) {
    h.offer(id, LumoFileOffer(name, bytes.size()));
    h.choose(name);
    h.chunk(id, 0, bytes);
}

// The same for a screenshot, "S" for the request "REQ".
void receiveScreenshotAllButTheFinish(H& h, const QByteArray& bytes) {
    h.offer("S", LumoFileOffer("shot.png", bytes.size(), QString("screenshot"), QString("REQ")));
    h.choose("shot.png");
    h.chunk("S", 0, bytes);
}

// An image callback that reads the file once the test opens its gate, as one that decodes on
// the pool takes its time.
struct GatedHandOver {
    explicit GatedHandOver(H& h) {
        gate.start();
        h.coordinator->onScreenshot = [this, done = gate.future()](LumoFileOffer, QUrl file) -> QCoro::Task<> {
            started = true;
            co_await done;
            seen = readFile(file.toLocalFile());
            finished = true;
        };
    }
    void open() { gate.finish(); }

    QPromise<void> gate;
    bool started = false;
    bool finished = false;
    QByteArray seen;
};

LumoFrame finishFrame(const QString& id, const QByteArray& bytes) {
    return H::frame("file.finish", id, H::body(LumoFileFinish(bytes.size(), H::digestOf(bytes)).toJson()));
}

// Keeps every thread of the pool busy until released, so a commit started meanwhile waits as
// it would on a slow disk.
class BusyPool {
public:
    BusyPool() {
        EXPECT_TRUE(waitFor([] { return backgroundPool().activeThreadCount() == 0; })) << "the pool is idle first";
        const std::shared_future<void> released = release_.get_future().share();
        for (int i = 0; i < backgroundPool().maxThreadCount(); ++i) backgroundPool().start([released] { released.wait(); });
    }
    ~BusyPool() { release(); }
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

}  // namespace

TEST(TransferCommit, TheFinishIsAnsweredOnceTheFileIsCommitted) {
    H h;
    const QByteArray bytes = randomBytes(1000);
    receiveAllButTheFinish(h, "T", "a.bin", bytes);
    const auto events = h.events.size();
    h.deliverNow(finishFrame("T", bytes));
    EXPECT_EQ(h.events.size(), events) << "nothing has ended while the disk work runs";
    EXPECT_EQ(h.last().header.type, "file.chunk.ack");
    ASSERT_TRUE(h.waitForStatus("文件已接收并保存"));
    EXPECT_EQ(std::vector<QString>(h.events.begin() + events, h.events.end()),
              (std::vector<QString>{"receiving false", "ended a.bin true", "status 文件已接收并保存"}));
    EXPECT_EQ(h.last().header, LumoHeader(1, "T", "file.result", std::nullopt, std::nullopt));
    EXPECT_EQ(readFile(h.dir.filePath("a.bin")), bytes);
    EXPECT_TRUE(partFiles(h.dir.path()).isEmpty());
}

// Frames that come behind a received image wait until it has been handed over, as when that
// work blocked this thread: the cancel finds the transfer ended, and the next offer finds the
// incoming side free. Another frame's handling takes its turn too.
TEST(TransferCommit, FramesBehindAnImageAreHandledAfterItInOrder) {
    H h;
    const QByteArray bytes = randomBytes(1000);
    QByteArray handedOver;
    h.coordinator->onScreenshot = [&](LumoFileOffer, QUrl file) -> QCoro::Task<> {
        handedOver = readFile(file.toLocalFile());
        co_return;
    };
    receiveScreenshotAllButTheFinish(h, bytes);
    h.answerAtOnce = [&](const LumoFileOffer& offer) {
        return std::optional<QUrl>(QUrl::fromLocalFile(h.dir.filePath(offer.name)));
    };
    h.deliverNow(finishFrame("S", bytes));
    h.deliverNow(H::frame("file.cancel", "S"));
    h.coordinator->handleInOrder(H::frame("clipboard.text", "X", "text"), [&] { h.events.push_back("another frame"); });
    EXPECT_FALSE(std::count(h.events.begin(), h.events.end(), "another frame")) << "it waits";
    h.deliverNow(H::frame("file.offer", "U", H::body(LumoFileOffer("b.bin", 2).toJson())));
    h.deliverNow(H::frame("file.chunk", "U", "ok", QString("U"), 0));
    h.deliverNow(finishFrame("U", "ok"));
    ASSERT_TRUE(waitFor([&] { return h.hasStatus("文件已接收并保存") && h.last().header.id == "U" &&
                                     h.last().header.type == "file.result"; }));
    EXPECT_EQ(h.sentTypes(), QStringList({"file.ready", "file.chunk.ack", "file.result", "file.ready",
                                          "file.chunk.ack", "file.result"}));
    EXPECT_FALSE(h.hasStatus("对方取消了文件传输"));
    const auto another = std::find(h.events.begin(), h.events.end(), "another frame");
    ASSERT_NE(another, h.events.end());
    EXPECT_EQ(*std::prev(another), "status 远程截图已复制到剪贴板") << "after the hand-over";
    EXPECT_EQ(*std::next(another), "receiving true") << "before the next offer";
    EXPECT_EQ(handedOver, bytes);
    EXPECT_EQ(readFile(h.dir.filePath("b.bin")), "ok");
}

// The frames held behind an image are bounded in number and in bytes: up to the limits they
// are all handled in order once the image is handed over; the frame beyond them is dropped,
// and so is every later one, and the owner is told once, to end the session.
TEST(TransferCommit, TheFramesHeldBehindAnImageAreBounded) {
    // Identifiers of one width, so that frames of one payload hold as many bytes.
    const auto id = [](int i) { return QStringLiteral("F%1").arg(i, 3, 10, QChar(u'0')); };
    // What a clipboard text holds while it waits, beyond its payload: its identifier and type.
    const qint64 texts = (id(0).size() + QStringLiteral("clipboard.text").size()) * qint64(sizeof(QChar));
    const auto holding = [&](int i, qint64 bytes) {
        return H::frame("clipboard.text", id(i), QByteArray(bytes - texts, 'a'));
    };
    constexpr int largeFrames = 16;
    const qint64 large = HeldFrames::maxBytes / largeFrames;
    struct Case {
        const char* name;
        int frames;
        qint64 bytesEach;
        bool fits;
    };
    const Case cases[] = {
        {"as many frames as may wait", int(HeldFrames::maxFrames), texts + 100, true},
        {"one frame more", int(HeldFrames::maxFrames) + 1, texts + 100, false},
        {"as many bytes as may wait", largeFrames, large, true},
        // The last frame holds one byte of payload.
        {"one byte more", largeFrames + 1, large, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h;
        const QByteArray bytes = randomBytes(100);
        receiveScreenshotAllButTheFinish(h, bytes);
        GatedHandOver handOver(h);
        h.deliverNow(finishFrame("S", bytes));
        ASSERT_TRUE(waitFor([&] { return handOver.started; }));
        std::vector<int> handled;
        for (int i = 0; i < c.frames; ++i) {
            const qint64 size = c.bytesEach == large && i == largeFrames ? texts + 1 : c.bytesEach;
            h.coordinator->handleInOrder(holding(i, size), [&handled, i] { handled.push_back(i); });
        }
        if (!c.fits) h.coordinator->handleInOrder(holding(999, texts + 1), [&handled] { handled.push_back(999); });
        EXPECT_TRUE(handled.empty()) << "they wait";
        EXPECT_EQ(std::count(h.events.begin(), h.events.end(), "too many held frames"), c.fits ? 0 : 1);
        handOver.open();
        ASSERT_TRUE(h.waitForStatus("远程截图已复制到剪贴板"));
        EXPECT_TRUE(H::settle());
        std::vector<int> expected;
        for (int i = 0; c.fits && i < c.frames; ++i) expected.push_back(i);
        EXPECT_EQ(handled, expected);
    }
}

// A plain file's last steps, here a final sync that hangs, hold nothing up: what comes
// meanwhile is handled at once, as while the file still came in. The next offer is turned
// away, as the incoming side is not free yet; the computer's own transfer goes on.
TEST(TransferCommit, APlainFilesLastStepsHoldNothingUp) {
    H h;
    h.coordinator->start(QUrl::fromLocalFile(h.file("out.bin", "outgoing")));
    const QString out = h.offeredId();
    receiveAllButTheFinish(h, "T", "a.bin", "data");
    DiskSeam disk(h.dir.path(), {.hangAt = FileAccess::sync});
    h.deliverNow(finishFrame("T", "data"));
    ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));

    h.coordinator->handleInOrder(H::frame("clipboard.text", "X", "text"), [&] { h.events.push_back("another frame"); });
    EXPECT_EQ(h.events.back(), "another frame");
    h.deliverNow(H::frame("file.offer", "U", H::body(LumoFileOffer("b.bin", 2).toJson())));
    EXPECT_EQ(h.last().header, LumoHeader(1, "U", "file.ready", std::nullopt, std::nullopt));
    EXPECT_EQ(h.last().payload, H::answer(false));
    h.deliverNow(H::frame("file.ready", out, H::answer(true)));
    ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.chunk"; }));
    h.deliverNow(H::frame("file.chunk.ack", out, {}, out, 0));
    ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.finish"; }));
    h.deliverNow(H::frame("file.result", out, H::answer(true)));
    EXPECT_EQ(h.events.back(), "status 文件已发送并由对方保存");
    EXPECT_TRUE(disk.hanging()) << "all of it while the sync still hung";

    disk.release();
    ASSERT_TRUE(h.waitForStatus("文件已接收并保存"));
    EXPECT_EQ(h.last().header, LumoHeader(1, "T", "file.result", std::nullopt, std::nullopt));
    EXPECT_EQ(readFile(h.dir.filePath("a.bin")), "data");
}

// The transfer still runs while its finish awaits the disk or the image's hand-over: a
// cancellation ends it at once, with its own status and notice, and the late step then leaves
// nothing, hands nothing over and says nothing.
TEST(TransferCommit, ACancellationDuringTheCommitEndsTheTransfer) {
    enum class Step { sync, rename, handOver };
    struct Case {
        const char* name;
        Step step;
        std::function<void(LumoTransferCoordinator&)> cancel;
        const char* status;
        bool notified;
    };
    const Case cases[] = {
        {"the screenshot's request ends during the sync", Step::sync,
         [](LumoTransferCoordinator& c) { c.cancelScreenshot("REQ"); }, "截图接收已取消", true},
        {"the user cancels during the rename", Step::rename, [](LumoTransferCoordinator& c) { c.cancelAll(true); },
         "文件接收已取消", true},
        {"companion mode stops during the hand-over", Step::handOver,
         [](LumoTransferCoordinator& c) { c.cancelAll(false); }, "文件接收已取消", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h;
        const QByteArray bytes = randomBytes(100);
        receiveScreenshotAllButTheFinish(h, bytes);
        GatedHandOver handOver(h);
        DiskSeam disk(h.dir.path(), {.hangAt = c.step == Step::sync ? std::optional(FileAccess::sync)
                                               : c.step == Step::rename ? std::optional(FileAccess::rename)
                                                                        : std::nullopt});
        h.deliverNow(finishFrame("S", bytes));
        ASSERT_TRUE(waitFor([&] { return c.step == Step::handOver ? handOver.started : disk.hanging(); }));
        const auto before = h.events.size();
        c.cancel(*h.coordinator);
        EXPECT_EQ(std::vector<QString>(h.events.begin() + before, h.events.end()),
                  (std::vector<QString>{"receiving false", "ended shot.png false", QString("status ") + c.status}));
        EXPECT_EQ(h.sentTypes().last(), QString(c.notified ? "file.cancel" : "file.chunk.ack"));

        disk.release();
        handOver.open();
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(h.events.size(), before + 3) << "the late step says nothing";
        EXPECT_EQ(handOver.finished, c.step == Step::handOver) << "only a hand-over under way goes on";
        EXPECT_FALSE(h.sentTypes().contains("file.result"));
        EXPECT_TRUE(everythingIn(h.dir.path()).isEmpty()) << everythingIn(h.dir.path()).join(' ').toStdString();
    }
}

// The user replaces an old file, and the transfer is cancelled or times out while the commit
// runs. Before the rename the old file stays and the part file goes. A cancel or time-out that
// comes while the rename runs waits for it, as the rename cannot be called back: once it has
// succeeded the transfer is received, and the phone gets "file.result" {"ok":true}; a rename
// that fails ends the transfer as the cancel would have, and the old file stays. Once the
// rename has succeeded the transfer is received too, even though the commit has not resumed
// yet, whether the user or the phone cancelled.
TEST(TransferCommit, ACancelDuringTheCommitNeverDeletesASavedFile) {
    enum class Moment { duringTheSync, duringTheRename, duringAFailingRename, afterTheRename };
    constexpr std::chrono::milliseconds step = 2s;
    const auto byTheUser = [](H& h) { h.coordinator->cancelAll(true); };
    const auto byThePhone = [](H& h) { h.deliverNow(H::frame("file.cancel", "T")); };
    // Half a step after the step's time-out has fallen due, a step before it would give up on
    // the rename.
    const auto byTheTimeOut = [step](H&) {
        const DueTimer due(step + step / 2);
        ASSERT_TRUE(waitFor([&] { return due.passed(); }));
    };
    struct Case {
        const char* name;
        Moment moment;
        std::function<void(H&)> cancel;
        const char* contents;
        const char* status;
        const char* answer;
    };
    const Case cases[] = {
        {"the user, before the rename", Moment::duringTheSync, byTheUser, "old contents", "文件接收已取消", "file.cancel"},
        {"the user, during the rename", Moment::duringTheRename, byTheUser, "new contents", "文件已接收并保存",
         "file.result"},
        {"the phone, during the rename", Moment::duringTheRename, byThePhone, "new contents", "文件已接收并保存",
         "file.result"},
        {"the time-out, during the rename", Moment::duringTheRename, byTheTimeOut, "new contents", "文件已接收并保存",
         "file.result"},
        {"the user, during a rename that fails", Moment::duringAFailingRename, byTheUser, "old contents",
         "文件接收已取消", "file.cancel"},
        {"the time-out, during a rename that fails", Moment::duringAFailingRename, byTheTimeOut, "old contents",
         "文件接收超时", "file.cancel"},
        {"the user, after the rename", Moment::afterTheRename, byTheUser, "new contents", "文件已接收并保存",
         "file.result"},
        {"the phone, after the rename", Moment::afterTheRename, byThePhone, "new contents", "文件已接收并保存",
         "file.result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, step, step});
        writeFile(h.dir.filePath("a.bin"), "old contents");
        const QByteArray bytes = "new contents";
        receiveAllButTheFinish(h, "T", "a.bin", bytes);
        const bool renameFails = c.moment == Moment::duringAFailingRename;
        DiskSeam disk(h.dir.path(), {.failErrno = renameFails ? EACCES : 0,
                                     .hangAt = c.moment == Moment::duringTheSync ? FileAccess::sync : FileAccess::rename,
                                     .failAt = renameFails ? std::optional(FileAccess::rename) : std::nullopt});
        h.deliverNow(finishFrame("T", bytes));
        ASSERT_TRUE(waitFor([&] { return disk.hanging(); }));
        if (c.moment == Moment::afterTheRename) {
            disk.release();
            // The rename's task has ended once the pool is idle; its end has not come back yet.
            ASSERT_TRUE(waitWithoutEvents([&] { return backgroundPoolIdle(); }));
            ASSERT_EQ(readFile(h.dir.filePath("a.bin")), bytes);
        }
        const std::size_t sent = h.sent.size();
        const std::size_t events = h.events.size();
        c.cancel(h);
        if (c.moment == Moment::duringTheRename || renameFails) {
            EXPECT_EQ(h.sent.size(), sent) << "nothing is said while the rename runs";
            EXPECT_EQ(h.events.size(), events) << "the transfer goes on";
        }
        disk.release();
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(h.statuses().section(u'|', -1), c.status);
        EXPECT_EQ(h.sentTypes().last(), c.answer);
        EXPECT_EQ(h.sentTypes().count("file.result") + h.sentTypes().count("file.cancel"), 1) << "answered once";
        if (QString(c.answer) == "file.result") {
            EXPECT_EQ(h.last().payload, H::answer(true));
            EXPECT_EQ(h.events[h.events.size() - 2], "ended a.bin true");
        }
        EXPECT_EQ(readFile(h.dir.filePath("a.bin")), c.contents);
        EXPECT_EQ(everythingIn(h.dir.path()), QStringList{"a.bin"}) << "no part file";
    }
}

// The new name is on the disk before the phone hears "ok": the folder is synced after the
// rename and before "file.result". A folder whose sync fails ends the transfer as a failed sync
// of the file would, with the system's description, and one whose sync never comes back ends it
// by the step's time-out; the rename has replaced the old file either way, and no part file
// stays.
TEST(TransferCommit, TheFolderIsSyncedBeforeTheResult) {
    struct Case {
        const char* name;
        DiskSeam::Behaviour disk;
        QString status;
    };
    const Case cases[] = {
        {"synced", {}, "文件已接收并保存"},
        {"the sync fails", {.failErrno = EIO, .failAt = FileAccess::syncFolder},
         "文件传输失败：" + QString::fromLocal8Bit(std::strerror(EIO))},
        {"the sync never comes back", {.hangAt = FileAccess::syncFolder}, "文件接收超时"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H h(LumoTransferTimeouts{1h, 1h, 1h, 1h, 300ms, 300ms});
        writeFile(h.dir.filePath("a.bin"), "old contents");
        const QByteArray bytes = "new contents";
        receiveAllButTheFinish(h, "T", "a.bin", bytes);
        DiskSeam disk(h.dir.path(), c.disk);
        int folderSyncsAtTheAnswer = -1;
        h.afterCompletion = [&](const LumoFrame& frame) {
            if (frame.header.type == "file.result" || frame.header.type == "file.cancel")
                folderSyncsAtTheAnswer = disk.count(FileAccess::syncFolder);
        };
        h.deliverNow(finishFrame("T", bytes));
        ASSERT_TRUE(waitFor([&] { return h.answered(2); }));
        EXPECT_EQ(folderSyncsAtTheAnswer, 1) << "the folder's sync had begun";
        EXPECT_EQ(h.statuses().section(u'|', -1), c.status);
        EXPECT_EQ(h.last().header.type, c.status == "文件已接收并保存" ? "file.result" : "file.cancel");
        disk.release();
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(readFile(h.dir.filePath("a.bin")), bytes);
        EXPECT_EQ(everythingIn(h.dir.path()), QStringList{"a.bin"}) << "no part file";
    }
}

// A rename that fails, because a folder is in the way or the disk refuses it, ends the
// transfer with the system's number, tells the phone, and leaves the destination as it was.
TEST(TransferCommit, AFailedRenameEndsTheTransferAsBefore) {
    struct Case {
        const char* name;
        bool folderInTheWay;
        int error;
    };
    for (const Case& c : {Case{"a folder in the way", true, EISDIR}, Case{"the disk refuses it", false, EACCES}}) {
        SCOPED_TRACE(c.name);
        H h;
        if (c.folderInTheWay) {
            ASSERT_TRUE(QDir(h.dir.path()).mkpath(QStringLiteral("a.bin/inside")));
        }
        const DiskSeam disk(h.dir.path(), {.failErrno = c.error, .failAt = c.folderInTheWay
                                                                             ? std::nullopt
                                                                             : std::optional(FileAccess::rename)});
        receiveAllButTheFinish(h, "T", "a.bin", "x");
        h.deliver(finishFrame("T", "x"));
        ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.cancel"; }));
        const QString failure = QStringLiteral("文件传输失败：保存文件失败（%1）").arg(c.error);
        EXPECT_EQ(h.events.back(), "status " + failure);
        EXPECT_TRUE(h.logs.contains(failure));
        EXPECT_EQ(h.events[h.events.size() - 2], "ended a.bin false");
        EXPECT_TRUE(partFiles(h.dir.path()).isEmpty());
        EXPECT_EQ(QFileInfo(h.dir.filePath("a.bin/inside")).isDir(), c.folderInTheWay);
        EXPECT_EQ(QFileInfo::exists(h.dir.filePath("a.bin")), c.folderInTheWay);
    }
}

// Dropped while the finish awaits the disk (companion mode stopped): the work ends without
// it, nothing is moved onto the destination and no part file stays. The disk holds the final
// sync until the drop: a commit that got to its rename first would rightly save the file.
TEST(TransferCommit, ACoordinatorDroppedMeanwhileLeavesNoPartFile) {
    for (const bool renameFails : {false, true}) {
        H h;
        if (renameFails) {
            ASSERT_TRUE(QDir(h.dir.path()).mkpath(QStringLiteral("a.bin/inside")));
        }
        DiskSeam disk(h.dir.path(), {.hangAt = FileAccess::sync});
        receiveAllButTheFinish(h, "T", "a.bin", "data");
        h.deliverNow(finishFrame("T", "data"));
        ASSERT_TRUE(waitFor([&] { return disk.hanging(); })) << renameFails;
        h.coordinator.reset();
        disk.release();
        EXPECT_TRUE(waitFor([&] { return partFiles(h.dir.path()).isEmpty(); })) << renameFails;
        EXPECT_TRUE(H::settle());
        EXPECT_EQ(QFileInfo(h.dir.filePath("a.bin")).isDir(), renameFails);
        EXPECT_EQ(QFileInfo::exists(h.dir.filePath("a.bin")), renameFails);
        EXPECT_FALSE(h.hasStatus("文件已接收并保存")) << renameFails;
    }
}

// The outgoing side's time-out keeps running while a received image is committed and handed
// over. As when that work blocked this thread, an acknowledgement that came in meanwhile is
// handled before a time-out that fell due after it, and one that is still due fires after it.
TEST(TransferCommit, AnOutgoingTimeOutThatFallsDueMeanwhileComesAfterTheFramesBeforeIt) {
    for (const bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        H h(LumoTransferTimeouts{1h, 200ms, 1h, 1h, 1h, 1h});
        h.coordinator->start(QUrl::fromLocalFile(h.file("out.bin", "data")));
        const QString out = h.offeredId();
        h.deliver(H::frame("file.ready", out, H::answer(true)));
        ASSERT_EQ(h.last().header.type, "file.chunk");
        h.coordinator->onScreenshot = [](LumoFileOffer, QUrl) -> QCoro::Task<> { co_return; };
        receiveScreenshotAllButTheFinish(h, "in");

        BusyPool pool;
        h.deliverNow(finishFrame("S", "in"));
        if (acknowledged) h.deliverNow(H::frame("file.chunk.ack", out, {}, out, 0));
        QTimer::singleShot(400ms, [&] { pool.release(); });
        ASSERT_TRUE(h.waitForStatus("远程截图已复制到剪贴板"));
        if (acknowledged) {
            // The end of the file is read on the lane, after the commit.
            ASSERT_TRUE(waitFor([&] { return h.last().header.type == "file.finish"; }));
            EXPECT_EQ(h.last().header, LumoHeader(1, out, "file.finish", std::nullopt, std::nullopt));
            EXPECT_TRUE(h.coordinator->sending());
            EXPECT_FALSE(h.hasStatus("文件发送超时"));
        } else {
            ASSERT_TRUE(h.waitForStatus("文件发送超时"));
            EXPECT_EQ(h.statuses().section(u'|', -2), "远程截图已复制到剪贴板|文件发送超时");
            EXPECT_EQ(h.last().header, LumoHeader(1, out, "file.cancel", std::nullopt, std::nullopt));
        }
    }
}

// An image callback that decodes on the pool takes a while too: until it ends, frames wait as
// during the commit, the file stays for it, and the transfer then ends as it would have at once.
TEST(TransferCommit, ASlowImageHandOverHoldsTheFramesThatArriveMeanwhile) {
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped);
        H h;
        const QByteArray bytes = randomBytes(100);
        receiveScreenshotAllButTheFinish(h, bytes);
        GatedHandOver handOver(h);
        h.deliverNow(finishFrame("S", bytes));
        ASSERT_TRUE(waitFor([&] { return handOver.started; }));
        h.deliverNow(H::frame("file.cancel", "S"));
        EXPECT_FALSE(h.hasStatus("远程截图已复制到剪贴板"));
        EXPECT_EQ(h.last().header.type, "file.chunk.ack");
        const std::size_t sent = h.sent.size();
        if (dropped) h.coordinator.reset();
        handOver.open();
        ASSERT_TRUE(waitFor([&] { return handOver.finished; }));
        EXPECT_EQ(handOver.seen, bytes);
        if (dropped) {
            EXPECT_EQ(h.sent.size(), sent);
        } else {
            ASSERT_TRUE(h.waitForStatus("远程截图已复制到剪贴板"));
            // The cancel that came meanwhile found the transfer ended.
            EXPECT_EQ(h.last().header, LumoHeader(1, "S", "file.result", std::nullopt, std::nullopt));
            EXPECT_FALSE(h.hasStatus("对方取消了文件传输"));
        }
        EXPECT_TRUE(waitFor([&] {
            return QDir(h.dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        }));
    }
}
