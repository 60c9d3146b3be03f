#pragma once

#include <xcb/xcb.h>

namespace tavrel::platform::x11 {

// Marks in the GUI connection's event stream around this process's own typing. The display
// sends a client its events in the order it made them, so a change to a property of a window of
// ours, asked for on the GUI's connection, comes back in that stream after every event made
// before it and before every event made after it: with a round trip after the start mark and a
// sync of the typing connection before the end mark, every event that the typing caused comes
// in between.
class TypingMarks {
public:
    enum class Mark { none, start, end };

    // False when there is nothing to send it on.
    bool send(xcb_connection_t* connection, Mark mark);
    Mark markOf(const xcb_generic_event_t* event) const;

private:
    void create(xcb_connection_t* connection);

    xcb_window_t window_ = 0;
    xcb_atom_t start_ = 0;
    xcb_atom_t end_ = 0;
};

}  // namespace tavrel::platform::x11
