/*
 * Tells whether windows can be translucent, which takes a running compositing manager and a 32-bit
 * TrueColor visual. Both questions go through the GUI's own connection, and a missing connection
 * or reply counts as no.
 */
#include "platform/Compositing.h"

#include "platform/x11/X11Connection.h"

#include <cstdlib>

namespace tavrel::platform {

bool compositingManagerRunning() {
    xcb_connection_t* c = x11::guiConnection();
    if (!c) return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    static const char name[] = "_NET_WM_CM_S0";
    // The length leaves out the closing null: 13 of the array's 14 bytes. The 0 before it has the
    // server create the atom when it does not exist yet.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom) return false;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return running;
}

bool translucentWindowsAvailable() {
    xcb_connection_t* c = x11::guiConnection();
    if (!c || !compositingManagerRunning()) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32) continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return true;
    }
    return false;
}

}  // namespace tavrel::platform
