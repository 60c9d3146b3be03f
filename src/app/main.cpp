#include "app/TavrelApp.h"
#include "platform/AllocatorTuning.h"
#include "platform/DisplayAvailability.h"
#include "platform/FontConfigurationPreload.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Qt aborts when it cannot reach its display; ask the server first and say what is missing.
    if (const auto reason = tavrel::platform::x11DisplayUnreachableReason()) {
        const QByteArray line = QStringLiteral("Tavrel 需要 X11 图形显示才能运行：%1\n").arg(*reason).toUtf8();
        std::fputs(line.constData(), stderr);
        return 1;
    }
    // Hot keys, synthesized paste and the screen grab speak X11, also under a Wayland desktop
    // (through XWayland).
    qputenv("QT_QPA_PLATFORM", "xcb");
    tavrel::tuneAllocatorForFrames();
    const tavrel::platform::FontConfigurationPreload fonts;
    QApplication app(argc, argv);
    tavrel::TavrelApp::configureApplication();

    tavrel::TavrelApp tavrel;
    tavrel::platform::TerminationSignals termination;
    QObject::connect(&termination, &tavrel::platform::TerminationSignals::received, &app,
                     &QCoreApplication::quit);
    tavrel.applicationDidFinishLaunching();
    const int status = app.exec();
    tavrel.applicationWillTerminate();
    return status;
}
