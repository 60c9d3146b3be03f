// Plays a hostile phone against one transfer coordinator: the input is a script of frames
// (any of the seven types and a few others, identifiers that match or not, headers with and
// without transferId and sequence, offers and finish records built from the input or raw
// bytes) and of local actions (start a transfer, cancel everything, a screenshot cancel).
// Whatever arrives, the coordinator must not crash, must write nothing but the offered names
// into the chosen folder, and must leave no part file once the transfer ends or it is gone.
#include "link/LumoFileTransfer.h"
#include "link/LumoJson.h"
#include "link/LumoTransferCoordinator.h"
#include "platform/BackgroundPool.h"
#include "platform/PrivateTempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

using namespace tavrel;

namespace {

struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    QByteArray bytes(size_t n) {
        n = std::min(n, size - at);
        QByteArray out(reinterpret_cast<const char*>(data + at), qsizetype(n));
        at += n;
        return out;
    }
};

const QString types[] = {"file.offer", "file.ready", "file.chunk", "file.chunk.ack", "file.finish",
                         "file.result", "file.cancel", "file.other"};
const QString names[] = {"a.txt", "..", "../up", "a/b", ".hidden", QString(300, u'n'), "shot.png", "x\ty"};

QByteArray body(Script& s, const QString& type) {
    const uint8_t how = s.byte();
    if (how % 4 == 0) return s.bytes(s.byte() * 8);
    if (type == "file.offer") {
        LumoFileOffer offer(names[s.byte() % 8], qint64(s.byte()) * (how & 0x80 ? 4096 : 1));
        if (how & 0x10) offer.purpose = (how & 0x20) ? "screenshot" : "clipboard-image";
        if (how & 0x40) offer.requestId = "R";
        return json::write(offer.toJson());
    }
    if (type == "file.finish") {
        // The digest of no bytes lets empty files complete; other sizes fail the check.
        const QString empty = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        return json::write(LumoFileFinish(how & 1 ? 0 : s.byte(), how & 2 ? empty : QString(64, u'0')).toJson());
    }
    if (type == "file.ready" || type == "file.result") return how & 1 ? "{\"ok\":true}" : "{\"ok\":false}";
    return s.bytes(s.byte());
}

void check(const QString& folder, const QDir& parent) {
    // Beside the chosen folder only the source file; inside it only names that passed validation.
    for (const QString& entry : parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (entry != QStringLiteral("in") && entry != QStringLiteral("source.bin")) std::abort();
    for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.startsWith(QStringLiteral(".tavrel-")) && entry.endsWith(QStringLiteral(".part"))) continue;
        if (entry != QStringLiteral("a.txt") && entry != QStringLiteral(".hidden") && entry != QStringLiteral("shot.png"))
            std::abort();
    }
}

// A verified file is committed on the pool and the outcome reaches the coordinator through
// the event loop: both happen before the next step, as they would in time.
void settle() {
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
}

// A received screenshot is handed over only once its file is in place.
QCoro::Task<> requireScreenshotFile(LumoFileOffer, QUrl url) {
    if (!QFile::exists(url.toLocalFile())) std::abort();
    co_return;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrivateTempDir scratch = PrivateTempDir::create(QStringLiteral("tavrel-fuzz-"));
    const QString folder = scratch.filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    const QString source = scratch.filePath(QStringLiteral("source.bin"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(300, 's')) != 300) std::abort();
    file.close();

    QString outgoingId;
    {
        LumoTransferCoordinator coordinator(
            [&](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
                if (frame.header.type == u"file.offer") outgoingId = frame.header.id;
                completion(nullptr);
            },
            [&](const LumoFileOffer& offer, LumoTransferCoordinator::DestinationCompletion completion) {
                completion(QUrl::fromLocalFile(folder + u'/' + offer.name));
            });
        coordinator.onScreenshot = &requireScreenshotFile;
        Script s{data, size};
        while (s.more()) {
            const uint8_t op = s.byte();
            if (op >= 0xF0) {
                if (op == 0xF0 && !coordinator.sending()) coordinator.start(QUrl::fromLocalFile(source));
                if (op == 0xF1) coordinator.cancelAll(true);
                if (op == 0xF2) coordinator.cancelScreenshot("R");
                settle();
                continue;
            }
            const QString& type = types[op % 8];
            const uint8_t idChoice = s.byte();
            const QString id = idChoice % 3 == 0 && !outgoingId.isEmpty() ? outgoingId
                               : idChoice % 3 == 1                       ? QStringLiteral("IN")
                                                                         : QStringLiteral("OTHER");
            const uint8_t flags = s.byte();
            std::optional<QString> transferId;
            if (flags & 1) transferId = (flags & 2) ? QStringLiteral("X") : id;
            std::optional<qint64> sequence;
            if (flags & 4) sequence = qint64(flags >> 3) % 4;
            coordinator.receive(LumoFrame(LumoHeader(1, id, type, transferId, sequence), body(s, type)));
            settle();
            check(folder, QDir(scratch.path()));
        }
    }
    // The coordinator is gone and so is any commit it left running: no part file may remain.
    backgroundPool().waitForDone();
    for (const QString& entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (entry.endsWith(QStringLiteral(".part"))) std::abort();
    return 0;
}
