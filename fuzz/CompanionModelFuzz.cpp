// Plays a hostile paired phone against CompanionModel itself, over the real pairing server and
// TLS on loopback: the input is a script of frames (every companion and file type and a few
// others, identifiers that match what the computer sent or not, bodies built from the input
// or raw bytes) and of the user's actions (push the clipboard, ask for the phone's clipboard
// or screen, send or cancel a file, push a screenshot). After each script a marker text must
// come back acknowledged (or the link must have closed) within a deadline, so the GUI thread
// never hangs; only the controller's own folders may appear in the temporary directory, only
// the chosen name in the save folder, and nothing at all once companion mode stops.
#include "companion/CompanionModel.h"
#include "companion/CompanionToast.h"
#include "link/LumoFileTransfer.h"
#include "link/LumoJson.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateTempDir.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstdint>
#include <cstdio>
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

template <typename Done>
bool spin(Done done, int limitMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QByteArray tinyPng() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QCoro::Task<LumoCapturedScreenshot> fakeCapture() {
    PrivateTempDir directory = PrivateTempDir::create(QStringLiteral("tavrel-screen-"));
    const QString file = directory.filePath(QStringLiteral("screenshot.png"));
    writeFileAtomically(file, tinyPng());
    co_return LumoCapturedScreenshot{file, directory.release()};
}

// Answers every dialog at once: open with the source file, save to the one allowed name, or
// cancel, as the script last said.
class AnsweringDialogs : public FileDialogs {
public:
    void chooseFileToOpen(Answer answer) override { answer(accept ? std::optional(source) : std::nullopt); }
    void chooseFileToSave(const QString&, const QString&, Answer answer) override {
        answer(accept ? std::optional(saveFolder + QStringLiteral("/saved.bin")) : std::nullopt);
    }
    bool accept = true;
    QString source;
    QString saveFolder;
};

// The phone's end of the link, on this thread (the server runs on its own).
class Phone {
public:
    bool pair(CompanionModel& model) {
        delete socket_;
        socket_ = new QSslSocket;
        decoder_ = LumoFrameDecoder();
        paired_ = false;
        model.startPairing();
        if (!spin([&] { return !model.pairingCode().isNull(); }, 30000)) return false;
        const QJsonObject code = decode(model.pairingCode());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates({QSslCertificate(code.value("certificate").toString().toUtf8())});
        socket_->setSslConfiguration(configuration);
        const QString token = code.value("token").toString();
        QObject::connect(socket_, &QSslSocket::encrypted, [this, token] {
            send("pair.request", "PAIR", json::write({{QStringLiteral("token"), token}}));
        });
        QObject::connect(socket_, &QSslSocket::readyRead, [this] { read(); });
        socket_->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(code.value("port").toInt()));
        return spin([&] { return paired_ && model.connected(); }, 30000);
    }

    bool open() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState && paired_; }

    void send(const QString& type, const QString& id, const QByteArray& payload,
              std::optional<QString> transferId = std::nullopt, std::optional<qint64> sequence = std::nullopt) {
        const LumoFrame frame(LumoHeader(1, id, type, std::move(transferId), sequence), payload);
        try {
            socket_->write(LumoFrameCodec::encode(frame));
        } catch (const LumoFrameError&) {
        }
    }

    // Identifiers the computer used, for answers that match.
    QString lastClipboard = QStringLiteral("none"), lastScreenRequest = QStringLiteral("none"),
            lastOffer = QStringLiteral("none");
    bool sawMarkerAck = false;

private:
    static QJsonObject decode(const QImage& code) {
        const QString file = QDir::tempPath() + QStringLiteral("/code.png");
        code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file, "PNG");
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
        zbar.waitForFinished(30000);
        QFile::remove(file);
        return QJsonDocument::fromJson(zbar.readAllStandardOutput().trimmed()).object();
    }

    void read() {
        std::vector<LumoFrame> frames;
        try {
            frames = decoder_.append(socket_->readAll());
        } catch (const LumoFrameError&) {
            std::abort();  // the computer never sends a broken frame
        }
        for (const LumoFrame& frame : frames) {
            const QString& type = frame.header.type;
            if (type == u"pair.response") paired_ = true;
            if (type == u"clipboard.text") lastClipboard = frame.header.id;
            if (type == u"clipboard.request") lastClipboard = frame.header.id;
            if (type == u"screen.request") lastScreenRequest = frame.header.id;
            if (type == u"file.offer") lastOffer = frame.header.id;
            if (type == u"clipboard.ack" && frame.header.id == u"MARKER") sawMarkerAck = true;
        }
    }

    QSslSocket* socket_ = nullptr;
    LumoFrameDecoder decoder_;
    bool paired_ = false;
};

