#include "platform/SystemHotKeys.h"

#include "platform/MacKeyCodes.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11RawKeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <map>

namespace tavrel::platform {
namespace {

struct Grab {
    SystemHotKeys::Registration registration;
    xcb_keycode_t keycode;
    std::uint16_t mask;
    std::uint16_t numLock;
};

struct HandlerEntry {
    SystemHotKeys::Reference reference;
    SystemHotKeys::Handler handler;
    void* userData;
};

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

    void watchReleases(xcb_connection_t* c) {
        if (!releases_) releases_.emplace(c);
    }

    bool installed(SystemHotKeys::Reference handler) const {
        return std::any_of(handlers.begin(), handlers.end(),
                           [&](const HandlerEntry& e) { return e.reference == handler; });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (releases_) {
            if (const auto key = releases_->releasedKey(event)) {
                held_.erase(*key);
                return true;
            }
        }
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_RELEASE) {
            noteRelease(reinterpret_cast<const xcb_key_release_event_t*>(event));
            return false;
        }
        if (type != XCB_KEY_PRESS) return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const auto* grab = find(press);
        if (!grab) return false;
        releaseKeyboard(press);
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

    // A key whose press was taken counts as held until the keyboard really lets it go: a raw
    // release says so whoever has the keyboard, except while this client's own grab is active
    // (the key went up before the keyboard was given back). The release then comes here as a
    // core event, which auto-repeat also sends between its presses; a repeat's release and
    // press carry one timestamp, so the release was real when the next press has another.
    // Without raw releases there is no telling repeats apart, and every press counts.
    void noteRelease(const xcb_key_release_event_t* release) {
        const auto it = held_.find(release->detail);
        if (it != held_.end() && release->event == x11::rootWindow(x11::guiConnection()))
            it->second = release->time;
    }

    bool repeatsHeldKey(const xcb_key_press_event_t* press) {
        if (!releases_ || !releases_->valid()) return false;
        const auto [it, first] = held_.try_emplace(press->detail);
        const bool repeat = !first && (!it->second || *it->second == press->time);
        it->second.reset();
        return repeat;
    }

    const Grab* find(const xcb_key_press_event_t* press) const {
        for (const auto& grab : grabs) {
            const std::uint16_t state = press->state & 0xff & ~(XCB_MOD_MASK_LOCK | grab.numLock);
            if (grab.keycode == press->detail && grab.mask == state) return &grab;
        }
        return nullptr;
    }

    bool watching_ = false;
    std::optional<x11::RawKeyReleases> releases_;
    // Keys whose press was taken and not released since, with the time of a core release
    // that may have been auto-repeat's.
    std::map<xcb_keycode_t, std::optional<xcb_timestamp_t>> held_;
};

HotKeyTable& table() {
    static HotKeyTable instance;
    return instance;
}

bool grabAllVariants(xcb_connection_t* c, xcb_keycode_t keycode, std::uint16_t mask,
                     const std::vector<std::uint16_t>& variants) {
    const xcb_window_t root = x11::rootWindow(c);
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto variant : variants)
        cookies.push_back(xcb_grab_key_checked(c, 0, root, mask | variant, keycode,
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
void ungrabAllVariants(xcb_connection_t* c, xcb_keycode_t keycode, std::uint16_t mask,
                       const std::vector<std::uint16_t>& variants) {
    const xcb_window_t root = x11::rootWindow(c);
    for (const auto variant : variants) xcb_ungrab_key(c, keycode, root, mask | variant);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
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
    const auto keysym = keysymForMacKeyCode(macKeyCode);
    xcb_connection_t* c = x11::guiConnection();
    if (!keysym || !c) return std::nullopt;
    const auto keycode = x11::keycodeForKeysym(c, *keysym);
    if (!keycode) return std::nullopt;
    const std::uint16_t mask = x11::x11ModifierMask(carbonModifiers);
    auto& t = table();
    for (const auto& grab : t.grabs)
        if (grab.keycode == *keycode && grab.mask == mask) return std::nullopt;
    const std::uint16_t numLock = x11::numLockMask(c);
    const auto variants = lockVariants(numLock);
    if (!grabAllVariants(c, *keycode, mask, variants)) {
        ungrabAllVariants(c, *keycode, mask, variants);
        return std::nullopt;
    }
    const Reference reference = t.nextReference++;
    t.grabs.push_back({{reference, macKeyCode, carbonModifiers, id}, *keycode, mask, numLock});
    t.watchEvents();
    t.watchReleases(c);
    return reference;
}

void SystemHotKeys::unregisterHotKey(Reference hotKey) {
    auto& grabs = table().grabs;
    const auto it = std::find_if(grabs.begin(), grabs.end(),
                                 [&](const Grab& g) { return g.registration.reference == hotKey; });
    if (it == grabs.end()) return;
    if (xcb_connection_t* c = x11::guiConnection())
        ungrabAllVariants(c, it->keycode, it->mask, lockVariants(it->numLock));
    grabs.erase(it);
}

std::vector<SystemHotKeys::Registration> SystemHotKeys::registrations() {
    std::vector<Registration> result;
    for (const auto& grab : table().grabs) result.push_back(grab.registration);
    return result;
}

void SystemHotKeys::deliver(HotKeyId id) {
    // A handler may remove itself or others while it runs; walk a copy.
    const auto handlers = table().handlers;
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if (table().installed(it->reference) && it->handler(id, it->userData)) return;
}

}  // namespace tavrel::platform
