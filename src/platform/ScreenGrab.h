#pragma once

#include <QImage>
#include <QRect>

namespace tavrel::platform {

// The pixels of a rectangle of the display (in device pixels) as the screen shows them, with
// every window and without the pointer; what lies beyond the display's edges is left out.
// Callable from any thread: it uses a connection of its own. A null image when the display
// cannot be reached or the rectangle lies wholly outside it; throws SystemError with the
// server's message when the server refuses to read the pixels.
QImage grabDisplayPixels(const QRect& rect);

// Reading the screen needs no permission on X11: both answer yes.
bool screenCaptureAllowed();
bool requestScreenCaptureAccess();

}  // namespace tavrel::platform