struct World {
    PrivateTempDir root = PrivateTempDir::create(QStringLiteral("tavrel-fuzz-companion-"));
    QString temp = root.filePath(QStringLiteral("tmp"));
    QString save = root.filePath(QStringLiteral("save"));
    std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
    std::unique_ptr<CompanionModel> model;
    Phone phone;
    int inputs = 0;
};

World* world = nullptr;

const QString types[] = {"clipboard.text", "clipboard.ack", "clipboard.request", "screen.request", "screen.error",
                         "file.offer", "file.ready", "file.chunk", "file.chunk.ack", "file.finish", "file.result",
                         "file.cancel", "file.other", "pair.request", "clipboard", ""};
const QString names[] = {"a.txt", "..", "../up", "a/b", ".hidden", QString(300, u'n'), "shot.png", "x\ty"};

QString identifier(Script& s) {
    switch (s.byte() % 6) {
    case 0: return world->phone.lastClipboard;
    case 1: return world->phone.lastScreenRequest;
    case 2: return world->phone.lastOffer;
    case 3: return QStringLiteral("P");
    case 4: return QString();
    default: return QString::fromLatin1(s.bytes(s.byte() % 40).toHex());
    }
}

QByteArray body(Script& s, const QString& type, const QString& id) {
    const uint8_t how = s.byte();
    if (how % 4 == 0) return s.bytes(s.byte() * 8);
    if (type == u"file.offer") {
        LumoFileOffer offer(names[s.byte() % 8], qint64(s.byte()) * (how & 0x80 ? 4096 : 1));
        if (how & 0x10) offer.purpose = (how & 0x20) ? "screenshot" : "clipboard-image";
        if (how & 0x40) offer.requestId = (how & 0x08) ? world->phone.lastScreenRequest : id;
        return json::write(offer.toJson());
    }
    if (type == u"file.chunk") return (how & 1) ? tinyPng() : s.bytes(s.byte() * 64);
    if (type == u"file.finish") {
        const QString empty = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        return json::write(LumoFileFinish(how & 1 ? 0 : s.byte(), how & 2 ? empty : QString(64, u'0')).toJson());
    }
    if (type == u"file.ready" || type == u"file.result" || type == u"clipboard.ack")
        return how & 1 ? "{\"ok\":true}" : "{\"ok\":false}";
    if (type == u"screen.error") return how & 1 ? "{\"message\":\"m\"}" : QByteArray(1025, ' ');
    if (type == u"screen.request") return {};
    return s.bytes(s.byte());
}

void sendFrame(Script& s) {
    const QString type = types[s.byte() % 16];
    const QString id = identifier(s);
    const uint8_t shape = s.byte();
    std::optional<QString> transferId;
    std::optional<qint64> sequence;
    if (shape & 1) transferId = id;
    if (shape & 2) sequence = shape >> 4;
    world->phone.send(type, id, body(s, type, id), transferId, sequence);
}

void act(Script& s) {
    CompanionModel& model = *world->model;
    const uint8_t what = s.byte();
    world->dialogs->accept = what & 0x80;
    switch (what % 8) {
    case 0:
        if (what & 0x40)
            QGuiApplication::clipboard()->setImage(QImage::fromData(tinyPng()));
        else
            QGuiApplication::clipboard()->setText(QString::fromUtf8(s.bytes(s.byte())));
        model.sendClipboard();
        break;
    case 1: model.requestClipboardAndPasteToMac(); break;
    case 2: model.requestScreenshotAndPasteToMac(); break;
    case 3: model.chooseFile(); break;
    case 4: model.sendFile(QUrl::fromLocalFile(world->dialogs->source)); break;
    case 5: model.cancelFile(); break;
    case 6: model.sendScreenshotToClipboard(); break;
    default: QCoreApplication::processEvents(QEventLoop::AllEvents, 2); break;
    }
}

