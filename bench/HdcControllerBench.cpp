// HDC mode on a real X server (run it under xvfb-run).
//
// 1. Hot key to paste: an XTEST press of the remote-paste hot key (Super+Ctrl+V) from a second
//    X client, until the controller has posted the paste and ended the action, with an hdc
//    stand-in that answers at once (a /bin/sh script). The controller's share is that time less
//    the driver's own clipboard read with the same stand-in, measured alone in the same run:
//    its median must stay at or under 15 ms.
// 2. GUI stalls: a 100 ms timer on the GUI thread records how late it fires while every action
//    runs against the project's fake hdc with a full-size phone screen, a real screen capture
//    and 32 MiB transfers both ways. The worst lateness must stay at or under 20 ms.
//
// Prints the figures and exits non-zero when a limit is missed.
#include "BenchLoop.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/GlobalToastHUD.h"
#include "desktop/ToastHUDView.h"
#include "desktop/MacPasteboardActions.h"
#include "hdc/GeneralPasteboard.h"
#include "hdc/LumoModel.h"
#include "platform/FileDialogs.h"
#include "platform/PrivateTempDir.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QClipboard>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace tavrel;
using tavrel::bench::median;

namespace {

constexpr double hotKeyLimitMs = 15.0;
constexpr double stallLimitMs = 20.0;
constexpr int hotKeyRuns = 41;
constexpr std::chrono::milliseconds watchdogPeriod{100};

const QString device = QStringLiteral("BENCH0001");
const QString phoneText = QStringLiteral("你好 'x' $HOME\n第二行");

double msSince(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

template <typename Condition>
bool spinUntil(Condition condition, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// An hdc that answers the clipboard read at once: the shell line runs in /bin/sh with a
// testhelper of its own.
void writeInstantHdc(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n"
               "testhelper() { printf 'Pasteboard text: %s\\n' 'bench text'; }\n"
               "eval \"$4\"\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Dialogs that answer on the next turn with a fixed path.
class AnsweringDialogs : public FileDialogs {
public:
    QString open, save;
    void chooseFileToOpen(Answer answer) override { later(std::move(answer), open); }
    void chooseFileToSave(const QString&, const QString&, Answer answer) override { later(std::move(answer), save); }

private:
    static void later(Answer answer, QString path) {
        QTimer::singleShot(0, [answer = std::move(answer), path] { answer(path); });
    }
};

class XTestPresser {
public:
    XTestPresser() : display_(XOpenDisplay(nullptr)) {}
    ~XTestPresser() {
        if (display_) XCloseDisplay(display_);
    }
    bool isOpen() const { return display_ != nullptr; }
    void remotePasteChord() {
        const KeySym keys[] = {XK_Super_L, XK_Control_L, XK_v};
        for (KeySym key : keys) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keys[i]), False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

QCoro::Task<> timeRead(const HDCService& service, double* ms, bool* done) {
    QElapsedTimer clock;
    clock.start();
    co_await service.readText(device);
    *ms = msSince(clock);
    *done = true;
}

struct HotKeyFigures {
    double totalMs = 0, readMs = 0, handlerMs = 0, shareMs = 0;
    bool ok = false;
};

// One read alone, then one hot key, in turns, so that both see the same load.
HotKeyFigures measureHotKey(const QString& instantHdc) {
    HotKeyFigures figures;
    const auto service = std::make_shared<HDCService>(instantHdc);
    LumoModel model(service, {}, std::make_shared<AnsweringDialogs>());
    model.setSelected(device);
    openUserDefaults()->remove(QStringLiteral("globalShortcutBindings_v3"));
    GlobalShortcutCoordinator coordinator;
    QElapsedTimer clock;
    std::optional<double> handled, posted;
    coordinator.bind(
        [&](GlobalShortcutAction action) {
            handled = msSince(clock);
            model.handleGlobalShortcut(action);
        },
        nullptr);
    coordinator.update(false, true);
    // The success toast comes right after the paste has been posted.
    GlobalToastHUD& hud = GlobalToastHUD::shared();
    QObject watching;
    QObject::connect(&hud, &GlobalToastHUD::typeChanged, &watching, [&] {
        if (hud.type() == ToastType::success && hud.title() == u"手机文字已粘贴") posted = msSince(clock);
    });
    XTestPresser presser;
    if (!presser.isOpen()) return figures;
    std::vector<double> totals, reads, handlers, shares;
    for (int i = 0; i < hotKeyRuns; ++i) {
        double readMs = 0;
        bool done = false;
        timeRead(*service, &readMs, &done);
        if (!spinUntil([&] { return done; })) return figures;
        handled.reset();
        posted.reset();
        clock.start();
        presser.remotePasteChord();
        if (!spinUntil([&] { return handled && posted && !model.busy(); })) return figures;
        if (model.status() != u"手机剪贴板文字已复制并粘贴到 Mac") {
            std::printf("unexpected status: %s\n", model.status().toUtf8().constData());
            return figures;
        }
        totals.push_back(*posted);
        reads.push_back(readMs);
        handlers.push_back(*handled);
        shares.push_back(*posted - readMs);
    }
    figures.totalMs = median(totals);
    figures.readMs = median(reads);
    figures.handlerMs = median(handlers);
    figures.shareMs = median(shares);
    figures.ok = QGuiApplication::clipboard()->text() == u"bench text";
    return figures;
}

// What the GUI thread spends on each step of the remote paste besides the hdc run, medians.
void printSteps() {
    std::vector<double> toast, clipboard, paste;
    for (int i = 0; i < hotKeyRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        GlobalToastHUD::shared().show(QStringLiteral("读取手机剪贴板"), QStringLiteral("正在读取手机文字…"));
        toast.push_back(msSince(clock));
        clock.start();
        pasteboard::writeText(QStringLiteral("bench text ") + QString::number(i));
        clipboard.push_back(msSince(clock));
        clock.start();
        MacPasteboardActions::pasteIntoFocusedApp();
        paste.push_back(msSince(clock));
        QCoreApplication::processEvents();
    }
    std::printf("  steps: toast %.2f ms, clipboard write %.2f ms, paste chord %.2f ms\n", median(toast),
                median(clipboard), median(paste));
}

// The fake phone of the tests, with a phone screen of a real phone's size.
struct FakePhone {
    PrivateTempDir state = PrivateTempDir::create(QStringLiteral("tavrel-bench-phone-"));
    FakePhone() {
        QDir root(state.path());
        root.mkpath(QStringLiteral("phone/data/local/tmp"));
        root.mkpath(QStringLiteral("switches"));
        root.mkpath(QStringLiteral("mac"));
        write(QStringLiteral("targets"), device.toUtf8() + '\n');
        write(QStringLiteral("pasteboard"), phoneText.toUtf8());
        QImage screen(1260, 2800, QImage::Format_RGB32);
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) screen.setPixel(x, y, qRgb(x * 7, y * 3, (x ^ y) & 0xff));
        screen.save(state.filePath(QStringLiteral("screen.jpeg")), "JPEG", 95);
        const QByteArray block(1 << 20, 'b');
        QFile big(state.filePath(QStringLiteral("mac/big.bin")));
        big.open(QIODevice::WriteOnly);
        for (int i = 0; i < 32; ++i) big.write(block);
        big.close();
        QFile::copy(big.fileName(), state.filePath(QStringLiteral("phone/data/local/tmp/big.bin")));
        qputenv("FAKE_HDC_STATE", QFile::encodeName(state.path()));
    }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile file(state.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

double measureStalls() {
    FakePhone phone;
    auto dialogs = std::make_shared<AnsweringDialogs>();
    dialogs->open = phone.state.filePath(QStringLiteral("mac/big.bin"));
    dialogs->save = phone.state.filePath(QStringLiteral("mac/received.bin"));
    LumoModel model(std::make_shared<HDCService>(QStringLiteral(TAVREL_FAKE_HDC)), {}, dialogs);
    model.setSelected(device);

    QElapsedTimer sinceTick;
    double worst = 0;
    bool measuring = false;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(watchdogPeriod);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const double late = msSince(sinceTick) - double(watchdogPeriod.count());
        if (measuring) worst = std::max(worst, late);
        sinceTick.start();
    });
    sinceTick.start();
    watchdog.start();
    spinUntil([&] { return false; }, 300);  // the timer settles before anything is measured
    measuring = true;

    const std::vector<std::pair<const char*, std::function<void()>>> actions{
        {"refresh", [&] { model.refresh(); }},
        {"remote paste hot key", [&] { model.handleGlobalShortcut(GlobalShortcutAction::remotePaste); }},
        {"push clipboard", [&] { model.handleGlobalShortcut(GlobalShortcutAction::pushCurrentClipboard); }},
        {"phone screenshot hot key", [&] { model.handleGlobalShortcut(GlobalShortcutAction::capturePaste); }},
        {"Mac screenshot to phone", [&] { model.sendMacScreenshot(); }},
        {"send 32 MiB file", [&] { model.sendFile(); }},
        {"receive 32 MiB file", [&] {
             model.setRemotePath(QStringLiteral("/data/local/tmp/big.bin"));
             model.receiveFile();
         }},
    };
    for (const auto& [name, start] : actions) {
        const double before = worst;
        model.setRemotePath(QStringLiteral("/data/local/tmp/"));
        start();
        spinUntil([&] { return !model.busy(); }, 120000);
        std::printf("  %-26s worst lateness so far %.2f ms%s; status \"%s\"\n", name, worst,
                    worst > before ? " (new)" : "", model.status().toUtf8().constData());
    }
    measuring = false;
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("tavrel_bench_hdc_controller needs an X server (run it under xvfb-run); skipped\n");
        return 0;
    }
    QApplication app(argc, argv);
    const PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-bench-hdc-"));
    // The bench's settings stay out of the user's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    const QString instantHdc = folder.filePath(QStringLiteral("hdc"));
    writeInstantHdc(instantHdc);
    auto* target = new QLineEdit;
    target->show();
    target->activateWindow();

    const HotKeyFigures hotKey = measureHotKey(instantHdc);
    if (!hotKey.ok) {
        std::printf("hot key run failed\n");
        return 1;
    }
    const double share = hotKey.shareMs;
    std::printf("hot key to paste posted, median of %d: %.2f ms; the driver's clipboard read alone: %.2f ms\n",
                hotKeyRuns, hotKey.totalMs, hotKey.readMs);
    std::printf("  X event to hot-key handler: %.2f ms\n", hotKey.handlerMs);
    printSteps();
    std::printf("controller's share beyond the hdc run (median of the per-run differences): %.2f ms (limit %.1f ms)\n",
                share, hotKeyLimitMs);

    std::printf("GUI thread watchdog (%lld ms timer) during every action:\n", qlonglong(watchdogPeriod.count()));
    const double stall = measureStalls();
    std::printf("longest GUI-thread stall: %.2f ms (limit %.1f ms)\n", stall, stallLimitMs);
    delete target;
    return share <= hotKeyLimitMs && stall <= stallLimitMs ? 0 : 1;
}
