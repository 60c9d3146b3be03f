// Companion mode end to end on loopback TLS, through CompanionModel itself:
//  - clipboard round trip: the phone pushes text of 1 KiB or 1 MiB, the computer puts it on
//    its clipboard and pushes its clipboard straight back; from the phone's write to the text
//    arriving back at the phone, median of 50 (limit for 1 KiB: 5 ms);
//  - startPairing() to the QR code shown, against making the TLS identity alone (limit: the
//    identity's time + 50 ms), 15 runs of each taken in turns, fastest against fastest;
//  - the GUI thread's longest stall, seen by a 100 ms timer's lateness, during a pairing and a
//    256 MiB transfer to the phone (limit: 20 ms);
//  - on an X server, the GUI thread's longest stall while the clipboard of another program is
//    pushed, against as long with nothing to do (PushStalls.h).
// The phone is the transfer benchmark's TLS peer on a thread of its own; it reads the token
// and the certificate from the QR code with zbarimg, as a camera would.
#include "BenchLoop.h"
#include "TransferBenchPeer.h"
#if defined(TAVREL_PUSH_STALLS)
#include "PushStalls.h"
#endif

#include "companion/CompanionLink.h"
#include "companion/CompanionModel.h"
#include "link/LumoFrame.h"
#include "link/LumoJson.h"
#include "link/LumoTLSIdentity.h"
#include "platform/PrivateTempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tavrel;
using namespace tavrel::bench;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QJsonObject readPairingCode(const QImage& code, const QString& folder) {
    const QString file = folder + QStringLiteral("/code.png");
    code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file, "PNG");
    // Waited for with the event loop running: the stall watch must see the controller, not us.
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
    spin([&] { return zbar.state() == QProcess::NotRunning; });
    return QJsonDocument::fromJson(zbar.readAllStandardOutput().trimmed()).object();
}

// The phone: its link and its transfer coordinator on one thread of their own. It answers
// every clipboard text of the computer with an acknowledgement and counts it as arrived.
class Phone {
public:
    explicit Phone(QString receiveFolder) {
        thread_.setObjectName(QStringLiteral("phone"));
        context_.moveToThread(&thread_);
        thread_.start();
        onThread([this, receiveFolder] {
            link_ = new BenchPeerLink;
            peer_ = new TransferBenchPeer(link_, receiveFolder);
            link_->onFrame = [this](LumoFrame frame) { received(std::move(frame)); };
        });
    }
    ~Phone() {
        onThread([this] {
            delete peer_;
            delete link_;
        });
        thread_.quit();
        thread_.wait();
    }

    void pair(const QJsonObject& code) {
        const QSslCertificate certificate(code.value("certificate").toString().toUtf8());
        const quint16 port = quint16(code.value("port").toInt());
        const QString token = code.value("token").toString();
        onThread([=, this] { link_->connectAndPair(port, certificate, token, [this] { paired_ = true; }); });
    }
    bool paired() const { return paired_; }

    void pushText(const QByteArray& text) {
        onThread([this, text] {
            link_->write(LumoFrame(LumoHeader(1, QStringLiteral("PHONE-PUSH"), QStringLiteral("clipboard.text"),
                                              std::nullopt, std::nullopt),
                                   text));
        });
    }
    int textsArrived() const { return textsArrived_; }
    qint64 lastTextSize() const { return lastTextSize_; }

private:
    template <typename Work>
    void onThread(Work work) {
        QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
    }

    // On the phone's thread.
    void received(LumoFrame frame) {
        if (frame.header.type.startsWith(QStringLiteral("file."))) {
            peer_->coordinator().receive(std::move(frame));
        } else if (frame.header.type == QStringLiteral("clipboard.text")) {
            link_->write(LumoFrame(LumoHeader(1, frame.header.id, QStringLiteral("clipboard.ack"), std::nullopt,
                                              std::nullopt),
                                   json::write({{QStringLiteral("ok"), true}})));
            lastTextSize_ = frame.payload.size();
            ++textsArrived_;
        }
    }

    QThread thread_;
    QObject context_;
    BenchPeerLink* link_ = nullptr;
    TransferBenchPeer* peer_ = nullptr;
    std::atomic<bool> paired_{false};
    std::atomic<int> textsArrived_{0};
    std::atomic<qint64> lastTextSize_{0};
};

CompanionDesktop quietDesktop() {
    CompanionDesktop desktop;
    desktop.pasteIntoFocusedApp = [] {};
    desktop.copyFromFocusedApp = [] {};
    return desktop;
}

// The lateness of a 100 ms timer, the worst seen while it runs.
class StallWatch {
public:
    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            worst_ = std::max(worst_, clock_.restart() - 100);
        });
        clock_.start();
        timer_.start(100);
    }
    qint64 worstMs() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

bool pairPhone(CompanionModel& model, Phone& phone, const QString& folder) {
    model.startPairing();
    if (!spin([&] { return !model.pairingCode().isNull(); })) return false;
    phone.pair(readPairingCode(model.pairingCode(), folder));
    return spin([&] { return model.connected() && phone.paired(); });
}

