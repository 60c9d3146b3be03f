#pragma once

namespace tavrel::test {

// The window that owns the clipboard (X11 CLIPBOARD) now, 0 for none, asked on a connection
// of the caller's own.
unsigned long clipboardOwner();

}  // namespace tavrel::test
