// File transfers over a real loopback TLS connection between the pairing server with its
// transfer coordinator and a peer coordinator on another thread, each way, against a raw TLS
// stream of the same size between the same two threads (its queued ciphertext bounded to a few
// MiB) and, where nginx is installed, against an HTTPS upload of the same file with a digest of
// the received copy (UploadReference.h). Prints the throughputs and their ratios, the whole
// process's peak resident memory above idle, the GUI thread's longest stall, the computer's
// median time per chunk, and the raw stream cut into the transfer's stop-and-wait turns; exits
// non-zero when a target is missed.
//
//   tavrel_bench_transfer [--size-mib N] [--rtt-ms R] [--relay-rtt-ms R] [--folder DIR]
//                         [--slow-disk-ms D]
//
// The files are written in a private folder inside DIR: /dev/shm where it exists, so that
// storage is not part of the figure; give a folder on disk to include it.
//
// With --slow-disk-ms every read of the file the computer sends and every write of the file it
// receives takes D ms more (through the file layer's seam, set as the tests set it; the peer's
// disk stays fast), to show that a slow disk slows the transfer and not the GUI thread.
//
// With --rtt-ms (the round-trip time that bench/transfer-netem.sh sets up) it also reports
// the throughput against the stop-and-wait bound of one chunk per round trip, and raw TLS in
// the same turns is then the target.
// --relay-rtt-ms makes that round-trip time itself where tc netem is missing: both
// connections go through a relay on loopback that delays each direction by half of it (and
// --rtt-ms defaults to it).
#include "DelayRelay.h"
#include "ProcessMemory.h"
#include "RawTlsEnd.h"
#include "TransferBenchPeer.h"
#include "TransferBenchSupport.h"
#include "TransferProbes.h"
#include "UploadReference.h"

#include "link/LumoPairing.h"
#include "link/LumoPairingServer.h"
#include "link/LumoTLSIdentity.h"
#include "link/LumoTransferCoordinator.h"
#include "link/Sha256.h"
#include "platform/AllocatorTuning.h"
#include "platform/ErrorDescription.h"
#include "platform/PrivateTempDir.h"
#include "support/DiskSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace tavrel;
using namespace tavrel::bench;

namespace {

constexpr qint64 rssLimit = 64 << 20;
constexpr double stallLimitMs = 20;
constexpr double chunkLimitMicros = 500;
constexpr int rounds = 3;

struct Options {
    qint64 size = 256LL << 20;
    double rttMs = 0;
    double relayRttMs = 0;
    // Memory-backed by default: the raw stream touches no storage either, and the final fsync
    // of 256 MiB on a virtual disk would measure the disk.
    QString folder = memoryBackedFolder();
    int slowDiskMs = 0;
};

Options parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--size-mib") options.size = arguments[i + 1].toLongLong() << 20;
        if (arguments[i] == u"--rtt-ms") options.rttMs = arguments[i + 1].toDouble();
        if (arguments[i] == u"--relay-rtt-ms") options.relayRttMs = arguments[i + 1].toDouble();
        if (arguments[i] == u"--folder") options.folder = arguments[i + 1];
        if (arguments[i] == u"--slow-disk-ms") options.slowDiskMs = arguments[i + 1].toInt();
    }
    if (options.rttMs <= 0) options.rttMs = options.relayRttMs;
    return options;
}

// The port a peer connects to for `port`: the port itself, or a relay's in front of it that
// delays each direction by half the round trip.
quint16 reachable(quint16 port, const Options& options, std::vector<std::unique_ptr<DelayRelay>>& relays) {
    if (options.relayRttMs <= 0) return port;
    const std::chrono::nanoseconds oneWay(std::llround(options.relayRttMs * 1e6 / 2));
    relays.push_back(std::make_unique<DelayRelay>(port, oneWay));
    return relays.back()->port();
}

struct Measurement {
    double seconds = 0;
    qint64 peakAboveIdle = 0;
    double longestStallMs = 0;
    QString status;
};

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

