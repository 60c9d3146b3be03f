// The cost of HDCService::execute against a bare posix_spawn + waitpid of the same trivial
// program, medians of repeated runs. execute checks the child every 100 ms: a run whose child
// had not ended at the first check pays one whole poll interval, by design. Everything else
// that execute adds (folder, output file, environment, thread hand-off, read, removal) must
// stay under 10 ms: that figure is each run's time less its whole poll intervals less the
// bare median. Prints the figures and exits non-zero when the limit is missed.
#include "BenchLoop.h"
#include "hdc/HDCProcess.h"
#include "hdc/HDCService.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace tavrel;
using tavrel::bench::median;

namespace {

constexpr const char* program = "/bin/true";
constexpr double limitMs = 10.0;

void BM_BareSpawn(benchmark::State& state) {
    char* argv[] = {const_cast<char*>(program), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        int status = 0;
        waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}

QCoro::Task<> runOnce(const HDCService& service, bool& done) {
    co_await service.execute({});
    done = true;
}

void BM_Execute(benchmark::State& state) {
    const HDCService service{QString::fromLatin1(program)};
    for (auto _ : state) {
        bool done = false;
        runOnce(service, done);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BENCHMARK(BM_BareSpawn)->Iterations(1)->Repetitions(41)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Execute)->Iterations(1)->Repetitions(41)->UseRealTime()->Unit(benchmark::kMillisecond);

class Collector : public benchmark::ConsoleReporter {
public:
    std::vector<double> bareMs, executeMs;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const double ms = run.real_accumulated_time / double(run.iterations) * 1e3;
            if (run.run_name.function_name == "BM_BareSpawn") bareMs.push_back(ms);
            if (run.run_name.function_name == "BM_Execute") executeMs.push_back(ms);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pollMs = double(hdcPollInterval.count());
    const double bare = median(reporter.bareMs);
    const double execute = median(reporter.executeMs);
    std::vector<double> beyondPolling;
    int polled = 0;
    for (const double ms : reporter.executeMs) {
        const double intervals = std::floor(ms / pollMs);
        polled += intervals > 0;
        beyondPolling.push_back(ms - intervals * pollMs - bare);
    }
    const double rest = median(beyondPolling);
    std::printf("median: execute %.2f ms, bare posix_spawn + waitpid %.2f ms, overhead %.2f ms\n", execute, bare,
                execute - bare);
    std::printf("runs that waited one or more %.0f ms poll intervals: %d of %zu\n", pollMs, polled,
                reporter.executeMs.size());
    std::printf("overhead beside the poll intervals: %.2f ms (limit %.1f ms)\n", rest, limitMs);
    return rest <= limitMs ? 0 : 1;
}
