#include "platform/SystemHotKeys.h"

#include "platform/MacKeyCodes.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11RawKeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace tavrel::platform {
namespace {

// Where a registration sits on the keyboard under a given mapping.
struct KeyTarget {
    xcb_keycode_t keycode;
    std::uint16_t mask;
    std::uint16_t numLock;
    friend bool operator==(const KeyTarget&, const KeyTarget&) = default;
};

struct Grab {
    SystemHotKeys::Registration registration;
    // None while the current mapping leaves the combination without a key or a modifier, or
    // another client took it when it moved; it is tried again at the next mapping change.
    std::optional<KeyTarget> held;
};

struct HandlerEntry {
    SystemHotKeys::Reference reference;
    SystemHotKeys::Handler handler;
    void* userData;
};

std::optional<KeyTarget> targetOf(const x11::Keymap& keymap, std::uint32_t macKeyCode, std::uint32_t carbonModifiers) {
    const auto keysym = keysymForMacKeyCode(macKeyCode);
    const auto keycode = keysym ? keymap.keycodeFor(*keysym) : std::nullopt;
    const auto mask = x11::x11ModifierMask(carbonModifiers, keymap.modifiers());
    if (!keycode || !mask) return std::nullopt;
    return KeyTarget{*keycode, *mask, keymap.modifiers().numLock};
}

// Lock modifiers change the state of a key event but must not change which hot key it is: each
// combination is grabbed once for every mix of Caps Lock and Num Lock.
std::vector<std::uint16_t> lockVariants(std::uint16_t numLock) {
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock) {
        variants.push_back(numLock);
        variants.push_back(numLock | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

bool grabAllVariants(xcb_connection_t* c, const KeyTarget& target) {
    const xcb_window_t root = x11::rootWindow(c);
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto variant : lockVariants(target.numLock))
        cookies.push_back(xcb_grab_key_checked(c, 0, root, target.mask | variant, target.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    for (const auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    return !refused;
}

// Ungrabbing touches this client's grabs only, so a variant that another client holds stays
// with it. The round trip at the end makes sure the server has released the combination before
// anyone is told it is free.
void ungrabAllVariants(xcb_connection_t* c, const KeyTarget& target) {
    const xcb_window_t root = x11::rootWindow(c);
    for (const auto variant : lockVariants(target.numLock)) xcb_ungrab_key(c, target.keycode, root, target.mask | variant);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The end of this process's own typing, as the display reports it in this client's event
// stream: the display sends events to a client in order, so once a change to the marker's
// property, asked for after the typed keys were taken, comes back here, every press the typing
// caused has come in before it.
class PostedMarker {
public:
    // False when there is no connection to send it on.
    bool send(xcb_connection_t* c) {
        if (!window_) create(c);
        if (!window_) return false;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom_, XCB_ATOM_CARDINAL, 32, 1, &sent_);
        ++sent_;
        xcb_flush(c);
        return true;
    }
    bool arrived(const xcb_generic_event_t* event) const {
        if (!window_ || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        return notify->window == window_ && notify->atom == atom_;
    }

private:
    void create(xcb_connection_t* c) {
        const char name[] = "_TAVREL_POSTED";
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        if (!reply) return;
        atom_ = reply->atom;
        std::free(reply);
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, window, x11::rootWindow(c), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        window_ = window;
    }

    xcb_window_t window_ = 0;
    xcb_atom_t atom_ = 0;
    std::uint32_t sent_ = 0;
};

class HotKeyTable : public QAbstractNativeEventFilter {
public:
    std::vector<Grab> grabs;
    std::vector<HandlerEntry> handlers;
    SystemHotKeys::Reference nextReference = 1;

    void watchEvents() {
        if (watching_ || !QCoreApplication::instance()) return;
        QCoreApplication::instance()->installNativeEventFilter(this);
        watching_ = true;
    }

    void watchKeyboard(xcb_connection_t* c) {
        if (!listening_) {
            listening_ = true;
            releasesTold_ = x11::UserKeyReleases::listen(
                [](xcb_keycode_t key, void* table) { static_cast<HotKeyTable*>(table)->held_.erase(key); }, this);
        }
        if (!mappingChanges_) mappingChanges_.emplace(c);
    }

    bool installed(SystemHotKeys::Reference handler) const {
        return std::any_of(handlers.begin(), handlers.end(),
                           [&](const HandlerEntry& e) { return e.reference == handler; });
    }

    // Whether a registration holds this combination now.
    bool holds(const KeyTarget& target) const {
        return std::any_of(grabs.begin(), grabs.end(), [&](const Grab& g) {
            return g.held && g.held->keycode == target.keycode && g.held->mask == target.mask;
        });
    }

    void beginPosting() { ++posting_; }

    void endPosting() {
        xcb_connection_t* c = x11::guiConnection();
        watchEvents();
        if (!c || !marker_.send(c)) --posting_;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (marker_.arrived(event)) {
            if (posting_ > 0 && --posting_ == 0) typed_.clear();
            return true;
        }
        if (mappingChanges_ && mappingChanges_->announces(event)) {
            scheduleRegrab();
            return false;
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_RELEASE) {
            noteRelease(reinterpret_cast<const xcb_key_release_event_t*>(event));
            return false;
        }
        if (type != XCB_KEY_PRESS) return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Only this client's grabs bring key presses on the root window here. One that matches
        // no registration any more (its grab changed since the press) still holds the keyboard.
        releaseKeyboard(press);
        const auto* grab = find(press);
        if (!grab) return false;
        if (posting_ > 0) {
            typed_.insert(press->detail);
            return true;
        }
        if (repeatsHeldKey(press)) return true;
        SystemHotKeys::deliver(grab->registration.id);
        return true;
    }

private:
    // The press turned the root's passive grab into a grab of the whole keyboard, held until the
    // key goes up. Keys typed for the user meanwhile (the copy chord right after the hot key)
    // would come back to this client instead of reaching the focused window, so let it go.
    static void releaseKeyboard(const xcb_key_press_event_t* press) {
        xcb_connection_t* c = x11::guiConnection();
        if (!c || press->event != x11::rootWindow(c)) return;
        xcb_ungrab_keyboard(c, press->time);
        xcb_flush(c);
    }

    // A key whose press was taken counts as held until the user really lets it go: a release on
    // their keyboard (see UserKeyReleases; a paste chord that lets the key go on the XTest
    // keyboard is none) says so whoever has the keyboard, except while this client's own grab
    // is active (the key went up before the keyboard was given back). The release then comes
    // here as a core event, which auto-repeat also sends between its presses; a repeat's
    // release and press carry one timestamp, so the release was real when the next press has
    // another. Without raw releases there is no telling repeats apart, and every press counts.
    // The release of a key that this process typed is the typing's, and its time, as close to a
    // press of the user's as the clock's millisecond, would make that press look like a repeat.
    void noteRelease(const xcb_key_release_event_t* release) {
        if (typed_.erase(release->detail)) return;
        const auto it = held_.find(release->detail);
        if (it != held_.end() && release->event == x11::rootWindow(x11::guiConnection()))
            it->second = release->time;
    }

    bool repeatsHeldKey(const xcb_key_press_event_t* press) {
        if (!releasesTold_) return false;
        const auto [it, first] = held_.try_emplace(press->detail);
        const bool repeat = !first && (!it->second || *it->second == press->time);
        it->second.reset();
        return repeat;
    }

    const Grab* find(const xcb_key_press_event_t* press) const {
        for (const auto& grab : grabs) {
            if (!grab.held) continue;
            const std::uint16_t state = press->state & 0xff & ~(XCB_MOD_MASK_LOCK | grab.held->numLock);
            if (grab.held->keycode == press->detail && grab.held->mask == state) return &grab;
        }
        return nullptr;
    }

    // One mapping change comes as several notifications (setxkbmap, a keyboard switching
    // devices): the grabs are brought up to date once, after the last of them.
    void scheduleRegrab() {
        if (regrabPending_ || grabs.empty()) return;
        regrabPending_ = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { regrab(); }, Qt::QueuedConnection);
    }

    // Every combination whose key or modifiers moved is let go at its old place first, so that
    // two registrations trading places do not refuse each other, then grabbed at its new one.
    void regrab() {
        regrabPending_ = false;
        xcb_connection_t* c = x11::guiConnection();
        if (!c) return;
        const x11::Keymap keymap = x11::Keymap::read(c);
        std::vector<std::pair<Grab*, std::optional<KeyTarget>>> moved;
        for (auto& grab : grabs) {
            auto target = targetOf(keymap, grab.registration.macKeyCode, grab.registration.carbonModifiers);
            if (target != grab.held) moved.emplace_back(&grab, target);
        }
        for (auto& [grab, target] : moved) {
            if (grab->held) ungrabAllVariants(c, *grab->held);
            grab->held.reset();
        }
        for (auto& [grab, target] : moved) {
            if (!target || holds(*target)) continue;
            if (grabAllVariants(c, *target))
                grab->held = target;
            else
                ungrabAllVariants(c, *target);
        }
    }

    bool watching_ = false;
    bool regrabPending_ = false;
    // Typings of this process whose end has not come back yet.
    int posting_ = 0;
    PostedMarker marker_;
    // Keys of this process's typing whose press came here (a chord that is a hot key of its own)
    // and whose release has not; the release comes before the typing's end.
    std::set<xcb_keycode_t> typed_;
    bool listening_ = false;
    // Whether the user's releases reach held_; without them there is no telling repeats apart.
    bool releasesTold_ = false;
    std::optional<x11::MappingChanges> mappingChanges_;
    // Keys whose press was taken and not released since, with the time of a core release
    // that may have been auto-repeat's.
    std::map<xcb_keycode_t, std::optional<xcb_timestamp_t>> held_;
};

HotKeyTable& table() {
    static HotKeyTable instance;
    return instance;
}

}  // namespace

SystemHotKeys::Reference SystemHotKeys::installHandler(Handler handler, void* userData) {
    auto& t = table();
    const Reference reference = t.nextReference++;
    t.handlers.push_back({reference, handler, userData});
    t.watchEvents();
    return reference;
}

void SystemHotKeys::removeHandler(Reference handler) {
    auto& handlers = table().handlers;
    std::erase_if(handlers, [&](const HandlerEntry& e) { return e.reference == handler; });
}

std::optional<SystemHotKeys::Reference> SystemHotKeys::registerHotKey(std::uint32_t macKeyCode,
                                                                      std::uint32_t carbonModifiers,
                                                                      HotKeyId id) {
    xcb_connection_t* c = x11::guiConnection();
    if (!c) return std::nullopt;
    const auto target = targetOf(x11::Keymap::read(c), macKeyCode, carbonModifiers);
    auto& t = table();
    if (!target || t.holds(*target)) return std::nullopt;
    if (!grabAllVariants(c, *target)) {
        ungrabAllVariants(c, *target);
        return std::nullopt;
    }
    const Reference reference = t.nextReference++;
    t.grabs.push_back({{reference, macKeyCode, carbonModifiers, id}, target});
    t.watchEvents();
    t.watchKeyboard(c);
    return reference;
}

void SystemHotKeys::unregisterHotKey(Reference hotKey) {
    auto& grabs = table().grabs;
    const auto it = std::find_if(grabs.begin(), grabs.end(),
                                 [&](const Grab& g) { return g.registration.reference == hotKey; });
    if (it == grabs.end()) return;
    if (xcb_connection_t* c = x11::guiConnection(); c && it->held) ungrabAllVariants(c, *it->held);
    grabs.erase(it);
}

std::vector<SystemHotKeys::Registration> SystemHotKeys::registrations() {
    std::vector<Registration> result;
    for (const auto& grab : table().grabs)
        if (grab.held) result.push_back(grab.registration);
    return result;
}

void SystemHotKeys::beginPosting() { table().beginPosting(); }

void SystemHotKeys::endPosting() { table().endPosting(); }

void SystemHotKeys::deliver(HotKeyId id) {
    // A handler may remove itself or others while it runs; walk a copy.
    const auto handlers = table().handlers;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if (table().installed(it->reference) && it->handler(id, it->userData)) return;
}

}  // namespace tavrel::platform
