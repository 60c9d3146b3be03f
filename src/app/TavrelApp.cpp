#include "app/TavrelApp.h"

#include "app/MainWindow.h"
#include "companion/CompanionModel.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "hdc/LumoModel.h"
#include "platform/BackgroundPool.h"

#include <QApplication>
#include <QDeadlineTimer>

namespace tavrel {

void TavrelApp::configureApplication() {
    QApplication::setOrganizationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrel"));
}

TavrelApp::TavrelApp()
    : model_(std::make_unique<LumoModel>()),
      companion_(std::make_unique<CompanionModel>()),
      shortcuts_(std::make_unique<GlobalShortcutCoordinator>()),
      window_(std::make_unique<MainWindow>(*model_, *companion_, *shortcuts_)) {
    QApplication::setQuitOnLastWindowClosed(true);
}

TavrelApp::~TavrelApp() = default;

void TavrelApp::applicationDidFinishLaunching() {
    bringWindowsToFront();
}

void TavrelApp::bringWindowsToFront() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() != Qt::Window) continue;
        widget->show();
        widget->raise();
        widget->activateWindow();
    }
}

void TavrelApp::applicationWillTerminate(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    do {
        QCoreApplication::processEvents();
    } while (!backgroundPool().waitForDone(20) && !deadline.hasExpired());
    QCoreApplication::processEvents();
}

}  // namespace tavrel
