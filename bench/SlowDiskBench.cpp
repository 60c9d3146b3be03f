// A large file from the phone onto slow disks and onto memory, in one run, over a real
// loopback TLS connection between the pairing server with its transfer coordinator and a peer
// coordinator on another thread. For each file system it prints the transfer's throughput
// against the disk's own `dd if=/dev/zero bs=1M conv=fsync` of the same size, measured just
// before it, the time from the phone's finish to the result (the last write-back, the sync,
// the rename and the folder's sync), and the most of this process's data that was dirty or
// under write-back meanwhile; for memory (tmpfs) the median of a few rounds, to set beside the
// transfer benchmark's. Each prints the GUI thread's longest stall. Exits non-zero when a
// target of a disk is missed or a copy does not match.
//
//   tavrel_bench_slow_disk [--size-mib N] [--disk DIR]... [--memory DIR]
//
// Each DIR is a folder on a slow disk; without one only memory is measured.
// bench/slow-disk.sh makes such disks (ext4, and NTFS through ntfs-3g, each on a loop device
// whose writes the block cgroup throttles) and runs this, and ntfs-3g, in a memory cgroup of
// their own, whose counters then give the dirty data; elsewhere the system's are read, and
// other writers count too. The source file is in memory (/dev/shm by default).
#include "TransferBenchPeer.h"
#include "TransferBenchSupport.h"
#include "TransferProbes.h"

#include "link/LumoPairing.h"
#include "link/LumoPairingServer.h"
#include "link/LumoTLSIdentity.h"
#include "link/LumoTransferCoordinator.h"
#include "platform/AllocatorTuning.h"
#include "platform/PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace tavrel::bench;

namespace {

// Against the disk's own dd with its fsync: the transfer keeps the disk busy all along.
constexpr double diskRatioTarget = 0.8;
// The finish has at most the last few MiB to write out; at a few MB/s that is about a second.
constexpr double finishLimitSeconds = 2.5;
// What the file may hold in memory that is not on the disk yet.
constexpr qint64 dirtyLimit = 16 << 20;
constexpr int memoryRounds = 3;

struct Options {
    qint64 size = 512LL << 20;
    QStringList disks;
    QString memory = memoryBackedFolder();
};

Options parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--size-mib") options.size = arguments[i + 1].toLongLong() << 20;
        if (arguments[i] == u"--disk") options.disks << arguments[i + 1];
        if (arguments[i] == u"--memory") options.memory = arguments[i + 1];
    }
    return options;
}

// The file system's name as the mount table gives it: "fuseblk" for ntfs-3g.
QString fileSystemOf(const QString& folder) {
    return QString::fromUtf8(QStorageInfo(folder).fileSystemType());
}

// This process's data in the page cache that is dirty or under write-back: from the counters
// of its memory cgroup when it has one of its own, else from the system's.
class DirtyData {
public:
    DirtyData() {
        QFile groups(QStringLiteral("/proc/self/cgroup"));
        if (!groups.open(QIODevice::ReadOnly)) return;
        for (const QByteArray& line : groups.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() != 3 || fields[2] == "/") continue;
            if (fields[1] == "memory") {
                stat_ = QStringLiteral("/sys/fs/cgroup/memory") + QString::fromUtf8(fields[2]) + "/memory.stat";
                keys_ = {"dirty", "writeback"};
            } else if (fields[0] == "0" && fields[1].isEmpty() && stat_.isEmpty()) {
                stat_ = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(fields[2]) + "/memory.stat";
                keys_ = {"file_dirty", "file_writeback"};
            }
        }
        if (!QFile::exists(stat_)) stat_.clear();
    }

    const char* source() const { return stat_.isEmpty() ? "the whole system's" : "this process's memory cgroup's"; }

    qint64 now() const {
        if (stat_.isEmpty()) return statusFieldOf("/proc/meminfo", {"Dirty", "Writeback"}, 1024);
        return statusFieldOf(stat_, keys_, 1);
    }

