#include "platform/x11/X11SelectionFetch.h"

#include "platform/x11/X11Connection.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrel::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype mebibyte = 1024 * 1024;

// The most formats that a list may name: far more than any program offers (a few dozen), few
// enough that their names, looked up in one go, come back in a moment.
constexpr qsizetype maxFormats = 1000;

std::atomic<bool> fetchesEnded = false;

// Readable for good once the fetches are ended, so that a fetch waiting in poll() wakes at once.
int endOfFetches() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

ClipboardReadError ended() { return ClipboardReadError("程序正在退出，未读取剪贴板"); }
ClipboardReadError noAnswer() { return ClipboardReadError("拥有剪贴板的程序没有应答"); }
ClipboardReadError vanished() { return ClipboardReadError("拥有剪贴板的程序在传送途中退出"); }
ClipboardReadError lostConnection() { return ClipboardReadError("与 X 显示服务器的连接已中断"); }
ClipboardReadError tooManyFormats() {
    return ClipboardReadError(QStringLiteral("拥有剪贴板的程序列出的格式超过 %1 种").arg(maxFormats).toStdString());
}

}  // namespace

ClipboardReadError clipboardTooLarge(qsizetype limit) {
    return ClipboardReadError(QStringLiteral("剪贴板内容超过 %1 MiB 上限").arg(limit / mebibyte).toStdString());
}

SelectionFetch::SelectionFetch(const QByteArray& display, ClipboardReadLimits limits)
    : limits_(limits), wholeDue_(Clock::now() + limits.whole) {
    if (fetchesEnded) throw ended();
    int screenNumber = 0;
    connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw ClipboardReadError("无法连接 X 显示服务器，未读取剪贴板");
    }
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window_, rootWindow(connection_, screenNumber), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const std::vector<xcb_atom_t> atoms = internAtoms(connection_, {"CLIPBOARD", "TARGETS", "INCR", "TAVREL_CLIPBOARD"});
    if (std::count(atoms.begin(), atoms.end(), XCB_NONE) > 0) {
        xcb_disconnect(connection_);
        throw lostConnection();
    }
    clipboard_ = atoms[0];
    targets_ = atoms[1];
    incr_ = atoms[2];
    property_ = atoms[3];
}

SelectionFetch::~SelectionFetch() { xcb_disconnect(connection_); }

bool SelectionFetch::findOwner() {
    owner_ = selectionOwner();
    if (owner_ == XCB_NONE) return false;
    // Its window going away (the program ended) ends a wait for it at once.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, owner_, XCB_CW_EVENT_MASK, &events);
    return true;
}

xcb_window_t SelectionFetch::selectionOwner() {
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
    if (!reply) throw lostConnection();
    return reply->owner;
}

std::vector<QByteArray> SelectionFetch::targets() {
    const std::optional<QByteArray> list = fetch(targets_, maxFormats * qsizetype(sizeof(xcb_atom_t)), tooManyFormats());
    if (!list) return {};
    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list->constData());
    const size_t count = size_t(list->size()) / sizeof(xcb_atom_t);
    if (count > size_t(maxFormats)) throw tooManyFormats();
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (size_t i = 0; i < count; ++i) cookies.push_back(xcb_get_atom_name(connection_, atoms[i]));
    std::vector<QByteArray> names;
    for (xcb_get_atom_name_cookie_t cookie : cookies) {
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookie, nullptr));
        if (reply) names.emplace_back(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }
    return names;
}

std::optional<QByteArray> SelectionFetch::fetch(const QByteArray& target) {
    const xcb_atom_t atom = internAtoms(connection_, {target})[0];
    if (atom == XCB_NONE) throw lostConnection();
    return fetch(atom, limits_.size, clipboardTooLarge(limits_.size));
}

std::optional<QByteArray> SelectionFetch::fetch(xcb_atom_t target, qsizetype limit, const ClipboardReadError& overLimit) {
    xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    xcb_atom_t given = XCB_NONE;
    waitFor([&](const xcb_generic_event_t* e) {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY || notify->requestor != window_) return false;
        given = notify->property;
        return true;
    });
    if (given == XCB_NONE) return std::nullopt;
    bool incremental = false;
    QByteArray data = takeProperty(limit, overLimit, &incremental);
    if (!incremental) return data;
    return takeIncrementally(limit, overLimit);
}

// The property's value, deleted as it is read (which asks an incremental owner for more).
QByteArray SelectionFetch::takeProperty(qsizetype limit, const ClipboardReadError& overLimit, bool* incremental) {
    const uint32_t longs = uint32_t(limit / 4 + 1);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
        nullptr));
    if (!reply) throw lostConnection();
    if (incremental) *incremental = reply->type == incr_;
    if (reply->bytes_after > 0) {
        // Left in place by the server: nothing is deleted while some of it is unread.
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        throw overLimit;
    }
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return QByteArray(value, xcb_get_property_value_length(reply.get()));
}

// The owner's announced size of an incremental transfer is a lower bound; it sends the data in
// pieces, each put in the property once the requestor deleted the one before.
QByteArray SelectionFetch::takeIncrementally(qsizetype limit, const ClipboardReadError& overLimit) {
    QByteArray data;
    bool over = false;
    for (;;) {
        waitFor([&](const xcb_generic_event_t* e) {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->window == window_ &&
                   change->atom == property_ && change->state == XCB_PROPERTY_NEW_VALUE;
        });
        const QByteArray piece = takeProperty(limit, overLimit);
        if (piece.isEmpty()) break;
        // Too much is still taken to its end, unkept: an owner left in the middle of its
        // transfer may fail on the window that went, and the user's clipboard with it.
        over = over || data.size() + piece.size() > limit;
        if (!over) data.append(piece);
    }
    if (over) throw overLimit;
    return data;
}

template <typename Wanted>
void SelectionFetch::waitFor(Wanted wanted) {
    const Clock::time_point due = std::min(Clock::now() + limits_.step, wholeDue_);
    for (;;) {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
            if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY && destroyed->window == owner_) throw vanished();
            if (wanted(event.get())) return;
        }
        if (xcb_connection_has_error(connection_)) throw lostConnection();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left <= 0) throw selectionOwner() == owner_ ? noAnswer() : vanished();
        pollfd fds[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {endOfFetches(), POLLIN, 0}};
        ::poll(fds, 2, int(left) + 1);
        if (fds[1].revents || fetchesEnded) throw ended();
    }
}

void endSelectionFetches() {
    fetchesEnded = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(endOfFetches(), &one, sizeof one);
}

}  // namespace tavrel::platform::x11
