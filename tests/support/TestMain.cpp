#include "platform/AllocatorTuning.h"

#include <QApplication>
#include <QFontDatabase>

#include <gtest/gtest.h>

// Every suite runs inside a Qt application so that event loops, timers and sockets work.
// Suites that need no display run on the offscreen platform (set by CTest, and chosen here as
// well when no X server is around). The process starts as the program does, its allocator tuned
// for frames, and has its fonts read before the first test, as the program's first window has
// them read by the time the user does anything: otherwise the first text that a test draws
// reads them on the GUI thread, which a test that times that thread counts against what it
// tests.
int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no application, and may run without display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tavrel::tuneAllocatorForFrames();
    QApplication app(argc, argv);
    QFontDatabase::families();
    QApplication::setOrganizationName(QStringLiteral("TavrelTests"));
    QApplication::setApplicationName(QStringLiteral("TavrelTests"));
    return RUN_ALL_TESTS();
}
