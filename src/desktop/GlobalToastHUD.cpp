#include "desktop/GlobalToastHUD.h"

#include "desktop/ToastHUDView.h"
#include "platform/Compositing.h"
#include "platform/KeyboardFocus.h"
#include "platform/ScreenPixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <limits>

namespace tavrel {
namespace {

// A duration in seconds as timer milliseconds; see show().
int timerMilliseconds(double seconds) {
    if (std::isnan(seconds) || seconds <= 0) return 0;
    const double ms = seconds * 1000.0;
    return ms >= double(std::numeric_limits<int>::max()) ? -1 : int(ms);
}

// The screen of the window that has the keyboard, this program's or another's (the hot keys
// work from any program), else the primary one, else any.
QScreen* currentScreen() {
    if (QWindow* focus = QGuiApplication::focusWindow())
        if (focus->screen()) return focus->screen();
    if (const auto centre = platform::keyboardFocusCentre())
        for (QScreen* screen : QGuiApplication::screens())
            if (platform::screenPixels(*screen).contains(*centre)) return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

}  // namespace

GlobalToastHUD& GlobalToastHUD::shared() {
    // Never destroyed: toasts may be shown until the very end of the process.
    static GlobalToastHUD* const instance = new GlobalToastHUD();
    return *instance;
}

GlobalToastHUD::GlobalToastHUD() {
    // Coarse timers may fire up to 5 % early; a toast keeps its full duration.
    dismissTimer_.setTimerType(Qt::PreciseTimer);
    orderOutTimer_.setTimerType(Qt::PreciseTimer);
    dismissTimer_.setSingleShot(true);
    orderOutTimer_.setSingleShot(true);
    orderOutTimer_.setInterval(toastFadeOutDuration);
    connect(&dismissTimer_, &QTimer::timeout, this, &GlobalToastHUD::dismiss);
    connect(&orderOutTimer_, &QTimer::timeout, this, [this] {
        if (panel_) panel_->hide();
    });
}

void GlobalToastHUD::show(const QString& title, const QString& message, ToastType type, double duration) {
    title_ = title;
    emit titleChanged();
    message_ = message;
    emit messageChanged();
    type_ = type;
    emit typeChanged();

    dismissTimer_.stop();
    orderOutTimer_.stop();
    ensurePanelCreated();
    panel_->setComposited(platform::translucentWindowsAvailable());
    updatePanelPosition();
    panel_->show();
    panel_->raise();
    setVisible(true);

    const int ms = timerMilliseconds(duration);
    if (ms >= 0) dismissTimer_.start(ms);
}

void GlobalToastHUD::ensurePanelCreated() {
    if (panel_) return;
    panel_ = new ToastHUDView(*this);
}

void GlobalToastHUD::updatePanelPosition() {
    QScreen* screen = currentScreen();
    if (!panel_ || !screen) return;
    const QRect area = screen->availableGeometry();
    const QRect card(area.x() + area.width() - toastSize.width() - toastScreenMargin, area.y() + toastScreenMargin,
                     toastSize.width(), toastSize.height());
    panel_->setGeometry(card.marginsAdded(panel_->shadowMargins()));
}

void GlobalToastHUD::setVisible(bool visible) {
    isVisible_ = visible;
    emit isVisibleChanged();
}

void GlobalToastHUD::dismiss() {
    setVisible(false);
    orderOutTimer_.start();
}

}  // namespace tavrel
