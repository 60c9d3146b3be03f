#pragma once

#include "desktop/GlobalToastHUD.h"
#include "desktop/ToastHUDView.h"

namespace tavrel {

// The toasts of companion mode; `duration` in seconds.
inline void toast(const QString& title, const QString& message, ToastType type, double duration = toastDefaultDuration) {
    GlobalToastHUD::shared().show(title, message, type, duration);
}

// Automatic paste that could not post the paste chord: the content stays on the clipboard.
inline constexpr double pasteFailedToastDuration = 4.5;

}  // namespace tavrel
