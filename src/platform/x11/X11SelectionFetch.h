#pragma once

#include "platform/ClipboardReader.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tavrel::platform::x11 {

// Asks the clipboard's owner for its data as a requestor does, on an X connection of its own
// that it opens and closes, within the read's limits: each answer within its step, all of
// them within the whole, no format larger than the size. An owner that goes away (its window
// is destroyed) ends a wait for it at once. Blocking: for a pool thread. Every failure throws
// ClipboardReadError, which tells nothing of images; the caller says what it was reading.
class SelectionFetch {
public:
    SelectionFetch(const QByteArray& display, ClipboardReadLimits limits);
    ~SelectionFetch();
    SelectionFetch(const SelectionFetch&) = delete;
    SelectionFetch& operator=(const SelectionFetch&) = delete;

    // Finds the clipboard's owner and watches it from then on; false when nobody owns it.
    bool findOwner();
    // The owner that findOwner() found.
    xcb_window_t owner() const { return owner_; }
    // The names of the formats that the owner offers; none when it gives no list. A list of far
    // more than any program offers fails before a name of it is looked up.
    std::vector<QByteArray> targets();
    // The owner's data in the format, directly or in pieces; none when it refuses to give it.
    std::optional<QByteArray> fetch(const QByteArray& target);

private:
    // At most `limit` bytes; more fail with `overLimit`.
    std::optional<QByteArray> fetch(xcb_atom_t target, qsizetype limit, const ClipboardReadError& overLimit);
    QByteArray takeProperty(qsizetype limit, const ClipboardReadError& overLimit, bool* incremental = nullptr);
    QByteArray takeIncrementally(qsizetype limit, const ClipboardReadError& overLimit);
    template <typename Wanted>
    void waitFor(Wanted wanted);
    xcb_window_t selectionOwner();

    const ClipboardReadLimits limits_;
    const std::chrono::steady_clock::time_point wholeDue_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_window_t owner_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
};

// The error of a format larger than the limit.
ClipboardReadError clipboardTooLarge(qsizetype limit);

// From now on every fetch, waiting or to come, ends at once with an error.
void endSelectionFetches();

}  // namespace tavrel::platform::x11
