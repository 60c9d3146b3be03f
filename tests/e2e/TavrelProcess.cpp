/*
 * Starts the tavrel binary under a home folder of its own and watches it from outside as another X
 * client. The constructor prepares an environment that a test may still change; start() copies it
 * into the QProcess, so later changes do not reach the child. The X helpers each open a connection
 * of their own to the display named in the test's environment, not the one in environment_.
 * Windows are matched to the child by process id, so a search makes sense only while it runs.
 */
#include "TavrelProcess.h"

#include "support/WaitFor.h"

#include <QDir>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <string>
#include <vector>

namespace tavrel::test {
namespace {

// Closes the connection on every way out of a helper. A failed open leaves a null pointer, which
// the helpers check before their first X call.
struct Display_ {
    Display* display = XOpenDisplay(nullptr);
    ~Display_() {
        if (display) XCloseDisplay(display);
    }
};

// A missing property, or one of another type, comes back with no items and so gives no value,
// which equals no process id in findWindow().
std::optional<long> pidOf(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    // The length of 1 counts 32-bit units, but Xlib hands over format 32 items as C longs, eight
    // bytes each on 64-bit Linux; hence the cast to long.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        items == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    // Xlib can allocate a buffer even for a property without items, so freeing depends on the
    // pointer and not on the checks above.
    if (data) XFree(data);
    return pid;
}

// Reads just the first atom, since EWMH lists a window's types in order of preference. None when
// the property is not set.
Atom windowType(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Atom first = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_ATOM, &type, &format, &items, &after, &data) ==
            Success &&
        items >= 1 && format == 32)
        first = *reinterpret_cast<Atom*>(data);
    if (data) XFree(data);
    return first;
}

// Every window below the root, depth first: a window manager puts the program's window
// inside a frame of its own.
void collect(Display* display, Window parent, std::vector<Window>& out) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        // Each child is followed at once by its own descendants: a frame F that holds W, beside a
        // window T, gives F, W, T.
        out.push_back(children[i]);
        collect(display, children[i], out);
    }
    if (children) XFree(children);
}

}  // namespace

TavrelProcess::TavrelProcess() : environment_(QProcessEnvironment::systemEnvironment()) {
    QDir(home_.path()).mkpath(QStringLiteral("tmp"));
    environment_.insert(QStringLiteral("HOME"), home_.path());
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral(".config")));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral(".cache")));
    // instanceSocket() lies in this folder, so a folder for each run keeps it apart from other
    // runs on the same display until shareRuntimeFolderOf() joins two of them.
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    environment_.insert(QStringLiteral("TMPDIR"), tempPath());
    // A platform forced on the test run, such as offscreen, would leave the child without X
    // windows to find.
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

TavrelProcess::~TavrelProcess() {
    // A test that stops at a failed assertion can leave the child running. It is ended and
    // collected here, before home_ is destroyed.
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
}

void TavrelProcess::start() {
    process_.setProcessEnvironment(environment_);
    process_.start(QStringLiteral(TAVREL_BINARY), arguments_);
    process_.waitForStarted();
}

