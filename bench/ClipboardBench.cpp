// A paste of a 34 MiB image (4000 × 3000 pixels that PNG cannot compress) from this program's
// clipboard into another program, on a real X server (run it under xvfb-run):
//  - the other program's time to receive it (xclip -o, median of 5), against xclip -i offering
//    the same bytes itself, measured in the same run (limit: 1.5 times xclip's);
//  - the GUI thread's longest stall meanwhile, seen by a 10 ms timer's lateness (limit: 20 ms
//    on top of its stall while xclip serves, when this program does nothing: the machine's own).
#include "platform/ClipboardWriter.h"
#include "platform/PrivateTempDir.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace tavrel;

namespace {

constexpr int receives = 5;
constexpr double stallLimitMs = 20;
constexpr double ratioLimit = 1.5;

template <typename Done>
bool spin(Done done, int limitMs = 60000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QByteArray largePng() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), qsizetype(image.width()));
    return encodePng(image);
}

// posix_spawn does not copy this process's pages, so starting the other program holds up
// nothing here.
pid_t spawn(std::vector<const char*> argv, const char* output = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

unsigned long clipboardOwner() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    XCloseDisplay(display);
    return owner;
}

// The median time of another program's receive, and the GUI thread's longest stall over all.
struct Receives {
    double medianMs = 0;
    double stallMs = 0;
    bool complete = true;
};

Receives measure(const QString& out, qint64 size) {
    std::vector<double> times;
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    sinceTick.start();
    tick.start(10);
    Receives result;
    const QByteArray file = QFile::encodeName(out);
    for (int i = 0; i < receives; ++i) {
        QElapsedTimer clock;
        clock.start();
        const pid_t pid = spawn({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, file.constData());
        int status = 0;
        const bool ended = pid > 0 && spin([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!ended || QFileInfo(out).size() != size) result.complete = false;
    }
    tick.stop();
    std::sort(times.begin(), times.end());
    result.medianMs = times[times.size() / 2];
    result.stallMs = double(std::max(longest, sinceTick.elapsed()) - 10);
    return result;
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
    std::printf("image: %.1f MiB of PNG\n", double(png.size()) / (1024 * 1024));

    if (!offerClipboardPng(png)) {
        std::printf("this program could not take the clipboard\n");
        return 1;
    }
    const Receives ours = measure(out, png.size());

    const unsigned long before = clipboardOwner();
    const QByteArray sourceName = QFile::encodeName(source);
    const pid_t xclip = spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", sourceName.constData()});
    if (xclip <= 0 || !spin([&] { return clipboardOwner() != 0 && clipboardOwner() != before; })) {
        std::printf("xclip -i did not take the clipboard\n");
        return 1;
    }
    const Receives reference = measure(out, png.size());
    kill(xclip, SIGTERM);
    waitpid(xclip, nullptr, 0);
    endClipboardOffer(std::chrono::milliseconds(0));

    const double ratio = ours.medianMs / reference.medianMs;
    std::printf("receive, median of %d: this program %.0f ms, xclip -i %.0f ms: %.2f x (limit %.1f x)\n", receives,
                ours.medianMs, reference.medianMs, ratio, ratioLimit);
    std::printf("GUI thread's longest stall while serving: %.0f ms (limit %.0f ms on top of %.0f ms while xclip served)\n",
                ours.stallMs, stallLimitMs, reference.stallMs);
    const bool pass = ours.complete && reference.complete && ratio <= ratioLimit &&
                      ours.stallMs <= stallLimitMs + reference.stallMs;
    std::printf("%s\n", pass ? "within the limits" : "OVER A LIMIT (or a receive incomplete)");
    return pass ? 0 : 1;
}
