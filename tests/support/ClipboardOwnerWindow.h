#pragma once

namespace tavrel::test {

// The window that owns the clipboard (X11 CLIPBOARD) now, 0 for none, asked on a connection
// of the caller's own.
unsigned long clipboardOwner();

// Whether some client selects the window's structure events (its destruction among them), as
// the clipboard's owner does on a reader's window while it sends it something in pieces; asked
// the same way, false when there is no such window.
bool structureWatched(unsigned long window);

}  // namespace tavrel::test
