#include "platform/Compositing.h"

#include "platform/x11/X11Connection.h"

#include <cstdlib>

namespace tavrel::platform {

bool compositingManagerRunning() {
    xcb_connection_t* c = x11::guiConnection();
    if (!c) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    static const char name[] = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return running;
}

}  // namespace tavrel::platform
