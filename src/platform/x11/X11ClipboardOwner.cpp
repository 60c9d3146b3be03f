#include "platform/ClipboardWriter.h"

#include "platform/ClipboardOwnerSeam.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11IncrementalSends.h"
#include "platform/x11/X11OwnClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;
using platform::x11::XcbReply;

// The formats by name, and their bytes.
using Content = std::vector<std::pair<QByteArray, QByteArray>>;

struct Format {
    xcb_atom_t atom;
    QByteArray name;
    QByteArray bytes;
};
using Offered = std::vector<Format>;

// Owns the clipboard for this program's content on an X connection of its own, whose requests
// a thread of its own answers. Qt's clipboard would answer on the GUI thread, encode an image
// anew for each request and put each piece of a large one in one request of up to 16 MiB,
// which holds the GUI thread for tens of milliseconds. Text goes the same way: Qt takes the
// clipboard with the time of the last event it has seen, which the server refuses while that
// is earlier than this connection's taking. The GUI thread only takes the selection (a round
// trip to the server, as Qt does) and hands the bytes over under the mutex.
class ContentOwner {
public:
    explicit ContentOwner(const QByteArray& display) {
        connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, 0, window_, platform::x11::rootWindow(connection_), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::vector<xcb_atom_t> atoms = platform::x11::internAtoms(connection_, {"CLIPBOARD", "TARGETS", "INCR"});
        clipboard_ = atoms[0];
        targets_ = atoms[1];
        sends_.emplace(connection_, atoms[2]);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { serve(); });
    }
    ~ContentOwner() { end(std::chrono::milliseconds(0)); }
    ContentOwner(const ContentOwner&) = delete;
    ContentOwner& operator=(const ContentOwner&) = delete;

    bool offer(const Content& content) {
        if (!thread_.joinable()) return false;
        std::vector<QByteArray> names;
        for (const auto& format : content) names.push_back(format.first);
        const std::vector<xcb_atom_t> atoms = platform::x11::internAtoms(connection_, names);
        Offered offered;
        for (size_t i = 0; i < content.size(); ++i) offered.push_back({atoms[i], content[i].first, content[i].second});
        {
            // The request goes out in the lock's order; see lostClipboard().
            const std::lock_guard lock(mutex_);
            data_ = std::move(offered);
            ++offers_;
            xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        }
        const bool owned = owning(xcb_get_selection_owner(connection_, clipboard_));
        // While this thread waited for its replies, libxcb may have put another program's
        // request in its queue, where the owner's thread, asleep on the socket, would not see it.
        wake();
        return owned;
    }

    std::optional<Content> contentOf(xcb_window_t owner) {
        const std::lock_guard lock(mutex_);
        if (owner != window_ || data_.empty()) return std::nullopt;
        Content content;
        for (const Format& format : data_) content.emplace_back(format.name, format.bytes);
        return content;
    }

    // The transfers under way get until the grace is over to finish; what is left then ends
    // with them, and the clipboard with the connection.
    void end(std::chrono::milliseconds grace) {
        if (thread_.joinable()) {
            {
                const std::lock_guard lock(mutex_);
                endBy_ = Clock::now() + grace;
            }
            wake();
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
    }

private:
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

    bool owning(xcb_get_selection_owner_cookie_t cookie) {
        XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(connection_, cookie, nullptr));
        return reply && reply->owner == window_;
    }

    // Another program (or Qt, for this program's text) took the clipboard; transfers already
    // begun still end. The clear may come after the next offer took the clipboard back: the
    // question who owns it goes out under the lock, after or before that offer's request, and
    // only when no offer came since does the answer let the bytes go.
    void lostClipboard() {
        quint64 offers = 0;
        xcb_get_selection_owner_cookie_t cookie;
        {
            const std::lock_guard lock(mutex_);
            offers = offers_;
            cookie = xcb_get_selection_owner(connection_, clipboard_);
        }
        if (owning(cookie)) return;
        const std::lock_guard lock(mutex_);
        if (offers_ != offers) return;
        data_.clear();
    }

    void serve() {
        std::optional<Clock::time_point> endBy;
        for (;;) {
            while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) handle(event.get());
            if (xcb_connection_has_error(connection_)) return;
            sends_->dropAbandoned(readerPatience());
            if (endBy && (sends_->empty() || Clock::now() >= *endBy)) {
                sends_->endAll();
                // Carried out before the connection closes: the server does not always carry out
                // the last requests of a connection that closes right behind them, and a
                // requestor whose empty piece was one of them waited for ever.
                platform::x11::waitForServer(connection_);
                return;
            }
            // A flush may read events into libxcb's queue too.
            xcb_flush(connection_);
            if (XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_)}) {
                handle(event.get());
                continue;
            }
            runClipboardOwnerSleepHook(sends_->size());
            pollfd fds[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
            ::poll(fds, 2, pollTimeout(sends_->dropDue(readerPatience()), endBy));
            if (fds[1].revents) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
                const std::lock_guard lock(mutex_);
                endBy = endBy_;
            }
        }
    }

    // Until the first transfer that would be dropped is, or the grace is over; for ever on a
    // quiet clipboard.
    static int pollTimeout(std::optional<Clock::time_point> due, const std::optional<Clock::time_point>& endBy) {
        if (endBy && (!due || *endBy < *due)) due = endBy;
        if (!due) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count();
        return int(std::clamp<qint64>(left + 1, 0, std::numeric_limits<int>::max()));
    }

    static std::chrono::milliseconds readerPatience() {
        const std::chrono::milliseconds set = clipboardReaderPatience();
        return set.count() > 0 ? set : platform::x11::IncrementalSends::patience;
    }

    void handle(const xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            break;
        case XCB_SELECTION_CLEAR:
            lostClipboard();
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->state == XCB_PROPERTY_DELETE) sends_->deleted(change->window, change->atom);
            break;
        }
        case XCB_DESTROY_NOTIFY:
            sends_->forget(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
            break;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // An obsolete requestor names no property: the target is its name.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        Offered offered;
        {
            const std::lock_guard lock(mutex_);
            offered = data_;
        }
        bool given = false;
        if (!offered.empty() && request.selection == clipboard_ && request.owner == window_) {
            if (request.target == targets_) {
                std::vector<xcb_atom_t> targets{targets_};
                for (const Format& format : offered) targets.push_back(format.atom);
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                                    32, uint32_t(targets.size()), targets.data());
                given = true;
            }
            for (const Format& format : offered) {
                if (format.atom != request.target) continue;
                sends_->give(request.requestor, property, format.atom, format.bytes);
                given = true;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = given ? property : XCB_NONE;
        // The request takes the 32 bytes that every event has on the wire, 8 more than the struct.
        std::array<char, 32> event{};
        std::memcpy(event.data(), &notify, sizeof notify);
        xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.data());
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    int wake_ = -1;
    std::mutex mutex_;
    Offered data_;  // guarded by mutex_, as are offers_ and endBy_
    quint64 offers_ = 0;
    std::optional<Clock::time_point> endBy_;
    std::optional<platform::x11::IncrementalSends> sends_;  // the thread's alone
    std::thread thread_;
};

