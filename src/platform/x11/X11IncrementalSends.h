#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <chrono>
#include <map>

namespace tavrel::platform::x11 {

// The clipboard owner's side of the answers too large for one property: the data goes in
// pieces, each put in the requestor's property once the requestor deleted the one before, and
// an empty piece ends it. One transfer per requestor window; used by the owner's thread alone.
class IncrementalSends {
public:
    // A piece: small enough for the server to take at once, large enough that a 64 MiB image
    // goes in a few hundred round trips.
    static constexpr qsizetype pieceSize = 256 * 1024;

    IncrementalSends(xcb_connection_t* connection, xcb_atom_t incr) : connection_(connection), incr_(incr) {}

    // Puts the data in the requestor's property: at once when it fits in one piece, else as
    // the start of a transfer whose pieces follow the requestor's deletions.
    void give(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray& data);
    // The requestor deleted a property: the next piece of its transfer goes, if it has one.
    void deleted(xcb_window_t requestor, xcb_atom_t property);
    // The requestor's window went away, and its transfer with it.
    void forget(xcb_window_t requestor) { transfers_.erase(requestor); }
    // Drops the transfers whose requestor has taken no piece for a while: it has gone or given
    // up.
    void dropAbandoned();
    // Ends every transfer under way with the empty piece, so that no requestor waits for the
    // rest for ever: it gets what it has.
    void endAll();
    bool empty() const { return transfers_.empty(); }

private:
    struct Transfer {
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
        std::chrono::steady_clock::time_point lastStep;
    };

    void put(xcb_window_t requestor, const Transfer& transfer, qsizetype length);
    void stopWatching(xcb_window_t requestor);

    xcb_connection_t* const connection_;
    const xcb_atom_t incr_;
    std::map<xcb_window_t, Transfer> transfers_;
};

}  // namespace tavrel::platform::x11
