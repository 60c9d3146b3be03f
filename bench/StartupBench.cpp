// Start-up of the real tavrel binary beside a minimal Qt Widgets program that shows one empty
// 860 x 660 window with the same font and icon theme: the time from exec to the first window of
// the process being mapped, and its resident size once that has settled after the window shows.
// Both run, interleaved, on the same X server (the one in DISPLAY, else a private Xvfb), each
// run with a fresh home folder, so Tavrel starts as on its first launch. Prints the medians and
// both ratios, and exits non-zero when a ratio is above 1.5.
#include "BenchLoop.h"
#include "ProcessMemory.h"
#include "platform/PrivateTempDir.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tavrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double limitRatio = 1.5;
constexpr auto mapDeadline = std::chrono::seconds(30);
// Resident size counts as settled when ten samples 50 ms apart stay within 1 %.
constexpr auto sampleInterval = std::chrono::milliseconds(50);
constexpr int settledSamples = 10;
constexpr auto settleLimit = std::chrono::seconds(5);

const char* const programs[] = {MINIMAL_BINARY, TAVREL_BINARY};

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& overrides,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
            return entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        });
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

// Ends the process, by SIGKILL when SIGTERM has not ended it within five seconds.
void end(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        ::usleep(10'000);
    }
}

// A private Xvfb for the run when no display is given.
class XServer {
public:
    XServer() {
        if (const char* display = std::getenv("DISPLAY"); display && *display) {
            display_ = display;
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes the number and its line end apart, and dies when the second write
        // finds the pipe closed: the read end stays open as long as the server runs.
        readEnd_ = fds[0];
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(readEnd_, &c, 1) == 1 && c != '\n') number += c;
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) end(pid_);
        if (readEnd_ >= 0) ::close(readEnd_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    std::string display_;
};

// Sees every top-level window being mapped on the display and tells whose it is by the
// _NET_WM_PID that Qt sets on its windows.
class MapWatcher {
public:
    explicit MapWatcher(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        static const char name[] = "_NET_WM_PID";
        auto* atom = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (atom) netWmPid_ = atom->atom;
        std::free(atom);
        xcb_flush(connection_);
    }
    ~MapWatcher() { xcb_disconnect(connection_); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    bool usable() const { return !xcb_connection_has_error(connection_) && netWmPid_ != XCB_ATOM_NONE; }

    // The moment a window of the process was mapped; none at the deadline.
    std::optional<Clock::time_point> waitForWindowOf(pid_t pid, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto seen = Clock::now();
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                std::free(event);
                if (mapped && ownerOf(window) == pid) return seen;
            }
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            ::poll(&fd, 1, int(std::max<long>(1, left.count())));
        }
        return std::nullopt;
    }

private:
    pid_t ownerOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, netWmPid_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t owner = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            owner = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(reply)));
        std::free(reply);
        return owner;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
};

// The resident size once it has stopped moving, or the last sample at the limit.
qint64 settledResident(pid_t pid) {
    std::vector<qint64> samples;
    const auto limit = Clock::now() + settleLimit;
    while (Clock::now() < limit) {
        samples.push_back(bench::residentOf(pid));
        if (samples.size() >= settledSamples) {
            const auto [low, high] = std::minmax_element(samples.end() - settledSamples, samples.end());
            if (*high - *low <= *high / 100) break;
        }
        std::this_thread::sleep_for(sampleInterval);
    }
    return samples.empty() ? -1 : samples.back();
}

std::string displayName;

struct Sample {
    double mapMs;
    double residentMiB;
};
std::vector<Sample> samples[2];  // [0] the minimal program, [1] tavrel

// One start of the program with a fresh home folder, until its window shows and its size has
// settled; none when it fails.
std::optional<Sample> startOnce(const char* program, MapWatcher& watcher) {
    const PrivateTempDir home = PrivateTempDir::create(QStringLiteral("tavrel-bench-home-"));
    const std::string homePath = home.path().toStdString();
    const auto started = Clock::now();
    const pid_t pid = spawn({program}, {"DISPLAY=" + displayName, "HOME=" + homePath, "XDG_RUNTIME_DIR=" + homePath,
                                        "XDG_CONFIG_HOME=" + homePath + "/.config",
                                        "XDG_CACHE_HOME=" + homePath + "/.cache"});
    if (pid < 0) return std::nullopt;
    const auto mapped = watcher.waitForWindowOf(pid, started + mapDeadline);
    std::optional<Sample> sample;
    if (mapped)
        sample = Sample{std::chrono::duration<double, std::milli>(*mapped - started).count(),
                        double(settledResident(pid)) / (1024 * 1024)};
    end(pid);
    return sample;
}

// Each iteration starts both programs, taking turns at going first, so a slow phase of the
// machine hits both alike. The time reported is Tavrel's.
void BM_StartupBesideMinimalWindow(benchmark::State& state) {
    MapWatcher watcher(displayName);
    if (!watcher.usable()) {
        state.SkipWithError("no X display");
        return;
    }
    int turn = 0;
    for (auto _ : state) {
        std::optional<Sample> pair[2];
        for (int i = 0; i < 2; ++i) {
            const int which = (turn + i) % 2;
            pair[which] = startOnce(programs[which], watcher);
        }
        ++turn;
        if (!pair[0] || !pair[1]) {
            state.SkipWithError("a program did not show its window");
            return;
        }
        samples[0].push_back(*pair[0]);
        samples[1].push_back(*pair[1]);
        state.SetIterationTime(pair[1]->mapMs / 1000);
    }
}

BENCHMARK(BM_StartupBesideMinimalWindow)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(const std::vector<Sample>& runs, double Sample::*field) {
    std::vector<double> values;
    for (const Sample& run : runs) values.push_back(run.*field);
    return tavrel::bench::median(values);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const XServer server;
    displayName = server.display();
    if (displayName.empty()) {
        std::fprintf(stderr, "no X display: set DISPLAY or install Xvfb\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (samples[0].empty() || samples[1].empty()) return 1;
    const double minimalMs = median(samples[0], &Sample::mapMs), tavrelMs = median(samples[1], &Sample::mapMs);
    const double minimalMiB = median(samples[0], &Sample::residentMiB);
    const double tavrelMiB = median(samples[1], &Sample::residentMiB);
    const double timeRatio = tavrelMs / minimalMs, memoryRatio = tavrelMiB / minimalMiB;
    std::printf("exec to window mapped (median of %zu): tavrel %.1f ms, minimal Qt window %.1f ms, ratio %.2f (limit %.1f)\n",
                samples[1].size(), tavrelMs, minimalMs, timeRatio, limitRatio);
    std::printf("idle resident size after the window shows (median): tavrel %.1f MiB, minimal %.1f MiB, ratio %.2f "
                "(limit %.1f)\n",
                tavrelMiB, minimalMiB, memoryRatio, limitRatio);
    return timeRatio <= limitRatio && memoryRatio <= limitRatio ? 0 : 1;
}
