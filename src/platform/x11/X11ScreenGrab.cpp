/*
 * Copies a rectangle of the default screen from the root window into a QImage. grabDisplayPixels
 * clips the rectangle, fetches it with XGetImage and passes it to toQImage, which copies the
 * common 32-bit layout whole and converts other layouts pixel by pixel through channel. An empty
 * image means that there is no display or that the rectangle misses the screen, while a failed
 * fetch throws SystemError.
 */
#include "platform/ScreenGrab.h"

#include "platform/SystemError.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xutil.h>

#include <bit>
#include <memory>

namespace tavrel::platform {
namespace {

// XDestroyImage frees the pixel data along with the structure, so no result may still point into
// it.
struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// The 8 bits of a channel whose mask may be wider or narrower than 8 bits.
int channel(unsigned long pixel, unsigned long mask) {
    // For 0 the shift below would be the full width of the type, which is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long value = (pixel & mask) >> shift;
    // Wide channels lose their low bits: 1023 of 10 bits becomes 255. Narrow ones are scaled so
    // that their maximum gives 255: 16 of 5 bits becomes 16 * 255 / 31 = 131.
    return bits >= 8 ? int(value >> (bits - 8)) : int((value * 255) / ((1ul << bits) - 1));
}

QImage toQImage(XImage* image) {
    const bool plainRgb32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                            image->blue_mask == 0xff;
    // A QImage built on a foreign buffer does not own it; copy() gives the result its own pixels
    // before the XImage is destroyed.
    if (plainRgb32)
        return QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                      image->bytes_per_line, QImage::Format_RGB32)
            .copy();
    QImage result(image->width, image->height, QImage::Format_RGB32);
    for (int y = 0; y < image->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            line[x] = qRgb(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                           channel(pixel, image->blue_mask));
        }
    }
    return result;
}

}  // namespace

QImage grabDisplayPixels(const QRect& rect) {
    const auto display = x11::openDisplay();
    if (!display) return {};
    const int screen = DefaultScreen(display.get());
    // XGetImage refuses an area that reaches outside the root window. The result can thus be
    // smaller than asked for: 200 pixels from x = -50 become 150 from x = 0.
    const QRect area = rect.intersected(QRect(0, 0, DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)));
    if (area.isEmpty()) return {};
    x11::ErrorTrap trap(display.get());
    const Window root = RootWindow(display.get(), screen);
    std::unique_ptr<XImage, ImageDeleter> image(XGetImage(display.get(), root, area.x(), area.y(),
                                                          unsigned(area.width()),
                                                          unsigned(area.height()), AllPlanes,
                                                          ZPixmap));
    // Collected before the null check, so that the exception can carry the server's own error
    // text.
    const QString error = trap.sync();
    if (!image) throw SystemError((error.isEmpty() ? QStringLiteral("XGetImage failed") : error).toStdString());
    return toQImage(image.get());
}

// Core X11 has no permission to ask for before reading the screen, so this and the request below
// say yes at once.
bool screenCaptureAllowed() { return true; }

bool requestScreenCaptureAccess() { return true; }

}  // namespace tavrel::platform
