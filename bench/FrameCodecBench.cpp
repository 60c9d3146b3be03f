// Frame decoding against its limits: memcpy of the same bytes for large frames, and a floor
// of one million small frames a second. Prints both ratios and exits non-zero when a target
// is missed.
#include "link/LumoFrame.h"
#include "platform/AllocatorTuning.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace tavrel;

namespace {

// The stream builders repeat one encoded frame this many times, and the benchmarks use the same
// counts to get back the frame size and the items processed, so both sides must share these
// constants.
constexpr int largeFrames = 16;
constexpr int smallFrames = 100000;

QByteArray largeStream() {
    // Encoded once, on the first call; later calls return an implicitly shared copy, so neither
    // the benchmarks nor the reporter pay for encoding again.
    static const QByteArray stream = [] {
        const LumoFrame frame(LumoHeader(1, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "file.chunk",
                                         QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), 3),
                              QByteArray(LumoFrameCodec::maxPayloadLength, 'x'));
        return LumoFrameCodec::encode(frame).repeated(largeFrames);
    }();
    return stream;
}

QByteArray smallStream() {
    static const QByteArray stream = [] {
        // 60 bytes of header JSON, empty payload.
        const LumoFrame frame(LumoHeader(1, "REQ-0123456789A", "clipboard.text", std::nullopt, std::nullopt), {});
        const QByteArray one = LumoFrameCodec::encode(frame);
        // A different size only warns on stderr and the run goes on: a 70-byte frame would be
        // reported as a 62-byte header.
        if (one.size() != 8 + 60) std::fprintf(stderr, "small frame header is %lld bytes\n", one.size() - 8LL);
        return one.repeated(smallFrames);
    }();
    return stream;
}

// Feeds the stream in network-sized pieces, as a socket delivers it.
void feed(const QByteArray& stream, qsizetype piece, benchmark::State& state) {
    qsizetype frames = 0;
    // A new decoder for each pass, so no partial frame carries over into the next one.
    LumoFrameDecoder decoder;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // fromRawData wraps the stream's bytes without copying, so the stream must outlive the
        // call. Pieces ignore frame borders: with 68-byte frames, the first 65536 bytes hold 963
        // whole frames and 52 bytes of the next, which the decoder has to keep until the following
        // append. The last piece is cut to what is left.
        auto out = decoder.append(QByteArray::fromRawData(stream.constData() + at, std::min(piece, stream.size() - at)));
        frames += qsizetype(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Assigned, not added, so the report shows the frames of one pass.
    state.counters["frames"] = double(frames);
}

// The same bytes copied frame by frame into one frame-sized buffer, as the decoder would if
// it did nothing but copy.
void BM_MemcpyLarge(benchmark::State& state) {
    const QByteArray stream = largeStream();
    // Divides evenly, because the stream is one encoded frame repeated.
    const qsizetype frameSize = stream.size() / largeFrames;
    QByteArray target(frameSize, Qt::Uninitialized);
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += frameSize) {
            std::memcpy(target.data(), stream.constData() + at, size_t(frameSize));
            benchmark::DoNotOptimize(target.data());
            // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated
            // copies.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_DecodeLarge(benchmark::State& state) {
    const QByteArray stream = largeStream();
    for (auto _ : state) feed(stream, 65536, state);
    state.SetBytesProcessed(state.iterations() * stream.size());
}

void BM_DecodeSmall(benchmark::State& state) {
    const QByteArray stream = smallStream();
    for (auto _ : state) feed(stream, 65536, state);
    state.SetItemsProcessed(state.iterations() * smallFrames);
}

// MinTime becomes part of the reported name, which the reporter compares in full; a new time here
// needs the same change there, or the rate stays 0.
BENCHMARK(BM_MemcpyLarge)->MinTime(1.0);
BENCHMARK(BM_DecodeLarge)->MinTime(1.0);
BENCHMARK(BM_DecodeSmall)->MinTime(1.0);

class Collector : public benchmark::ConsoleReporter {
public:
    double memcpyRate = 0, decodeRate = 0, smallRate = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // CPU seconds for one pass over a whole stream: 0.05 s for the 100000 small frames
            // gives 2,000,000 frames a second.
            const double seconds = run.cpu_accumulated_time / double(run.iterations);
            if (name == "BM_MemcpyLarge/min_time:1.000") memcpyRate = double(largeStream().size()) / seconds;
            if (name == "BM_DecodeLarge/min_time:1.000") decodeRate = double(largeStream().size()) / seconds;
            if (name == "BM_DecodeSmall/min_time:1.000") smallRate = smallFrames / seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    tuneAllocatorForFrames();  // as the application does at start
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both rates count the same bytes, so 0.50 means that decoding takes twice as long as copying.
    const double ratio = reporter.decodeRate / reporter.memcpyRate;
    std::printf("large frames: decode %.0f MB/s, memcpy %.0f MB/s, ratio %.2f (target >= 0.50)\n",
                reporter.decodeRate / 1e6, reporter.memcpyRate / 1e6, ratio);
    std::printf("small frames: %.0f frames/s, ratio to 1,000,000/s %.2f (target >= 1.00)\n", reporter.smallRate,
                reporter.smallRate / 1e6);
    return ratio >= 0.5 && reporter.smallRate >= 1e6 ? 0 : 1;
}
