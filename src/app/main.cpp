#include "platform/AllocatorTuning.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    tavrel::tuneAllocatorForFrames();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrel"));
    window.resize(900, 600);
    window.show();
    return app.exec();
}
