#pragma once

#include "desktop/ToastType.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <chrono>

namespace tavrel {

class ToastHUDView;

inline constexpr double toastDefaultDuration = 3.0;  // seconds
inline constexpr std::chrono::milliseconds toastFadeOutDuration{250};
inline constexpr QSize toastSize{340, 76};
inline constexpr int toastScreenMargin = 20;

// The one toast panel of the process: a small card at the top right of the current screen,
// over every window, that never takes the keyboard or the mouse and hides itself after its
// duration. A new toast replaces the visible one at once; there is no queue. GUI thread only.
class GlobalToastHUD : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    // Made on first use; lives as long as the process.
    static GlobalToastHUD& shared();

    // Duration in seconds. A negative or not-a-number duration hides the toast at once; one
    // too long for a timer stays until the next toast.
    void show(const QString& title, const QString& message, ToastType type = ToastType::info,
              double duration = toastDefaultDuration);

    const QString& title() const { return title_; }
    const QString& message() const { return message_; }
    ToastType type() const { return type_; }
    // True from a toast until its duration has passed; the card fades out when it turns false.
    bool isVisible() const { return isVisible_; }

    // The floating window; null before the first toast.
    ToastHUDView* panel() const { return panel_; }

signals:
    void titleChanged();
    void messageChanged();
    void typeChanged();
    void isVisibleChanged();

private:
    GlobalToastHUD();
    void ensurePanelCreated();
    void updatePanelPosition();
    void setVisible(bool visible);
    void dismiss();

    QString title_;
    QString message_;
    ToastType type_ = ToastType::info;
    bool isVisible_ = false;
    QPointer<ToastHUDView> panel_;
    QTimer dismissTimer_;
    QTimer orderOutTimer_;
};

}  // namespace tavrel
