// Time to make a pairing identity (two openssl runs) and to pair a phone on loopback
// (connect, TLS handshake, token check, reply), each the median of repeated runs; and how long
// the calling thread spends inside start() and stop(), which hand their work over at once.
#include "link/LumoFrame.h"
#include "link/LumoJson.h"
#include "link/LumoPairing.h"
#include "link/LumoPairingServer.h"
#include "link/LumoTLSIdentity.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

const LumoTLSIdentity& sharedIdentity() {
    static const LumoTLSIdentity identity = LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"));
    return identity;
}

// Runs the event loop, sleeping until events come, until done() holds, at most 10 s.
// Conditions set on another thread must wake it (wake()).
template <typename Done>
bool spin(Done done) {
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(10000);
    while (!done()) {
        if (!deadline.isActive()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void wake() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// One phone: verifies the server against the identity's certificate, sends the token and
// reads the reply. Returns the seconds from connecting to a complete reply.
std::optional<double> pairOnce(quint16 port, const QString& token) {
    QSslSocket phone;
    QSslConfiguration configuration = phone.sslConfiguration();
    configuration.setCaCertificates({sharedIdentity().certificate()});
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    phone.setSslConfiguration(configuration);
    phone.setPeerVerifyName(QStringLiteral("127.0.0.1"));

    const QByteArray request = LumoFrameCodec::encode(
        LumoFrame(LumoHeader(1, "BENCH", "pair.request", std::nullopt, std::nullopt),
                  json::write({{QStringLiteral("token"), token}})));
    LumoFrameDecoder decoder;
    bool replied = false, failed = false;
    QObject::connect(&phone, &QSslSocket::encrypted, [&] { phone.write(request); });
    QObject::connect(&phone, &QSslSocket::readyRead, [&] {
        for (const LumoFrame& frame : decoder.append(phone.readAll()))
            replied = replied || frame.header.type == QStringLiteral("pair.response");
    });
    QObject::connect(&phone, &QSslSocket::disconnected, [&] { failed = true; });
    QObject::connect(&phone, &QSslSocket::errorOccurred, [&] { failed = true; });

    const auto start = Clock::now();
    phone.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!spin([&] { return replied || failed; }) || !replied) return std::nullopt;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::atomic<double> worstCallMicros{0};

void noteCall(Clock::time_point start) {
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    double seen = worstCallMicros.load();
    while (micros > seen && !worstCallMicros.compare_exchange_weak(seen, micros)) {}
}

void BM_GenerateIdentity(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LumoTLSIdentity::generate(QStringLiteral("127.0.0.1")));
}

void BM_Pairing(benchmark::State& state) {
    for (auto _ : state) {
        const LumoPairingOffer offer = LumoPairingOffer::create();
        LumoPairingServer server(sharedIdentity(), offer.gate());
        std::atomic<quint16> port{0};
        std::atomic<bool> paired{false};
        server.onReady = [&](quint16 p) {
            port = p;
            wake();
        };
        server.onPaired = [&](QUuid) {
            paired = true;
            wake();
        };
        auto call = Clock::now();
        server.start();
        noteCall(call);
        if (!spin([&] { return port != 0; })) state.SkipWithError("server not ready");

        const std::optional<double> seconds = pairOnce(port, offer.token());
        if (!seconds) {
            state.SkipWithError("pairing failed");
            break;
        }
        state.SetIterationTime(*seconds);
        spin([&] { return paired.load(); });

        call = Clock::now();
        server.stop();
        noteCall(call);
    }
}

BENCHMARK(BM_GenerateIdentity)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Pairing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    (void)sharedIdentity();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("longest time the caller spent in start() or stop(): %.0f us\n", worstCallMicros.load());
    return 0;
}
