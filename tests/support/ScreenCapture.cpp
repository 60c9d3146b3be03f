// Captures the primary screen once, as the program does, for tests that need an application
// set up differently from their own (another scale factor, other screens):
//
//   tavrel_screen_capture
//
// It prints one line on standard output, "file PATH" with the captured image or "error TEXT",
// and exits with 0 after a capture, 1 after an error. The capture's directory stays for the
// caller to remove.

#include "desktop/LumoScreenshot.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

QCoro::Task<> captureOnce() {
    int status = 1;
    try {
        const tavrel::LumoCapturedScreenshot shot = co_await tavrel::LumoScreenshot::capture();
        std::printf("file %s\n", shot.file.toLocal8Bit().constData());
        status = 0;
    } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
    }
    std::fflush(stdout);
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] { captureOnce(); });
    return app.exec();
}
