/*
 * Puts a mark in the event stream by writing a property on a small unmapped window, and recognizes
 * the resulting notification by window and atom. The first send makes both; until then no event
 * counts as a mark.
 */
#include "platform/x11/X11TypingMarks.h"

#include "platform/x11/X11Connection.h"

#include <cstdint>
#include <vector>

namespace tavrel::platform::x11 {

bool TypingMarks::send(xcb_connection_t* c, Mark mark) {
    if (!window_ && c) create(c);
    if (!window_ || mark == Mark::none) return false;
    const std::uint32_t value = 0;
    // Writing the same value again still raises a PropertyNotify, so 0 serves every time and the
    // atom alone tells start from end.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, mark == Mark::start ? start_ : end_, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    xcb_flush(c);
    return true;
}

TypingMarks::Mark TypingMarks::markOf(const xcb_generic_event_t* event) const {
    // The mask drops the SendEvent bit: 0x9c becomes 0x1c, PropertyNotify.
    if (!window_ || (event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return Mark::none;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != window_) return Mark::none;
    if (notify->atom == start_) return Mark::start;
    return notify->atom == end_ ? Mark::end : Mark::none;
}

void TypingMarks::create(xcb_connection_t* c) {
    const std::vector<xcb_atom_t> atoms = internAtoms(c, {"_TAVREL_TYPING_START", "_TAVREL_TYPING_END"});
    start_ = atoms[0];
    end_ = atoms[1];
    // With window_ still 0, send() returns false and its next call tries again.
    if (start_ == XCB_ATOM_NONE || end_ == XCB_ATOM_NONE) return;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, rootWindow(c), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    window_ = window;
}

}  // namespace tavrel::platform::x11
