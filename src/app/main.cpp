#include "app/TavrelApp.h"
#include "platform/AllocatorTuning.h"
#include "platform/DisplayAvailability.h"
#include "platform/FontConfigurationPreload.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

void sayOnStderr(const QString& text) {
    std::fputs((text + u'\n').toUtf8().constData(), stderr);
}

// A starting program may be busy for a while before its event loop answers.
constexpr std::chrono::seconds handOverPatience{15};

// The exit status of a start that finds the program running already; none when this process
// is the one that runs it.
std::optional<int> endOfALaterStart(tavrel::platform::SingleInstance& instance) {
    switch (instance.claim(handOverPatience)) {
    case tavrel::platform::SingleInstance::Role::handedOver:
        sayOnStderr(QStringLiteral("Tavrel 已在运行，已把它的窗口带到前面。"));
        return 0;
    case tavrel::platform::SingleInstance::Role::unreachable:
        sayOnStderr(instance.problem());
        return 1;
    case tavrel::platform::SingleInstance::Role::primary:
        if (!instance.problem().isEmpty()) sayOnStderr(instance.problem());
        break;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A request to end while the program starts is an ordinary end too.
    tavrel::platform::TerminationSignals::catchEarly();
    // Qt aborts when it cannot reach its display; ask the server first and say what is missing.
    if (const auto reason = tavrel::platform::x11DisplayUnreachableReason()) {
        sayOnStderr(QStringLiteral("Tavrel 需要 X11 图形显示才能运行：%1").arg(*reason));
        return 1;
    }
    // Hot keys, synthesized paste and the screen grab speak X11, also under a Wayland desktop
    // (through XWayland).
    qputenv("QT_QPA_PLATFORM", "xcb");
    tavrel::tuneAllocatorForFrames();
    const tavrel::platform::FontConfigurationPreload fonts;
    QApplication app(argc, argv);
    tavrel::TavrelApp::configureApplication();
    // The quit is queued, so a signal read before the event loop runs ends it as soon as it does.
    tavrel::platform::TerminationSignals termination;
    QObject::connect(&termination, &tavrel::platform::TerminationSignals::received, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);

    tavrel::platform::SingleInstance instance(qEnvironmentVariable("DISPLAY"));
    if (const auto status = endOfALaterStart(instance)) return *status;

    tavrel::TavrelApp tavrel;
    QObject::connect(&instance, &tavrel::platform::SingleInstance::activationRequested, &app,
                     [&tavrel] { tavrel.bringWindowsToFront(); });
    tavrel.applicationDidFinishLaunching();
    const int status = termination.requested() ? 0 : app.exec();
    instance.stopAnswering();
    tavrel.applicationWillTerminate();
    return status;
}
