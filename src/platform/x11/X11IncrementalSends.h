#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

namespace tavrel::platform::x11 {

// The clipboard owner's side of the answers too large for one property: the data goes in
// pieces, each put in the requestor's property once the requestor deleted the one before, and
// an empty piece ends it. One transfer per requestor window and property, so that a window
// may read two at once; used by the owner's thread alone.
class IncrementalSends {
public:
    using Clock = std::chrono::steady_clock;

    // A piece: small enough for the server to take at once, large enough that a 64 MiB image
    // goes in a few hundred round trips.
    static constexpr qsizetype pieceSize = 256 * 1024;
    // How long a requestor may take to ask for the next piece before it counts as gone: as long
    // as other toolkits wait, for a program on a slow forwarded connection, one that the system
    // swapped out or one busy with the piece before.
    static constexpr std::chrono::milliseconds patience = std::chrono::seconds(30);

    IncrementalSends(xcb_connection_t* connection, xcb_atom_t incr) : connection_(connection), incr_(incr) {}

    // Puts the data in the requestor's property: at once when it fits in one piece, else as
    // the start of a transfer whose pieces follow the requestor's deletions.
    void give(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray& data);
    // The requestor deleted a property: the next piece of the transfer into it goes, if there
    // is one.
    void deleted(xcb_window_t requestor, xcb_atom_t property);
    // The requestor's window went away, and its transfers with it.
    void forget(xcb_window_t requestor);
    // Drops the transfers whose requestor has asked for no piece for longer than `patience`: it
    // has gone or given up. The window is no longer watched once none is left of it.
    void dropAbandoned(std::chrono::milliseconds patience);
    // When the first transfer under way would be dropped so; none when there is no transfer.
    std::optional<Clock::time_point> dropDue(std::chrono::milliseconds patience) const;
    // Ends every transfer under way with the empty piece, so that no requestor waits for the
    // rest for ever: it gets what it has.
    void endAll();
    bool empty() const { return transfers_.empty(); }
    std::size_t size() const { return transfers_.size(); }

private:
    using Key = std::pair<xcb_window_t, xcb_atom_t>;  // the requestor's window and property
    struct Transfer {
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
        Clock::time_point lastStep;
    };
    using Transfers = std::map<Key, Transfer>;

    void put(const Key& key, const Transfer& transfer, qsizetype length);
    // Removes the transfer, and the watch of its window with the window's last one.
    Transfers::iterator end(Transfers::iterator transfer);

    xcb_connection_t* const connection_;
    const xcb_atom_t incr_;
    Transfers transfers_;
};

}  // namespace tavrel::platform::x11
