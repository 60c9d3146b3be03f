#include "app/TavrelApp.h"

#include "app/MainWindow.h"
#include "app/ScrollAreaAccessible.h"
#include "companion/CompanionModel.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "hdc/LumoModel.h"
#include "link/LumoPairingServer.h"
#include "platform/ClipboardReader.h"
#include "platform/ClipboardWriter.h"
#include "platform/BackgroundPool.h"
#include "platform/ChildProcess.h"
#include "platform/KeyCommands.h"
#include "platform/SettingsWriter.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <algorithm>

namespace tavrel {
namespace {

// How long a paste into another program may still take at the end: a 64 MiB image takes
// about half a second.
constexpr std::chrono::milliseconds pasteGrace = std::chrono::seconds(2);

}  // namespace

void TavrelApp::configureApplication() {
    QApplication::setOrganizationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrel"));
    installScrollAreaAccessible();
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
    // Running hdc children are stopped and reaped by the threads that watch them, and no new
    // one starts; the phone sees its connection close, as after "断开连接". The dropped link
    // retires its pairing server, whose thread is joined below.
    endChildren();
    // A read waiting for another program's clipboard ends at once.
    endClipboardReads();
    companion_->stop();
    // Outside the event loop a deferred deletion waits for an explicit turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        if (!backgroundPool().waitForDone(20)) continue;
        // What finished hands its result to a coroutine here, which may start more work (a
        // stopped pull is followed by the removal of the phone's copy): idle only if it did not.
        QCoreApplication::processEvents();
        if (backgroundPool().waitForDone(0)) break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // What this program offered goes with its thread, as a clipboard goes with its owner; a
    // paste into another program that is under way has a moment to finish first.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    endClipboardOffer(std::min(left, pasteGrace));
    LumoPairingServer::joinRetired(deadline);
    finishStoringSettings(deadline);
    platform::releaseKeysHeldForUser();
}

}  // namespace tavrel
