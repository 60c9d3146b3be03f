#include <QApplication>

#include <gtest/gtest.h>

// Every suite runs inside a Qt application so that event loops, timers and sockets work.
// Suites that need no display run on the offscreen platform (set by CTest, and chosen here as
// well when no X server is around).
int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs no application, and may run without display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TavrelTests"));
    QApplication::setApplicationName(QStringLiteral("TavrelTests"));
    return RUN_ALL_TESTS();
}
