// Another program on the display, for the clipboard tests: one that owns the clipboard and
// misbehaves as real programs do, one whose window pastes when it gets the paste chord, or one
// that reads the clipboard as readers slow or broken do.
//
//   tavrel_clipboard_peer silent                  owns the clipboard and never answers
//   tavrel_clipboard_peer targets-only T...       answers TARGETS with T..., never the data
//   tavrel_clipboard_peer many-targets N T        answers TARGETS with T, N times over, never
//                                                 the data
//   tavrel_clipboard_peer vanish TARGET FILE      starts an incremental transfer of FILE as
//                                                 TARGET and exits after its first piece
//   tavrel_clipboard_peer paste-target OUT        a focused window; on Control+V it fetches
//                                                 image/png with xclip into OUT
//   tavrel_clipboard_peer fetch TARGET OUT N      once a line comes on its input, fetches
//                                                 TARGET N times with xclip, into OUT.1 ...
//   tavrel_clipboard_peer fetch-held TARGET OUT   fetches TARGET into OUT as xclip does, with
//                                                 no time limit, and once the first piece of
//                                                 an incremental answer is in, prints
//                                                 "started" and waits for a line on its input
//   tavrel_clipboard_peer fetch-paused TARGET OUT MS
//                                                 the same, pausing MS milliseconds after the
//                                                 first piece (printing "paused") instead
//   tavrel_clipboard_peer fetch-twice TARGET OUT  asks for TARGET into two properties of its
//                                                 window at once and takes both answers as
//                                                 their pieces come, into OUT.1 and OUT.2
//   tavrel_clipboard_peer fetch-badly HOW TARGET  fetches TARGET in pieces and misbehaves:
//                                                 "never" takes not even the answer, "stop"
//                                                 takes the first piece and no more,
//                                                 "other-type" reads the pieces as STRING,
//                                                 which leaves them in place, "destroy"
//                                                 destroys its window after the first piece,
//                                                 "delete-twice" deletes each piece again
//                                                 after it took it
//
// Each prints "ready" once it owns the clipboard, has the keyboard focus, waits for its line or
// its request has reached the server; "paste-target" and "fetch" then print "pasted BYTES
// MILLISECONDS STATUS" for each fetch, the other fetches print "fetched BYTES" (for each
// answer) when the owner ended its answer (or "refused"). "fetch-badly" prints "started
// WINDOW" (its window's id) when it begins to misbehave, "destroyed" once its window is gone,
// and stays until it is ended. All end on SIGTERM. The fetches start from this small process,
// so that the test's own (large) process forks nothing while it measures.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

Display* display = nullptr;
Window window = 0;

Atom atom(const char* name) { return XInternAtom(display, name, False); }

void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

void own() {
    XSetSelectionOwner(display, atom("CLIPBOARD"), window, CurrentTime);
    XSync(display, False);
    if (XGetSelectionOwner(display, atom("CLIPBOARD")) != window) std::exit(3);
    ready();
}

void answer(const XSelectionRequestEvent& request, Atom property) {
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &notify);
    XFlush(display);
}

void answerTargets(const XSelectionRequestEvent& request, const std::vector<Atom>& targets) {
    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), int(targets.size()));
    answer(request, request.property);
}

XEvent next() {
    XEvent event;
    XNextEvent(display, &event);
    return event;
}

[[noreturn]] void silent() {
    own();
    for (;;) next();
}

[[noreturn]] void targetsOnly(const std::vector<std::string>& names) {
    std::vector<Atom> targets{atom("TARGETS")};
    for (const std::string& name : names) targets.push_back(atom(name.c_str()));
    own();
    for (;;) {
        const XEvent event = next();
        if (event.type == SelectionRequest && event.xselectionrequest.target == atom("TARGETS"))
            answerTargets(event.xselectionrequest, targets);
    }
}

[[noreturn]] void vanish(const char* target, const char* file) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    own();
    for (;;) {
        const XEvent event = next();
        if (event.type != SelectionRequest) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        if (request.target == atom("TARGETS")) {
            answerTargets(request, {atom("TARGETS"), atom(target)});
            continue;
        }
        if (request.target != atom(target)) {
            answer(request, None);
            continue;
        }
        XSelectInput(display, request.requestor, PropertyChangeMask);
        const long size = long(data.size());
        XChangeProperty(display, request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        answer(request, request.property);
        // The requestor deletes the INCR property; the first piece follows, then nothing.
        for (;;) {
            const XEvent change = next();
            if (change.type == PropertyNotify && change.xproperty.state == PropertyDelete &&
                change.xproperty.window == request.requestor && change.xproperty.atom == request.property) {
                XChangeProperty(display, request.requestor, request.property, atom(target), 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), 4096);
                XSync(display, False);
                std::exit(0);
            }
        }
    }
}

