#include "platform/x11/X11RawKeys.h"

// Qt's headers come before Xlib's, whose macros (CursorShape and others) break them.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11KeyboardDevices.h"

#include <xcb/xinput.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel::platform::x11 {
namespace {

class Watch : public QAbstractNativeEventFilter {
public:
    bool start() {
        if (opcode_) return true;
        xcb_connection_t* c = guiConnection();
        if (!c || !QCoreApplication::instance()) return false;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
        if (!extension || !extension->present) return false;
        // Qt selects its own events on the root window for all devices; the slot of the master
        // devices is left to this one, so neither selection replaces the other.
        struct {
            xcb_input_event_mask_t header;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        const auto cookie = xcb_input_xi_select_events_checked(c, rootWindow(c), 1, &mask.header);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            return false;
        }
        opcode_ = extension->major_opcode;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    std::vector<std::pair<UserKeyReleases::Listener, void*>> listeners;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType != "xcb_generic_event_t" || (event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode_) return false;
        // A device that comes or goes may take the number of one that went.
        if (generic->event_type == XCB_INPUT_HIERARCHY) {
            xtest_.clear();
            return false;
        }
        if (generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return false;
        const auto* release = reinterpret_cast<const xcb_input_raw_key_release_event_t*>(event);
        if (release->detail > 255 || fromXTest(release->sourceid)) return true;
        for (const auto& [listener, data] : std::vector(listeners)) listener(xcb_keycode_t(release->detail), data);
        return true;
    }

private:
    // Asked once for each device, on a connection of its own: the check is Xlib's.
    bool fromXTest(xcb_input_device_id_t device) {
        const auto [it, added] = xtest_.try_emplace(device, false);
        if (!added) return it->second;
        if (const auto display = openDisplay()) {
            ErrorTrap trap(display.get());
            it->second = isXTestDevice(display.get(), device);
        }
        return it->second;
    }

    std::optional<std::uint8_t> opcode_;
    std::map<xcb_input_device_id_t, bool> xtest_;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

}  // namespace

bool UserKeyReleases::listen(Listener listener, void* data) {
    if (!watch().start()) return false;
    watch().listeners.emplace_back(listener, data);
    return true;
}

}  // namespace tavrel::platform::x11
