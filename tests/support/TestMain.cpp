#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// Every suite runs inside a Qt application so that event loops, timers and sockets work.
// Suites that need no display run on the offscreen platform (set by CTest).
int main(int argc, char* argv[]) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TavrelTests"));
    QApplication::setApplicationName(QStringLiteral("TavrelTests"));
    return RUN_ALL_TESTS();
}