long fileSize(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 ? long(status.st_size) : -1;
}

// Fetches the clipboard as a program that pastes does, with xclip.
void paste(const char* out, const char* target = "image/png") {
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {"xclip", "-selection", "clipboard", "-t", target, "-o", nullptr};
    pid_t child = 0;
    int status = -1;
    if (posix_spawnp(&child, "xclip", &actions, nullptr, const_cast<char**>(argv), environ) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("pasted %ld %lld %d\n", fileSize(out), static_cast<long long>(elapsed), status);
    std::fflush(stdout);
}

[[noreturn]] void pasteTarget(const char* out) {
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapRaised(display, window);
    for (;;) {
        const XEvent event = next();
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    ready();
    for (;;) {
        XEvent event = next();
        if (event.type != KeyPress) continue;
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        if ((key == XK_v || key == XK_V) && (event.xkey.state & ControlMask)) paste(out);
    }
}

[[noreturn]] void fetch(const char* target, const std::string& out, int count) {
    ready();
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) std::exit(5);
    for (int i = 1; i <= count; ++i) paste((out + "." + std::to_string(i)).c_str(), target);
    std::exit(0);
}

// The property's value, deleted as it is read unless it is not of the type asked for (which
// leaves it in place); its type tells an incremental answer.
std::string take(Atom property, bool* incremental = nullptr, Atom type = AnyPropertyType) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    XGetWindowProperty(display, window, property, 0, 64L << 20, True, type, &actual, &format, &count, &after,
                       &value);
    if (incremental) *incremental = actual == atom("INCR");
    const std::string data(reinterpret_cast<const char*>(value), format == 8 ? count : 0);
    if (value) XFree(value);
    return data;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void waitForLine() {
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) std::exit(5);
}

[[noreturn]] void stayUntilEnded() {
    for (;;) ::pause();
}

// One fetch into a property of the peer's window, directly or in pieces.
struct Fetch {
    explicit Fetch(Atom into) : property(into) {}
    Atom property;
    bool answered = false;
    bool refused = false;
    bool incremental = false;
    bool done = false;
    int pieces = 0;
    std::string data;
};

// Asks for the target into each fetch's property. Synced: once the peer says "ready", the
// requests have reached the server.
void request(const char* target, const std::vector<Fetch*>& fetches) {
    XSelectInput(display, window, PropertyChangeMask);
    for (const Fetch* fetch : fetches)
        XConvertSelection(display, atom("CLIPBOARD"), atom(target), fetch->property, window, CurrentTime);
    XSync(display, False);
    ready();
}

// Takes the event into the fetch that it is for; true when that fetch took a piece. A refusal
// names no property: it goes to the first fetch still unanswered.
bool step(const XEvent& event, const std::vector<Fetch*>& fetches) {
    for (Fetch* fetch : fetches) {
        if (fetch->done) continue;
        if (event.type == SelectionNotify && !fetch->answered &&
            (event.xselection.property == fetch->property || event.xselection.property == None)) {
            fetch->answered = true;
            fetch->refused = event.xselection.property == None;
            if (!fetch->refused) fetch->data = take(fetch->property, &fetch->incremental);
            if (fetch->incremental) fetch->data.clear();
            fetch->done = !fetch->incremental;
            return false;
        }
        if (event.type == PropertyNotify && fetch->answered && fetch->incremental &&
            event.xproperty.atom == fetch->property && event.xproperty.state == PropertyNewValue) {
            const std::string piece = take(fetch->property);
            fetch->done = piece.empty();
            fetch->data += piece;
            ++fetch->pieces;
            return !fetch->done;
        }
    }
    return false;
}

bool allDone(const std::vector<Fetch*>& fetches) {
    for (const Fetch* fetch : fetches)
        if (!fetch->done) return false;
    return true;
}

void write(const std::string& out, const Fetch& fetch) { std::ofstream(out, std::ios::binary) << fetch.data; }

