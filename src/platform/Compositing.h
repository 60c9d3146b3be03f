#pragma once

namespace tavrel::platform {

// Whether a compositing manager draws the screen, so that translucent windows blend with
// what lies below. Without one, transparent pixels of a window show as black.
bool compositingManagerRunning();

// Whether windows can be translucent: a compositing manager runs, and the screen offers a
// 32-bit (ARGB) visual for a window to draw its alpha into.
bool translucentWindowsAvailable();

}  // namespace tavrel::platform
