#include "platform/SystemHotKeys.h"

#include "platform/MacKeyCodes.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Keymap.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>

// After Qt's headers: Xlib's macros (CursorShape and others) break them.
#include "platform/x11/X11UserKeys.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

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
    x11::waitForServer(c);
}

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
        x11::UserKeys::get().follow();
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

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (mappingChanges_ && mappingChanges_->announces(event)) {
            scheduleRegrab();
            return false;
        }
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Only this client's grabs bring key presses on the root window here. One that matches
        // no registration any more (its grab changed since the press) still holds the keyboard.
        releaseKeyboard(press);
        const auto* grab = find(press);
        if (!grab) return false;
        // Auto-repeat, or this process's own typing.
        if (!x11::UserKeys::get().takePress(press->detail)) return true;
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
    std::optional<x11::MappingChanges> mappingChanges_;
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

void SystemHotKeys::deliver(HotKeyId id) {
    // A handler may remove itself or others while it runs; walk a copy.
    const auto handlers = table().handlers;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if (table().installed(it->reference) && it->handler(id, it->userData)) return;
}

}  // namespace tavrel::platform
