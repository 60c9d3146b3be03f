// A paste of a 34 MiB image (4000 × 3000 pixels that PNG cannot compress) from this program's
// clipboard into another program, on a real X server (run it under xvfb-run):
//  - the other program's time to receive it (xclip -o), against xclip -i offering the same
//    bytes itself, measured in the same run: 7 rounds, each with one receive from this program
//    and one from xclip -i, in turns (this program first in one round, xclip in the next), so
//    that a busy moment of the machine falls on both alike; limit: the median of this
//    program's at most 1.5 times the median of xclip's;
//  - the GUI thread's longest stall during each receive, seen by a 10 ms timer's lateness
//    (limit: the median of this program's 20 ms on top of the median of those while xclip
//    serves, when this program does nothing: the machine's own).
#include "BenchLoop.h"
#include "LargePng.h"
#include "platform/ClipboardWriter.h"
#include "platform/PrivateTempDir.h"
#include "support/ClipboardOwnerWindow.h"
#include "support/StallWatch.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace tavrel;
using namespace tavrel::bench;
using tavrel::test::clipboardOwner;

namespace {

constexpr int rounds = 7;
constexpr double stallLimitMs = 20;
constexpr double ratioLimit = 1.5;

// posix_spawn does not copy this process's pages, so starting the other program holds up
// nothing here. Its output goes to the file, or nowhere.
pid_t spawn(std::vector<const char*> argv, const char* output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // xclip -i -quiet tells of each request it waits for.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The receives from one owner: the time of each, and the GUI thread's longest stall during
// each.
struct Owner {
    explicit Owner(const char* name) : name(name) {}

    const char* name;
    std::vector<double> times;
    std::vector<double> stalls;
    bool complete = true;
};

// Another program receives the image once (xclip -o into a file), timed, with the GUI thread's
// longest lateness meanwhile.
void receive(Owner& owner, const QString& out, qint64 size) {
    const QByteArray file = QFile::encodeName(out);
    const test::StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = spawn({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, file.constData());
    int status = 0;
    const bool ended = pid > 0 && spin([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    owner.times.push_back(double(clock.nsecsElapsed()) / 1e6);
    owner.stalls.push_back(double(watch.longestStallMs()));
    if (!ended || QFileInfo(out).size() != size) owner.complete = false;
}

// xclip -i offering the file, once it owns the clipboard; -1 when it did not take it.
pid_t xclipOwning(const QString& source, unsigned long before) {
    const QByteArray name = QFile::encodeName(source);
    const pid_t pid = spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", name.constData()});
    if (pid <= 0) return -1;
    if (spin([&] { return clipboardOwner() != 0 && clipboardOwner() != before; })) return pid;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("tavrel_bench_clipboard needs an X server (run it under xvfb-run); skipped\n");
        return 0;
    }
    QApplication app(argc, argv);
    const PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-bench-clipboard-"));
    const QByteArray png = largePng();
    const QString source = folder.filePath(QStringLiteral("image.png"));
    const QString out = folder.filePath(QStringLiteral("received.png"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return 1;
    file.close();
    std::printf("image: %.1f MiB of PNG, %d rounds\n", double(png.size()) / (1024 * 1024), rounds);

    Owner ours{"this program"};
    Owner xclip{"xclip -i"};
    for (int round = 0; round < rounds; ++round) {
        for (const bool oursNow : {round % 2 == 0, round % 2 != 0}) {
            if (!offerClipboardPng(png)) {
                std::printf("this program could not take the clipboard\n");
                return 1;
            }
            if (oursNow) {
                receive(ours, out, png.size());
                continue;
            }
            const pid_t other = xclipOwning(source, clipboardOwner());
            if (other <= 0) {
                std::printf("xclip -i did not take the clipboard\n");
                return 1;
            }
            receive(xclip, out, png.size());
            kill(other, SIGTERM);
            waitpid(other, nullptr, 0);
        }
    }
    endClipboardOffer(std::chrono::milliseconds(0));

    for (const Owner* owner : {&ours, &xclip}) {
        std::printf("%-12s receive ms:", owner->name);
        for (double time : owner->times) std::printf(" %.0f", time);
        std::printf("; longest GUI stall ms:");
        for (double stall : owner->stalls) std::printf(" %.0f", stall);
        std::printf("\n");
    }
    const double ratio = median(ours.times) / median(xclip.times);
    std::printf("receive, median of %d: this program %.0f ms, xclip -i %.0f ms: %.2f x (limit %.1f x)\n", rounds,
                median(ours.times), median(xclip.times), ratio, ratioLimit);
    // The median of the receives' longest stalls: one busy moment of the machine is not the
    // program's, a stall of the program's comes with every receive.
    const double stall = median(ours.stalls);
    const double machine = median(xclip.stalls);
    std::printf("GUI thread's longest stall while serving, median of %d: %.0f ms (limit %.0f ms on top of %.0f ms "
                "while xclip served)\n",
                rounds, stall, stallLimitMs, machine);
    const bool pass = ours.complete && xclip.complete && ratio <= ratioLimit && stall <= stallLimitMs + machine;
    std::printf("%s\n", pass ? "within the limits" : "OVER A LIMIT (or a receive incomplete)");
    return pass ? 0 : 1;
}