private:
    static qint64 statusFieldOf(const QString& path, const QList<QByteArray>& keys, qint64 unit) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return 0;
        qint64 sum = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 2) continue;
            QByteArray key = fields[0];
            if (key.endsWith(':')) key.chop(1);
            if (keys.contains(key)) sum += fields[1].toLongLong() * unit;
        }
        return sum;
    }

    QString stat_;
    QList<QByteArray> keys_;
};

// The most of DirtyData while it runs, sampled every few milliseconds on a thread of its own.
class DirtyPeak {
public:
    explicit DirtyPeak(const DirtyData& data)
        : thread_([this, &data] {
              while (!stop_) {
                  peak_ = std::max<qint64>(peak_, data.now());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~DirtyPeak() { stopped(); }

    qint64 stopped() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<qint64> peak_{0};
    std::thread thread_;
};

// The disk's own speed for the same size: dd with a sync at its end, as a copy onto it would.
std::optional<double> ddSeconds(const QString& folder, qint64 size) {
    const QString target = folder + QStringLiteral("/dd-reference.bin");
    QProcess dd;
    QElapsedTimer timer;
    timer.start();
    dd.start(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), "of=" + target, QStringLiteral("bs=1M"),
                                    QStringLiteral("count=%1").arg(size >> 20), QStringLiteral("conv=fsync"),
                                    QStringLiteral("status=none")});
    const bool ran = dd.waitForFinished(-1) && dd.exitStatus() == QProcess::NormalExit && dd.exitCode() == 0;
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(target);
    if (!ran) std::printf("dd failed: %s\n", dd.readAllStandardError().constData());
    return ran ? std::optional(seconds) : std::nullopt;
}

struct Received {
    double seconds = 0;
    double finishSeconds = 0;
    qint64 dirtyPeak = 0;
    double longestStallMs = 0;
    QString status;
    bool intact = false;
};

}  // namespace