double medianSeconds(const std::vector<Measurement>& measurements) {
    std::vector<double> seconds;
    for (const Measurement& m : measurements) seconds.push_back(m.seconds);
    return median(seconds);
}

qint64 largestPeak(const std::vector<Measurement>& measurements) {
    qint64 peak = 0;
    for (const Measurement& m : measurements) peak = std::max(peak, m.peakAboveIdle);
    return peak;
}

double longestStallMs(const std::vector<Measurement>& measurements) {
    double longest = 0;
    for (const Measurement& m : measurements) longest = std::max(longest, m.longestStallMs);
    return longest;
}

// SHA-256 of one stream in memory on one core: a transfer hashes every byte at both ends, so
// this is a ceiling of its own, shown beside the raw stream.
double hashRate() {
    const QByteArray chunk(LumoFileTransfer::chunkSize, 'h');
    Sha256 hash;
    QElapsedTimer timer;
    timer.start();
    constexpr int chunks = 256;
    for (int i = 0; i < chunks; ++i) hash.update(chunk);
    hash.digest();
    return rate(chunks * LumoFileTransfer::chunkSize, timer.nsecsElapsed() / 1e9);
}

// The bytes of one chunk acknowledgement on the wire, as the coordinator sends it.
qint64 ackFrameSize() {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return LumoFrameCodec::encode(LumoFrame(LumoHeader(1, id, QStringLiteral("file.chunk.ack"), id, 1000), {})).size();
}

}  // namespace

