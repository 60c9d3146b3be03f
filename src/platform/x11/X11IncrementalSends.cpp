/*
 * Delivers selection data into requestors' window properties, whole or in pieces. A large answer
 * starts with give, which announces the size and stores the transfer; each deleted then puts one
 * piece, until an empty one closes it. Transfers whose requestor vanishes, goes quiet or is still
 * reading at shutdown leave through forget, dropAbandoned and endAll.
 */
#include "platform/x11/X11IncrementalSends.h"

#include <algorithm>

namespace tavrel::platform::x11 {

void IncrementalSends::give(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray& data) {
    if (data.size() <= pieceSize) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(data.size()),
                            data.constData());
        return;
    }
    // Each deletion of the property by the requestor asks for the next piece.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The watch must be in place before the property is written, or a quick requestor's deletion
    // could go unseen and the transfer would stall.
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(data.size());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
    // QByteArray shares its bytes, so keeping the data here does not duplicate a large image.
    transfers_[{requestor, property}] = Transfer{type, data, 0, Clock::now()};
}

void IncrementalSends::deleted(xcb_window_t requestor, xcb_atom_t property) {
    const auto found = transfers_.find({requestor, property});
    if (found == transfers_.end()) return;
    Transfer& transfer = found->second;
    // For 600 KiB, the deletion of the announcement brings 256 KiB, the next two bring 256 and 88,
    // and the fourth brings 0, which ends the transfer.
    const qsizetype length = std::min(pieceSize, transfer.data.size() - transfer.offset);
    put(found->first, transfer, length);
    transfer.offset += length;
    transfer.lastStep = Clock::now();
    // The empty piece ended it.
    if (length == 0) end(found);
}

void IncrementalSends::forget(xcb_window_t requestor) {
    // Erased without going through end: the window is gone, and changing its event mask would only
    // raise an error.
    std::erase_if(transfers_, [&](const auto& entry) { return entry.first.first == requestor; });
}

void IncrementalSends::dropAbandoned(std::chrono::milliseconds patience) {
    const Clock::time_point now = Clock::now();
    for (auto transfer = transfers_.begin(); transfer != transfers_.end();)
        transfer = now - transfer->second.lastStep > patience ? end(transfer) : std::next(transfer);
}

std::optional<IncrementalSends::Clock::time_point> IncrementalSends::dropDue(std::chrono::milliseconds patience) const {
    // The map is ordered by window, not by time, so each entry is compared. Last steps at 10 s and
    // 4 s with a patience of 30 s give 34 s.
    std::optional<Clock::time_point> due;
    for (const auto& [key, transfer] : transfers_)
        if (!due || transfer.lastStep + patience < *due) due = transfer.lastStep + patience;
    return due;
}

void IncrementalSends::endAll() {
    // Put in place of a piece not yet taken, if there is one: the requestor takes the end next.
    for (auto transfer = transfers_.begin(); transfer != transfers_.end();) {
        put(transfer->first, transfer->second, 0);
        transfer = end(transfer);
    }
}

void IncrementalSends::put(const Key& key, const Transfer& transfer, qsizetype length) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, key.first, key.second, transfer.type, 8, uint32_t(length),
                        transfer.data.constData() + transfer.offset);
}

IncrementalSends::Transfers::iterator IncrementalSends::end(Transfers::iterator transfer) {
    // Copied out first, as the erase destroys the key it is read from.
    const xcb_window_t requestor = transfer->first.first;
    const auto next = transfers_.erase(transfer);
    // The map keeps a window's transfers together: another one of it is a neighbour.
    const bool others = (next != transfers_.end() && next->first.first == requestor) ||
                        (next != transfers_.begin() && std::prev(next)->first.first == requestor);
    if (!others) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
    }
    return next;
}

}  // namespace tavrel::platform::x11
