#include "platform/x11/X11IncrementalSends.h"

#include <algorithm>

namespace tavrel::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

// A requestor that deletes no piece for this long has gone or given up.
constexpr auto abandonedAfter = std::chrono::seconds(5);

}  // namespace

void IncrementalSends::give(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray& data) {
    if (data.size() <= pieceSize) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(data.size()),
                            data.constData());
        return;
    }
    // Each deletion of the property by the requestor asks for the next piece.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(data.size());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32, 1, &size);
    transfers_[requestor] = Transfer{property, type, data, 0, Clock::now()};
}

void IncrementalSends::deleted(xcb_window_t requestor, xcb_atom_t property) {
    const auto found = transfers_.find(requestor);
    if (found == transfers_.end() || found->second.property != property) return;
    Transfer& transfer = found->second;
    const qsizetype length = std::min(pieceSize, transfer.data.size() - transfer.offset);
    put(requestor, transfer, length);
    transfer.offset += length;
    transfer.lastStep = Clock::now();
    if (length > 0) return;
    // The empty piece ended it.
    stopWatching(requestor);
    transfers_.erase(found);
}

void IncrementalSends::dropAbandoned() {
    const Clock::time_point now = Clock::now();
    std::erase_if(transfers_, [&](const auto& entry) { return now - entry.second.lastStep > abandonedAfter; });
}

void IncrementalSends::endAll() {
    // Put in place of a piece not yet taken, if there is one: the requestor takes the end next.
    for (const auto& [requestor, transfer] : transfers_) {
        put(requestor, transfer, 0);
        stopWatching(requestor);
    }
    transfers_.clear();
}

void IncrementalSends::put(xcb_window_t requestor, const Transfer& transfer, qsizetype length) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, transfer.property, transfer.type, 8,
                        uint32_t(length), transfer.data.constData() + transfer.offset);
}

void IncrementalSends::stopWatching(xcb_window_t requestor) {
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
}

}  // namespace tavrel::platform::x11