int main(int argc, char** argv) {
    tuneAllocatorForFrames();
    QCoreApplication app(argc, argv);
    const Options options = parse(app.arguments());
    std::printf("size %.0f MiB each way\n", options.size / mib);
    if (options.relayRttMs > 0)
        std::printf("relay on loopback: each direction delayed by %.1f ms (round trip %.0f ms)\n",
                    options.relayRttMs / 2, options.relayRttMs);
    std::vector<std::unique_ptr<DelayRelay>> relays;

    const LumoTLSIdentity identity = LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"));
    const LumoPairingOffer offer = LumoPairingOffer::create();
    PrivateTempDir scratch = PrivateTempDir::createIn(options.folder, QStringLiteral("tavrel-bench-"));
    std::printf("files in %s\n", qPrintable(scratch.path()));
    const QString source = scratch.filePath(QStringLiteral("source.bin"));
    const QString macFolder = scratch.filePath(QStringLiteral("computer"));
    const QString peerFolder = scratch.filePath(QStringLiteral("phone"));
    QDir().mkpath(macFolder);
    QDir().mkpath(peerFolder);
    const QString sourceDigest = writeSource(source, options.size);
    // With a slow disk the computer sends a second name of the same file, under its own folder,
    // so that only its own reads and writes are slowed; the file keeps its name for the peer.
    const QString computerSource = options.slowDiskMs > 0 ? macFolder + QStringLiteral("/outgoing/source.bin") : source;
    std::optional<test::DiskSeam> slowDisk;
    if (options.slowDiskMs > 0) {
        QDir().mkpath(QFileInfo(computerSource).path());
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(computerSource).constData()) != 0)
            throw std::runtime_error("cannot link the source file");
        const std::chrono::milliseconds delay(options.slowDiskMs);
        slowDisk.emplace(macFolder, test::DiskSeam::Behaviour{.readDelay = delay, .writeDelay = delay});
        std::printf("slow disk: %d ms more for each of the computer's reads and writes\n", options.slowDiskMs);
    }

    // The computer's end: the pairing server on its thread, the coordinator on this one.
    QObject context;
    QUuid session;
    quint16 port = 0;
    std::unique_ptr<LumoTransferCoordinator> coordinator;
    auto server = std::make_unique<LumoPairingServer>(identity, offer.gate());
    server->onReady = [&](quint16 p) { QMetaObject::invokeMethod(&context, [&, p] { port = p; }); };
    server->onPaired = [&](QUuid s) { QMetaObject::invokeMethod(&context, [&, s] { session = s; }); };
    ChunkClock clock;
    server->onFrame = [&](QUuid, LumoFrame frame) {
        if (frame.header.type == u"file.chunk.ack" && frame.header.sequence)
            clock.mark(ChunkClock::Event::ackRead, *frame.header.sequence);
        QMetaObject::invokeMethod(&context, [&, frame = std::move(frame)]() mutable { coordinator->receive(std::move(frame)); });
    };
    coordinator = std::make_unique<LumoTransferCoordinator>(
        [&](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
            if (frame.header.type != u"file.chunk" || !frame.header.sequence) {
                server->send(std::move(frame), session, std::move(completion));
                return;
            }
            const qint64 sequence = *frame.header.sequence;
            clock.mark(ChunkClock::Event::chunkHandedOver, sequence);
            server->send(std::move(frame), session, [&clock, sequence, completion](std::exception_ptr error) {
                clock.mark(ChunkClock::Event::chunkWritten, sequence);
                completion(std::move(error));
            });
        },
        [&](const LumoFileOffer& o, LumoTransferCoordinator::DestinationCompletion completion) {
            completion(QUrl::fromLocalFile(macFolder + u'/' + o.name));
        });
    QString macStatus;
    coordinator->onStatus = [&](const QString& text) {
        if (isFinal(text)) macStatus = text;
    };
    server->start();
    if (!waitUntil([&] { return port != 0; }, 30)) return 2;
    const quint16 peerPort = reachable(port, options, relays);

    // The phone's end: its link and its coordinator on a thread of their own.
    QString peerStatus;
    BenchPhone phone(peerFolder, [&](TransferBenchPeer& peer) {
        peer.coordinator().onStatus = [&](const QString& text) {
            if (isFinal(text)) QMetaObject::invokeMethod(&context, [&, text] { peerStatus = text; });
        };
    });
    BenchPeerLink* link = phone.link();
    TransferBenchPeer* peer = phone.peer();
    bool paired = false;
    phone.pair(peerPort, identity.certificate(), offer.token(),
               [&] { QMetaObject::invokeMethod(&context, [&] { paired = true; }); });
    if (!waitUntil([&] { return paired && !session.isNull(); }, 30)) return 2;
    const qint64 idle = residentNow();
    resetPeakResident();
    // Each phase reads its own peak and starts the next; the largest is the whole run's.
    qint64 wholePeak = 0;
    const auto phasePeak = [&] {
        const qint64 peak = residentPeak();
        wholePeak = std::max(wholePeak, peak);
        resetPeakResident();
        return peak - idle;
    };

    const auto measure = [&](const std::function<void()> start, QString& senderStatus) {
        Measurement m;
        senderStatus.clear();
        phasePeak();
        const StallWatchdog watchdog;
        QElapsedTimer timer;
        timer.start();
        start();
        waitUntil([&] { return !senderStatus.isEmpty(); });
        m.seconds = timer.nsecsElapsed() / 1e9;
        m.longestStallMs = watchdog.longestMs();
        m.peakAboveIdle = phasePeak();
        m.status = senderStatus;
        return m;
    };
    // The raw stream between the two threads that carry the connections.
    QThread rawThread;
    rawThread.setObjectName(QStringLiteral("bench-raw-server"));
    rawThread.start();
    RawTlsEnd* rawServer = new RawTlsEnd;
    rawServer->moveToThread(&rawThread);
    RawTlsEnd* rawClient = nullptr;
    quint16 rawPort = 0;
    bool rawConnected = false;
    runOn(rawServer, [&] { rawServer->listen(identity, [&](quint16 p) { rawPort = p; }); });
    rawPort = reachable(rawPort, options, relays);
    runOn(link, [&] {
        rawClient = new RawTlsEnd;
        rawClient->connectTo(rawPort, identity.certificate(),
                             [&] { QMetaObject::invokeMethod(&context, [&] { rawConnected = true; }); });
    });
    if (!waitUntil([&] { return rawConnected; }, 30)) return 2;
    const auto rawSeconds = [&](RawTlsEnd* from, RawTlsEnd* to) {
        bool done = false;
        runOn(to, [&] { to->expect(options.size, [&] { QMetaObject::invokeMethod(&context, [&] { done = true; }); }); });
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(from, [&] { from->send(options.size); });
        waitUntil([&] { return done; });
        return timer.nsecsElapsed() / 1e9;
    };

    // The same turns over TLS alone (a chunk, then an answer the size of an acknowledgement):
    // what stop-and-wait on this link and TLS stack leaves of the stream, before any file,
    // frame or thread hop of the transfer's own.
    const qint64 answer = ackFrameSize();
    const auto turnSeconds = [&](RawTlsEnd* from, RawTlsEnd* to) {
        bool done = false;
        runOn(to, [&] { to->answerTurns(LumoFileTransfer::chunkSize, answer); });
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(from, [&] {
            from->sendInTurns(options.size, LumoFileTransfer::chunkSize, answer,
                              [&] { QMetaObject::invokeMethod(&context, [&] { done = true; }); });
        });
        waitUntil([&] { return done; });
        return timer.nsecsElapsed() / 1e9;
    };

    // This machine's speed drifts by half within seconds, so each reference is measured right
    // beside the transfer it is compared with, in rounds, and the medians are compared.
    std::vector<Measurement> toPhone, toComputer;
    std::vector<double> rawToPhone, rawToComputer, turnsToPhone, turnsToComputer, reference;
    qint64 rawPeak = 0;
    QString noUpload;
    bool uploadIntact = true;
    for (int round = 0; round < rounds; ++round) {
        toPhone.push_back(measure([&] { coordinator->start(QUrl::fromLocalFile(computerSource)); }, macStatus));
        rawToPhone.push_back(rawSeconds(rawServer, rawClient));
        turnsToPhone.push_back(turnSeconds(rawServer, rawClient));
        rawPeak = std::max(rawPeak, phasePeak());
        toComputer.push_back(measure(
            [&] { QMetaObject::invokeMethod(peer, [&] { peer->coordinator().start(QUrl::fromLocalFile(source)); }); },
            peerStatus));
        rawToComputer.push_back(rawSeconds(rawClient, rawServer));
        turnsToComputer.push_back(turnSeconds(rawClient, rawServer));
        rawPeak = std::max(rawPeak, phasePeak());
        const QString uploadFolder = scratch.filePath(QStringLiteral("upload"));
        if (const std::optional<UploadTimes> upload =
                measureUpload(source, sourceDigest, uploadFolder, identity, noUpload)) {
            reference.push_back(upload->uploadSeconds + upload->hashSeconds);
            uploadIntact = uploadIntact && upload->intact;
        }
        QDir(uploadFolder).removeRecursively();
        phasePeak();
    }
    const bool intact = digestOfFile(peerFolder + "/source.bin") == sourceDigest &&
                        digestOfFile(macFolder + "/source.bin") == sourceDigest;

    const auto report = [&](const char* direction, const std::vector<Measurement>& transfer,
                            const std::vector<double>& raw) {
        const double seconds = medianSeconds(transfer);
        const double ratio = median(raw) / seconds;
        QString each;
        for (std::size_t i = 0; i < transfer.size(); ++i)
            each += QStringLiteral(" %1").arg(raw[i] / transfer[i].seconds, 0, 'f', 2);
        std::printf("%s: transfer %.1f MiB/s, raw TLS %.1f MiB/s, ratio %.2f (rounds%s), peak RSS +%.1f MiB, "
                    "longest GUI stall %.1f ms (%s)\n",
                    direction, rate(options.size, seconds), rate(options.size, median(raw)), ratio, qPrintable(each),
                    largestPeak(transfer) / mib, longestStallMs(transfer), qPrintable(transfer.back().status));
        return ratio;
    };
    const double ratioToPhone = report("computer -> phone", toPhone, rawToPhone);
    const double ratioToComputer = report("phone -> computer", toComputer, rawToComputer);
    double uploadRatioToPhone = 0;
    double uploadRatioToComputer = 0;
    const bool haveUpload = reference.size() == std::size_t(rounds);
    if (haveUpload) {
        uploadRatioToPhone = median(reference) / medianSeconds(toPhone);
        uploadRatioToComputer = median(reference) / medianSeconds(toComputer);
        std::printf("HTTPS upload (nginx WebDAV PUT, curl -T) then openssl dgst: %.1f MiB/s (received copy %s); "
                    "transfer / that: %.2f computer -> phone, %.2f phone -> computer\n",
                    rate(options.size, median(reference)), uploadIntact ? "verified" : "DOES NOT match",
                    uploadRatioToPhone, uploadRatioToComputer);
    } else {
        std::printf("no HTTPS upload reference: %s\n", qPrintable(noUpload));
    }
    const double chunkMicros = clock.medianMicros(ChunkClock::Event::chunkWritten);
    std::printf("computer's time per chunk (median): %.0f us from the acknowledgement read to the next chunk "
                "written, of which %.0f us to the chunk handed over\n",
                chunkMicros, clock.medianMicros(ChunkClock::Event::chunkHandedOver));
    std::printf("whole process: peak RSS +%.1f MiB above idle %.1f MiB (raw TLS phase +%.1f MiB); both copies %s "
                "the source digest; SHA-256 alone %.1f MiB/s on one core\n",
                (std::max(wholePeak, residentPeak()) - idle) / mib, idle / mib, rawPeak / mib,
                intact ? "match" : "DO NOT match", hashRate());
    const double turnsRateToPhone = rate(options.size, median(turnsToPhone));
    const double turnsRateToComputer = rate(options.size, median(turnsToComputer));
    std::printf("raw TLS in the same turns (256 KiB, then a %lld-byte answer): %.1f MiB/s computer -> phone "
                "(%.2f of the raw stream, the transfer %.2f of it), %.1f MiB/s phone -> computer (%.2f, the "
                "transfer %.2f)\n",
                answer, turnsRateToPhone, median(rawToPhone) / median(turnsToPhone),
                median(turnsToPhone) / medianSeconds(toPhone), turnsRateToComputer,
                median(rawToComputer) / median(turnsToComputer), median(turnsToComputer) / medianSeconds(toComputer));
    bool met = intact && ratioToPhone >= 0.5 && ratioToComputer >= 0.5 &&
               std::max(wholePeak, residentPeak()) - idle <= rssLimit && longestStallMs(toComputer) <= stallLimitMs &&
               chunkMicros <= chunkLimitMicros &&
               (!haveUpload || (uploadIntact && uploadRatioToPhone >= 1.0 && uploadRatioToComputer >= 1.0));
    if (options.rttMs > 0) {
        const double bound = LumoFileTransfer::chunkSize / mib / (options.rttMs / 1000.0);
        const double worst =
            std::min(rate(options.size, medianSeconds(toPhone)), rate(options.size, medianSeconds(toComputer)));
        const double floorRate = std::min(turnsRateToPhone, turnsRateToComputer);
        std::printf("stop-and-wait bound at %.0f ms RTT: %.1f MiB/s; slower direction %.1f MiB/s = %.3f of the bound; "
                    "raw TLS in the same turns %.1f MiB/s = %.3f of the bound; the transfer reaches %.3f of that\n",
                    options.rttMs, bound, worst, worst / bound, floorRate, floorRate / bound, worst / floorRate);
        met = intact && worst >= 0.95 * floorRate;
    }

    runOn(rawServer, [&] { delete rawServer; });
    runOn(link, [&] { delete rawClient; });
    server->stop();
    server.reset();
    rawThread.quit();
    rawThread.wait();
    return met ? 0 : 1;
}