bool allowedTemp(const QString& name) {
    return name.startsWith(QStringLiteral("tavrel-received-")) || name.startsWith(QStringLiteral("tavrel-clipboard-")) ||
           name.startsWith(QStringLiteral("tavrel-screen-"));
}

void check(bool stopped) {
    const QStringList temp = QDir(world->temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    int received = 0;
    for (const QString& name : temp) {
        if (stopped || !allowedTemp(name)) {
            std::fprintf(stderr, "left in the temporary directory: %s\n", qPrintable(name));
            std::abort();
        }
        received += name.startsWith(QStringLiteral("tavrel-received-"));
    }
    if (received > 1) std::abort();
    for (const QString& name : QDir(world->save).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const bool part = name.startsWith(QStringLiteral(".tavrel-")) && name.endsWith(QStringLiteral(".part"));
        if (name != QStringLiteral("saved.bin") && !(part && !stopped)) {
            std::fprintf(stderr, "unexpected in the save folder: %s\n", qPrintable(name));
            std::abort();
        }
    }
}

}  // namespace

// Fontconfig keeps what it loads for the toast's fonts in caches that it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the process ends without tearing down what the model left to the loop.
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    world = new World;
    // The world is never destroyed, so its folder goes when the process ends.
    std::atexit([] { PrivateTempDir::removeTree(world->root.path()); });
    QDir().mkpath(world->temp);
    QDir().mkpath(world->save);
    qputenv("TMPDIR", world->temp.toUtf8());
    world->dialogs->saveFolder = world->save;
    world->dialogs->source = world->root.filePath(QStringLiteral("source.bin"));
    writeFileAtomically(world->dialogs->source, QByteArray(700000, 's'));
    CompanionTimeouts timeouts;
    timeouts.clipboardPush = timeouts.clipboardRequest = timeouts.screenshotRequest = std::chrono::milliseconds(200);
    timeouts.transfers.offerAnswer = timeouts.transfers.chunkAck = timeouts.transfers.firstChunk =
        timeouts.transfers.nextChunk = timeouts.transfers.destination = std::chrono::milliseconds(300);
    timeouts.transfers.result = std::chrono::milliseconds(300);
    CompanionDesktop desktop;
    desktop.captureScreen = &fakeCapture;
    desktop.pasteIntoFocusedApp = [] {};
    desktop.copyFromFocusedApp = [] {};
    world->model = std::make_unique<CompanionModel>(world->dialogs, timeouts, desktop);
    world->model->setAddress(QStringLiteral("127.0.0.1"));
    // Fonts, image codecs and the clipboard cache what they load on first use: load it here, so
    // the leak check of each input sees only what the input itself leaves behind.
    GlobalToastHUD::shared().show(QStringLiteral("预热"), QStringLiteral("预热"));
    QGuiApplication::clipboard()->setImage(QImage::fromData(tinyPng()));
    QGuiApplication::clipboard()->setText(QStringLiteral("预热"));
    spin([] { return false; }, 300);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!world->phone.open() || !world->model->connected()) {
        if (!world->phone.pair(*world->model)) {
            std::fprintf(stderr, "pairing failed: %s\n", qPrintable(world->model->status()));
            std::abort();
        }
    }
    Script s{data, size};
    while (s.more()) {
        if (s.byte() % 4 == 0)
            act(s);
        else
            sendFrame(s);
    }
    // Everything before the marker has been dispatched once its acknowledgement is back.
    world->phone.sawMarkerAck = false;
    world->phone.send(QStringLiteral("clipboard.text"), QStringLiteral("MARKER"), "marker");
    if (!spin([] { return world->phone.sawMarkerAck || !world->phone.open(); }, 10000)) {
        std::fprintf(stderr, "no answer to the marker: %s\n", qPrintable(world->model->status()));
        std::abort();
    }
    check(false);
    if (++world->inputs % 64 == 0 || !world->phone.open()) {
        world->model->stop();
        spin([] { return QDir(world->temp).isEmpty(); }, 2000);
        check(true);
        QDir(world->save).removeRecursively();
        QDir().mkpath(world->save);
    }
    return 0;
}
