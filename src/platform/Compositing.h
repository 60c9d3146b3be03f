#pragma once

namespace tavrel::platform {

// Whether a compositing manager draws the screen, so that translucent windows blend with
// what lies below. Without one, transparent pixels of a window show as black.
bool compositingManagerRunning();

}  // namespace tavrel::platform