// Takes the answers as they come; `afterPiece` runs after each piece that one of them took.
template <typename AfterPiece>
void fetchAll(const std::vector<Fetch*>& fetches, AfterPiece afterPiece) {
    while (!allDone(fetches))
        if (step(next(), fetches)) afterPiece();
}

[[noreturn]] void fetchHeld(const char* target, const char* out) {
    Fetch fetch{atom("TAVREL_PEER_FETCH")};
    request(target, {&fetch});
    bool held = false;
    fetchAll({&fetch}, [&] {
        if (held) return;
        held = true;
        say("started");
        waitForLine();
    });
    if (fetch.refused) {
        say("refused");
        std::exit(0);
    }
    write(out, fetch);
    say("fetched " + std::to_string(fetch.data.size()));
    std::exit(0);
}

[[noreturn]] void fetchPaused(const char* target, const char* out, int milliseconds) {
    Fetch fetch{atom("TAVREL_PEER_FETCH")};
    request(target, {&fetch});
    fetchAll({&fetch}, [&] {
        if (fetch.pieces != 1) return;
        say("paused");
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
    write(out, fetch);
    say("fetched " + std::to_string(fetch.data.size()));
    std::exit(0);
}

[[noreturn]] void fetchTwice(const char* target, const std::string& out) {
    Fetch first{atom("TAVREL_PEER_FIRST")};
    Fetch second{atom("TAVREL_PEER_SECOND")};
    request(target, {&first, &second});
    fetchAll({&first, &second}, [] {});
    write(out + ".1", first);
    write(out + ".2", second);
    say("fetched " + std::to_string(first.data.size()) + " " + std::to_string(second.data.size()));
    std::exit(0);
}

void started() { say("started " + std::to_string(window)); }

[[noreturn]] void fetchBadly(const std::string& how, const char* target) {
    Fetch fetch{atom("TAVREL_PEER_FETCH")};
    request(target, {&fetch});
    if (how == "never") {
        // The answer is left unread, the property with it.
        for (XEvent event = next(); event.type != SelectionNotify; event = next()) {
        }
        started();
        stayUntilEnded();
    }
    while (!fetch.answered) step(next(), {&fetch});
    if (how == "other-type") {
        for (;;) {
            const XEvent event = next();
            if (event.type != PropertyNotify || event.xproperty.atom != fetch.property ||
                event.xproperty.state != PropertyNewValue)
                continue;
            take(fetch.property, nullptr, XA_STRING);
            started();
            stayUntilEnded();
        }
    }
    fetchAll({&fetch}, [&] {
        if (how == "delete-twice") {
            XDeleteProperty(display, window, fetch.property);
            return;
        }
        if (fetch.pieces != 1) return;
        started();
        if (how == "destroy") {
            XDestroyWindow(display, window);
            XSync(display, False);
            say("destroyed");
        }
        stayUntilEnded();
    });
    say("fetched " + std::to_string(fetch.data.size()));
    std::exit(0);
}

// Answers TARGETS with the name's atom as often as asked, and never gives the data.
[[noreturn]] void manyTargets(long count, const char* name) {
    const std::vector<Atom> targets(size_t(count), atom(name));
    own();
    for (;;) {
        const XEvent event = next();
        if (event.type == SelectionRequest && event.xselectionrequest.target == atom("TARGETS"))
            answerTargets(event.xselectionrequest, targets);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    display = XOpenDisplay(nullptr);
    if (!display) return 4;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 300, 120, 0, 0,
                                 WhitePixel(display, DefaultScreen(display)));
    const std::string mode = argv[1];
    if (mode == "silent") silent();
    if (mode == "targets-only") targetsOnly(std::vector<std::string>(argv + 2, argv + argc));
    if (mode == "vanish" && argc == 4) vanish(argv[2], argv[3]);
    if (mode == "paste-target" && argc == 3) pasteTarget(argv[2]);
    if (mode == "fetch" && argc == 5) fetch(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "fetch-held" && argc == 4) fetchHeld(argv[2], argv[3]);
    if (mode == "fetch-paused" && argc == 5) fetchPaused(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "fetch-twice" && argc == 4) fetchTwice(argv[2], argv[3]);
    if (mode == "fetch-badly" && argc == 4) fetchBadly(argv[2], argv[3]);
    if (mode == "many-targets" && argc == 4) manyTargets(std::atol(argv[2]), argv[3]);
    return 2;
}
