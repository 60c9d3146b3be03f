#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace tavrel {

// Seams for tests of the thread that owns the clipboard for this program's content
// (x11/X11ClipboardOwner.cpp). Unset in the program.

// When set, the hook runs on that thread each time it is about to sleep until the server or the
// program wakes it, with the number of transfers in pieces that it keeps under way. It may hold
// the thread there.
using ClipboardOwnerSleepHook = std::function<void(std::size_t transfers)>;

// Replaces the hook (an empty one removes it); a call already inside the old one finishes with it.
void setClipboardOwnerSleepHook(ClipboardOwnerSleepHook hook);
void runClipboardOwnerSleepHook(std::size_t transfers);

// How long another program may take between two pieces of a transfer before it counts as
// gone and its transfer is dropped, in place of the program's own time (a zero one puts that
// back); zero while none is set.
void setClipboardReaderPatience(std::chrono::milliseconds patience);
std::chrono::milliseconds clipboardReaderPatience();

}  // namespace tavrel