int main(int argc, char** argv) {
    tuneAllocatorForFrames();
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    std::printf("size %.0f MiB from the phone\n", options.size / mib);

    const LumoTLSIdentity identity = LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"));
    const LumoPairingOffer offer = LumoPairingOffer::create();
    PrivateTempDir scratch = PrivateTempDir::createIn(options.memory, QStringLiteral("tavrel-bench-"));
    const QString source = scratch.filePath(QStringLiteral("source.bin"));
    const QString sourceDigest = writeSource(source, options.size);

    // The computer's end: the pairing server on its thread, the coordinator on this one, which
    // saves into `destination`.
    QObject context;
    QUuid session;
    quint16 port = 0;
    QString destination;
    std::unique_ptr<LumoTransferCoordinator> coordinator;
    auto server = std::make_unique<LumoPairingServer>(identity, offer.gate());
    server->onReady = [&](quint16 p) { QMetaObject::invokeMethod(&context, [&, p] { port = p; }); };
    server->onPaired = [&](QUuid s) { QMetaObject::invokeMethod(&context, [&, s] { session = s; }); };
    std::atomic<std::chrono::steady_clock::rep> finishArrived{0};
    server->onFrame = [&](QUuid, LumoFrame frame) {
        if (frame.header.type == u"file.finish")
            finishArrived = std::chrono::steady_clock::now().time_since_epoch().count();
        QMetaObject::invokeMethod(&context, [&, frame = std::move(frame)]() mutable { coordinator->receive(std::move(frame)); });
    };
    coordinator = std::make_unique<LumoTransferCoordinator>(
        [&](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
            server->send(std::move(frame), session, std::move(completion));
        },
        [&](const LumoFileOffer&, LumoTransferCoordinator::DestinationCompletion completion) {
            completion(QUrl::fromLocalFile(destination));
        });
    QString status;
    std::chrono::steady_clock::time_point ended;
    coordinator->onStatus = [&](const QString& text) {
        if (!isFinal(text)) return;
        status = text;
        ended = std::chrono::steady_clock::now();
    };
    server->start();
    if (!waitUntil([&] { return port != 0; }, 30)) return 2;

    // The phone's end; it receives nothing here.
    BenchPhone phone(scratch.path());
    TransferBenchPeer* peer = phone.peer();
    bool paired = false;
    phone.pair(port, identity.certificate(), offer.token(),
               [&] { QMetaObject::invokeMethod(&context, [&] { paired = true; }); });
    if (!waitUntil([&] { return paired && !session.isNull(); }, 30)) return 2;

    const DirtyData dirty;
    const auto receiveInto = [&](const QString& folder) {
        Received r;
        destination = folder + QStringLiteral("/received.bin");
        status.clear();
        finishArrived = 0;
        DirtyPeak peak(dirty);
        const StallWatchdog watchdog;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(peer, [&] { peer->coordinator().start(QUrl::fromLocalFile(source)); });
        waitUntil([&] { return !status.isEmpty(); });
        r.seconds = timer.nsecsElapsed() / 1e9;
        r.dirtyPeak = peak.stopped();
        r.longestStallMs = watchdog.longestMs();
        r.status = status;
        const std::chrono::steady_clock::time_point finish{std::chrono::steady_clock::duration(finishArrived.load())};
        r.finishSeconds = finishArrived ? std::chrono::duration<double>(ended - finish).count() : -1;
        r.intact = digestOfFile(destination) == sourceDigest;
        QFile::remove(destination);
        return r;
    };

    bool met = true;
    for (const QString& disk : options.disks) {
        const std::optional<double> dd = ddSeconds(disk, options.size);
        const Received r = receiveInto(disk);
        const double ratio = dd ? *dd / r.seconds : 0;
        std::printf("%s %s: dd conv=fsync %.1f MiB/s; transfer %.1f MiB/s = %.2f of it (target %.2f); "
                    "finish to result %.2f s (limit %.1f s); dirty or under write-back at most %.1f MiB, %s "
                    "(limit %.0f MiB); longest GUI stall %.1f ms; %s, copy %s\n",
                    qPrintable(fileSystemOf(disk)), qPrintable(disk), dd ? rate(options.size, *dd) : 0.0,
                    rate(options.size, r.seconds), ratio, diskRatioTarget, r.finishSeconds, finishLimitSeconds,
                    r.dirtyPeak / mib, dirty.source(), dirtyLimit / mib, r.longestStallMs, qPrintable(r.status),
                    r.intact ? "verified" : "DOES NOT match");
        std::fflush(stdout);
        met = met && dd && r.intact && ratio >= diskRatioTarget && r.finishSeconds >= 0 &&
              r.finishSeconds <= finishLimitSeconds && r.dirtyPeak <= dirtyLimit;
    }
    if (options.disks.isEmpty()) std::printf("no slow disk (--disk DIR; bench/slow-disk.sh makes them)\n");
    // This machine's speed drifts within seconds: the median of a few rounds, as the transfer
    // benchmark takes. The dd only shows how fast memory takes the bytes; the transfer is
    // bounded by its TLS link instead, so it has no target here.
    const std::optional<double> dd = ddSeconds(scratch.path(), options.size);
    std::vector<Received> rounds;
    for (int round = 0; round < memoryRounds; ++round) rounds.push_back(receiveInto(scratch.path()));
    std::sort(rounds.begin(), rounds.end(), [](const Received& a, const Received& b) { return a.seconds < b.seconds; });
    const Received& r = rounds[rounds.size() / 2];
    QString each;
    for (const Received& round : rounds) each += QStringLiteral(" %1").arg(rate(options.size, round.seconds), 0, 'f', 1);
    std::printf("%s %s: dd conv=fsync %.1f MiB/s; transfer %.1f MiB/s (median of%s); finish to result %.1f ms; "
                "dirty or under write-back at most %.1f MiB; longest GUI stall %.1f ms; %s, copy %s\n",
                qPrintable(fileSystemOf(options.memory)), qPrintable(options.memory),
                dd ? rate(options.size, *dd) : 0.0, rate(options.size, r.seconds), qPrintable(each), r.finishSeconds * 1000, r.dirtyPeak / mib,
                r.longestStallMs, qPrintable(r.status), r.intact ? "verified" : "DOES NOT match");
    for (const Received& round : rounds) met = met && round.intact;

    server->stop();
    server.reset();
    return met ? 0 : 1;
}