// Round trips of one size; the milliseconds of each.
std::vector<double> clipboardRoundTrips(CompanionModel& model, Phone& phone, qsizetype size, int count) {
    // The computer pushes its clipboard back as soon as the phone's text is on it.
    const auto echo = QObject::connect(&model, &CompanionModel::statusChanged, &model, [&model] {
        if (model.status() == QStringLiteral("手机剪贴板已复制到 Mac"))
            QMetaObject::invokeMethod(&model, &CompanionModel::sendClipboard, Qt::QueuedConnection);
    });
    std::vector<double> times;
    const QByteArray text(size, 'c');
    for (int i = 0; i < count; ++i) {
        const int before = phone.textsArrived();
        const auto start = Clock::now();
        phone.pushText(text);
        if (!spin([&] { return phone.textsArrived() > before; })) break;
        times.push_back(millisSince(start));
        // The push is acknowledged before the next round.
        if (!spin([&] { return model.status() == QStringLiteral("Mac 文字剪贴板已复制到手机"); })) break;
    }
    QObject::disconnect(echo);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-bench-companion-"));
    bool withinLimits = true;

    // Pairing: startPairing() to the code, and the identity alone.
    std::vector<double> identity, toCode;
    for (int i = 0; i < 15; ++i) {
        auto start = Clock::now();
        LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"));
        identity.push_back(millisSince(start));
        CompanionModel model(makeQtFileDialogs(), {}, quietDesktop());
        model.setAddress(QStringLiteral("127.0.0.1"));
        start = Clock::now();
        model.startPairing();
        spin([&] { return !model.pairingCode().isNull(); });
        toCode.push_back(millisSince(start));
        model.stop();
    }
    // RSA key generation varies by hundreds of milliseconds from run to run (the search for
    // primes); the fastest runs of each kind are the steadiest to compare.
    const double overhead = *std::min_element(toCode.begin(), toCode.end()) -
                            *std::min_element(identity.begin(), identity.end());
    std::printf("startPairing to QR code: %.1f ms median, %.1f ms fastest; identity alone %.1f ms median, %.1f ms "
                "fastest; overhead (fastest against fastest) %.1f ms (limit 50)\n",
                median(toCode), *std::min_element(toCode.begin(), toCode.end()), median(identity),
                *std::min_element(identity.begin(), identity.end()), overhead);
    withinLimits = withinLimits && overhead <= 50;

    // Clipboard round trips, and the GUI thread during a pairing and a 256 MiB transfer.
    {
        StallWatch pairingWatch;
        CompanionModel model(makeQtFileDialogs(), {}, quietDesktop());
        model.setAddress(QStringLiteral("127.0.0.1"));
        Phone phone(folder.path());
        if (!pairPhone(model, phone, folder.path())) {
            std::printf("pairing failed: %s\n", qPrintable(model.status()));
            return 1;
        }
        const qint64 pairingStall = pairingWatch.worstMs();

        for (const qsizetype size : {qsizetype(1024), qsizetype(1048576)}) {
            const std::vector<double> times = clipboardRoundTrips(model, phone, size, 50);
            const bool complete = times.size() == 50 && phone.lastTextSize() == size;
            std::printf("clipboard round trip %lld bytes: %.2f ms median of %zu%s%s\n", (long long)size, median(times),
                        times.size(), size == 1024 ? " (limit 5)" : "", complete ? "" : " INCOMPLETE");
            withinLimits = withinLimits && complete && (size != 1024 || median(times) <= 5);
        }

        const QString source = folder.filePath(QStringLiteral("large.bin"));
        {
            QFile file(source);
            file.open(QIODevice::WriteOnly);
            const QByteArray block(1 << 20, 'f');
            for (int i = 0; i < 256; ++i) file.write(block);
        }
        StallWatch transferWatch;
        const auto start = Clock::now();
        model.sendFile(QUrl::fromLocalFile(source));
        const bool sent = spin([&] { return model.status() == QStringLiteral("文件已发送并由对方保存"); }, 300000);
        const double seconds = millisSince(start) / 1000;
        std::printf("256 MiB to the phone: %s in %.2f s (%.0f MiB/s)\n", sent ? "sent" : "NOT SENT", seconds,
                    256 / seconds);
        const qint64 stall = std::max(pairingStall, transferWatch.worstMs());
        std::printf("GUI thread's longest stall (100 ms timer lateness): pairing %lld ms, transfer %lld ms (limit 20)\n",
                    (long long)pairingStall, (long long)transferWatch.worstMs());
        withinLimits = withinLimits && sent && stall <= 20;
#if defined(TAVREL_PUSH_STALLS)
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            withinLimits = measurePushStalls(model) && withinLimits;
        else
            std::printf("pushes of another program's clipboard: not on an X server; not measured\n");
#endif
        model.stop();
    }
    std::printf("%s\n", withinLimits ? "within limits" : "OVER A LIMIT");
    return withinLimits ? 0 : 1;
}