unsigned long TavrelProcess::findWindow(const char* type) const {
    Display_ x;
    if (!x.display) return 0;
    const Atom wanted = XInternAtom(x.display, (std::string("_NET_WM_WINDOW_TYPE_") + type).c_str(), False);
    std::vector<Window> windows;
    collect(x.display, DefaultRootWindow(x.display), windows);
    for (Window w : windows) {
        XWindowAttributes attributes{};
        // IsViewable also needs every ancestor to be mapped, so a window in a hidden frame does
        // not count. Override-redirect windows, such as menus and tooltips, bypass the window
        // manager and are passed over.
        if (pidOf(x.display, w) == process_.processId() && windowType(x.display, w) == wanted &&
            XGetWindowAttributes(x.display, w, &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect)
            return w;
    }
    return 0;
}

unsigned long TavrelProcess::waitForWindow(std::chrono::milliseconds timeout) {
    unsigned long found = 0;
    // Each try stores its result in `found`, so the window is still at hand when the wait ends,
    // and 0 remains if no try succeeded.
    waitFor([&] { return (found = findWindow()) != 0; }, timeout);
    return found;
}

QRect TavrelProcess::screenGeometry(unsigned long window) {
    Display_ x;
    XWindowAttributes attributes{};
    if (!x.display || !XGetWindowAttributes(x.display, window, &attributes)) return {};
    int left = 0, top = 0;
    Window child = 0;
    // The x and y in the attributes are relative to the parent, which is the frame under most
    // window managers. Translating the window's own origin to the root gives the place on the
    // screen.
    XTranslateCoordinates(x.display, window, DefaultRootWindow(x.display), 0, 0, &left, &top, &child);
    return {left, top, attributes.width, attributes.height};
}

unsigned long TavrelProcess::inputFocus() {
    Display_ x;
    Window focus = 0;
    int revertTo = 0;
    if (!x.display) return 0;
    XGetInputFocus(x.display, &focus, &revertTo);
    // PointerRoot is a mode in which the focus follows the pointer, not a window id.
    return focus == PointerRoot ? 0 : focus;
}

unsigned long TavrelProcess::activeWindow() {
    Display_ x;
    if (!x.display) return 0;
    const Atom property = XInternAtom(x.display, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    // The property sits on the root window and is kept by the window manager; as long as nobody
    // has set it, the answer stays 0.
    if (XGetWindowProperty(x.display, DefaultRootWindow(x.display), property, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        items == 1 && format == 32)
        active = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return active;
}

void TavrelProcess::closeWindow(unsigned long window) {
    Display_ x;
    if (!x.display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever that client has selected. Nothing here waits for the close, so the caller
    // has to.
    XSendEvent(x.display, window, False, NoEventMask, &event);
    XFlush(x.display);
}

bool TavrelProcess::answersPing(unsigned long window, std::chrono::milliseconds timeout) {
    Display_ x;
    if (!x.display) return false;
    const Window root = DefaultRootWindow(x.display);
    // The answer goes to the root for those that select its structure events.
    XSelectInput(x.display, root, StructureNotifyMask);
    const Atom ping = XInternAtom(x.display, "_NET_WM_PING", False);
    static long pings = 0;
    // The count tells answers apart: a late answer to ping 1 carries 1 and is not taken for that
    // to ping 2.
    const long token = ++pings;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = long(window);
    // Sent only after the root's events are selected, or a quick answer could pass before this
    // client listens.
    XSendEvent(x.display, window, False, NoEventMask, &event);
    XFlush(x.display);
    return waitFor(
        [&] {
            // XNextEvent blocks on an empty queue and would outlast the timeout, so it is called
            // only while events are pending.
            while (XPending(x.display)) {
                XEvent answer{};
                XNextEvent(x.display, &answer);
                // A client answers by sending the same message back with the window changed to the
                // root, so the ping atom and the token return as they were sent.
                if (answer.type == ClientMessage && answer.xclient.window == root &&
                    answer.xclient.data.l[0] == long(ping) && answer.xclient.data.l[1] == token)
                    return true;
            }
            return false;
        },
        timeout);
}

// The display name is percent-encoded to serve as a file name: ":90" gives "tavrel-%3A90.socket".
// It is read from the test's own environment.
QString TavrelProcess::instanceSocket() const {
    return runtimeFolder() + QStringLiteral("/tavrel-") +
           QString::fromLatin1(QUrl::toPercentEncoding(qEnvironmentVariable("DISPLAY"))) + QStringLiteral(".socket");
}

void TavrelProcess::shareRuntimeFolderOf(const TavrelProcess& other) {
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), other.runtimeFolder());
}

bool TavrelProcess::terminate(std::chrono::milliseconds timeout) {
    ::kill(pid_t(process_.processId()), SIGTERM);
    // An exit status of NormalExit after this shows that the program handled SIGTERM itself
    // instead of dying from it.
    return process_.waitForFinished(int(timeout.count()));
}

}  // namespace tavrel::test