std::mutex ownerMutex;
std::unique_ptr<ContentOwner> theOwner;  // guarded by ownerMutex, as is offersEnded
bool offersEnded = false;

bool offer(const Content& content) {
    // Qt lets go of what it held, so that it keeps no stale content of its own. Only then: when
    // another client owns the clipboard, Qt's clear would take it from that one too.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->ownsClipboard()) clipboard->clear(QClipboard::Clipboard);
    const std::lock_guard lock(ownerMutex);
    if (offersEnded) return false;
    if (!theOwner) theOwner = std::make_unique<ContentOwner>(platform::x11::guiDisplayName());
    return theOwner->offer(content);
}

}  // namespace

namespace platform::x11 {

std::optional<Content> ownClipboardContent(xcb_window_t owner) {
    const std::lock_guard lock(ownerMutex);
    if (!theOwner) return std::nullopt;
    return theOwner->contentOf(owner);
}

}  // namespace platform::x11

bool offerClipboardText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return offer({{"UTF8_STRING", utf8}, {"text/plain;charset=utf-8", utf8}, {"text/plain", utf8},
                  {"STRING", text.toLatin1()}});
}

bool offerClipboardPng(const QByteArray& png) { return offer({{"image/png", png}}); }

void endClipboardOffer(std::chrono::milliseconds grace) {
    const std::lock_guard lock(ownerMutex);
    offersEnded = true;
    if (theOwner) theOwner->end(grace);
    theOwner.reset();
}

}  // namespace tavrel
