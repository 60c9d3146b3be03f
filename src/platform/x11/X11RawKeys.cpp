#include "platform/x11/X11RawKeys.h"

#include "platform/x11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <xcb/xinput.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel::platform::x11 {
namespace {

// Whether a device is one of the server's XTest devices, which carry a property of that name.
bool isXTestDevice(xcb_connection_t* c, xcb_input_device_id_t device) {
    const char name[] = "XTEST Device";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    const xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (property == XCB_ATOM_NONE) return false;
    auto* reply = xcb_input_xi_list_properties_reply(c, xcb_input_xi_list_properties(c, device), nullptr);
    if (!reply) return false;
    const xcb_atom_t* atoms = xcb_input_xi_list_properties_properties(reply);
    bool found = false;
    for (int i = 0; i < xcb_input_xi_list_properties_properties_length(reply); ++i)
        found = found || atoms[i] == property;
    std::free(reply);
    return found;
}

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
    bool fromXTest(xcb_input_device_id_t device) {
        const auto [it, added] = xtest_.try_emplace(device, false);
        if (added) it->second = isXTestDevice(guiConnection(), device);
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
