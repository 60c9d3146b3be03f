/*
 * Starts an X server as a child process, reads the display number it chose from its standard
 * output, then connects as a client to map and focus the red window. The name is stored last, so a
 * return at any earlier step leaves it empty. The connection stays open for the object's life,
 * because closing it would destroy the window.
 */
#include "PrivateDisplay.h"

#include "support/WaitFor.h"

#include <X11/Xlib.h>

PrivateDisplay::PrivateDisplay(QSize size, const QStringList& serverOptions) : size_(size) {
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    server_.start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-br"),
                                                      QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                      QStringLiteral("-screen"), QStringLiteral("0"), screen} +
                                              serverOptions);
    if (!server_.waitForStarted()) return;
    QByteArray number;
    if (!tavrel::test::waitFor([&] {
            number += server_.readAllStandardOutput();
            return number.contains('\n');
        }))
        return;
    const QByteArray name = ':' + number.trimmed();
    Display* display = XOpenDisplay(name.constData());
    if (!display) return;
    client_ = display;
    // Unmanaged, so that it lies exactly where it is put; a 24-bit screen's pixel is 0xRRGGBB.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff0000;
    const int left = size.width() / 2;
    const Window red = XCreateWindow(display, DefaultRootWindow(display), left, 0, unsigned(size.width() - left),
                                     unsigned(size.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, red);
    // The server refuses focus for a window that is not viewable; an unmanaged one is viewable as
    // soon as it is mapped.
    XSetInputFocus(display, red, RevertToParent, CurrentTime);
    XSync(display, False);
    name_ = name;
}

PrivateDisplay::~PrivateDisplay() {
    // Closed while the server still runs: Xlib ends the whole process when it finds a connection
    // broken.
    if (client_) XCloseDisplay(static_cast<Display*>(client_));
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished();
}
