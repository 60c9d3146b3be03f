#include "platform/ClipboardReader.h"

#include "platform/BackgroundTask.h"

#include <QGuiApplication>
#include <QImageReader>

#include <X11/Xlib.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype mebibyte = 1024 * 1024;

std::atomic<bool> readsEnded = false;

// Readable for good once the reads are ended, so that a read waiting in poll() wakes at once.
int endOfReads() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// The display that the GUI's clipboard lives on, which DISPLAY need not name; empty off X11.
QByteArray guiDisplayName() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    return display ? QByteArray(DisplayString(display)) : QByteArray();
}

ClipboardReadError ended() { return ClipboardReadError("程序正在退出，未读取剪贴板"); }

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// The owner's announced size of an incremental transfer is a lower bound; it sends the data in
// pieces, each put in the property once the requestor deleted the one before.
class Read {
public:
    Read(const QByteArray& display, ClipboardReadLimits limits)
        : limits_(limits), wholeDue_(Clock::now() + limits.whole) {
        if (readsEnded) throw ended();
        int screenNumber = 0;
        connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw ClipboardReadError("无法连接 X 显示服务器，未读取剪贴板");
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, 0, window_, screens.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        internAtoms();
    }
    ~Read() { xcb_disconnect(connection_); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    ClipboardContent run(ClipboardImages images) {
        owner_ = selectionOwner();
        if (owner_ == XCB_NONE) return {};
        // Its window going away (the program ended) ends a wait for it at once.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, owner_, XCB_CW_EVENT_MASK, &events);
        const std::vector<QByteArray> offered = targetNames();
        if (std::optional<ClipboardContent> image = readImage(offered, images)) return *image;
        return readText(offered);
    }

private:
    void internAtoms() {
        const char* names[] = {"CLIPBOARD", "TARGETS", "INCR", "TAVREL_CLIPBOARD"};
        xcb_atom_t* atoms[] = {&clipboard_, &targets_, &incr_, &property_};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, uint16_t(strlen(names[i])), names[i]);
        for (size_t i = 0; i < std::size(names); ++i) *atoms[i] = internReply(cookies[i]);
    }

    xcb_atom_t intern(const QByteArray& name) {
        return internReply(xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()));
    }

    xcb_atom_t internReply(xcb_intern_atom_cookie_t cookie) {
        Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
        if (!reply) throw lostConnection();
        return reply->atom;
    }

    xcb_window_t selectionOwner() {
        Owned<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
        if (!reply) throw lostConnection();
        return reply->owner;
    }

    std::vector<QByteArray> targetNames() {
        const std::optional<QByteArray> list = fetch(targets_);
        if (!list) return {};
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(list->constData());
        const size_t count = size_t(list->size()) / sizeof(xcb_atom_t);
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (size_t i = 0; i < count; ++i) cookies.push_back(xcb_get_atom_name(connection_, atoms[i]));
        std::vector<QByteArray> names;
        for (xcb_get_atom_name_cookie_t cookie : cookies) {
            Owned<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection_, cookie, nullptr));
            if (reply)
                names.emplace_back(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        }
        return names;
    }

    std::optional<ClipboardContent> readImage(const std::vector<QByteArray>& offered, ClipboardImages images) {
        const bool any = std::any_of(offered.begin(), offered.end(),
                                     [](const QByteArray& name) { return name.startsWith("image/"); });
        if (!any) return std::nullopt;
        if (images == ClipboardImages::detect) return ClipboardContent{ClipboardContent::Kind::image, {}, {}};
        const std::optional<QByteArray> target = decodableImageTarget(offered);
        if (!target) return std::nullopt;
        readingImage_ = true;
        const std::optional<QByteArray> bytes = fetch(intern(*target));
        readingImage_ = false;
        if (!bytes) return std::nullopt;
        QImage image = QImage::fromData(*bytes);
        if (image.isNull()) return std::nullopt;
        return ClipboardContent{ClipboardContent::Kind::image, {}, std::move(image)};
    }

    // PNG first, as the best kept; then whatever else this program can decode.
    static std::optional<QByteArray> decodableImageTarget(const std::vector<QByteArray>& offered) {
        static const QList<QByteArray> decodable = QImageReader::supportedMimeTypes();
        if (std::find(offered.begin(), offered.end(), QByteArray("image/png")) != offered.end())
            return QByteArray("image/png");
        for (const QByteArray& name : offered)
            if (name.startsWith("image/") && decodable.contains(name)) return name;
        return std::nullopt;
    }

    ClipboardContent readText(const std::vector<QByteArray>& offered) {
        struct Encoding {
            const char* target;
            bool utf8;
        };
        static constexpr Encoding encodings[] = {
            {"UTF8_STRING", true}, {"text/plain;charset=utf-8", true}, {"text/plain", true}, {"STRING", false}};
        for (const Encoding& encoding : encodings) {
            if (std::find(offered.begin(), offered.end(), QByteArray(encoding.target)) == offered.end()) continue;
            const std::optional<QByteArray> bytes = fetch(intern(encoding.target));
            if (!bytes) continue;
            return {ClipboardContent::Kind::text, encoding.utf8 ? QString::fromUtf8(*bytes) : QString::fromLatin1(*bytes), {}};
        }
        return {};
    }

    // The owner's data for the target, none when it refuses to give it.
    std::optional<QByteArray> fetch(xcb_atom_t target) {
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        Owned<xcb_generic_event_t> event = waitFor([&](const xcb_generic_event_t* e) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && notify->requestor == window_;
        });
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE) return std::nullopt;
        bool incremental = false;
        QByteArray data = takeProperty(&incremental);
        if (!incremental) return data;
        return takeIncrementally();
    }

    // The property's value, deleted as it is read (which asks an incremental owner for more).
    QByteArray takeProperty(bool* incremental = nullptr) {
        const uint32_t longs = uint32_t(limits_.size / 4 + 1);
        Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
            nullptr));
        if (!reply) throw lostConnection();
        if (incremental) *incremental = reply->type == incr_;
        if (reply->bytes_after > 0) {
            // Left in place by the server: nothing is deleted while some of it is unread.
            xcb_delete_property(connection_, window_, property_);
            xcb_flush(connection_);
            throw tooLarge();
        }
        const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return QByteArray(value, xcb_get_property_value_length(reply.get()));
    }

    QByteArray takeIncrementally() {
        QByteArray data;
        bool over = false;
        for (;;) {
            waitFor([&](const xcb_generic_event_t* e) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && change->window == window_ &&
                       change->atom == property_ && change->state == XCB_PROPERTY_NEW_VALUE;
            });
            const QByteArray piece = takeProperty();
            if (piece.isEmpty()) break;
            // Too much is still taken to its end, unkept: an owner left in the middle of its
            // transfer may fail on the window that went, and the user's clipboard with it.
            over = over || data.size() + piece.size() > limits_.size;
            if (!over) data.append(piece);
        }
        if (over) throw tooLarge();
        return data;
    }

    template <typename Wanted>
    Owned<xcb_generic_event_t> waitFor(Wanted wanted) {
        const Clock::time_point due = std::min(Clock::now() + limits_.step, wholeDue_);
        for (;;) {
            while (Owned<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
                const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get());
                if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY && destroyed->window == owner_) throw vanished();
                if (wanted(event.get())) return event;
            }
            if (xcb_connection_has_error(connection_)) throw lostConnection();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0) throw selectionOwner() == owner_ ? noAnswer() : vanished();
            pollfd fds[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {endOfReads(), POLLIN, 0}};
            ::poll(fds, 2, int(left) + 1);
            if (fds[1].revents || readsEnded) throw ended();
        }
    }

    ClipboardReadError failure(const std::string& reason) const { return ClipboardReadError(reason, readingImage_); }
    ClipboardReadError tooLarge() const {
        return failure(QStringLiteral("剪贴板内容超过 %1 MiB 上限").arg(limits_.size / mebibyte).toStdString());
    }
    ClipboardReadError noAnswer() const { return failure("拥有剪贴板的程序没有应答"); }
    ClipboardReadError vanished() const { return failure("拥有剪贴板的程序在传送途中退出"); }
    ClipboardReadError lostConnection() const { return failure("与 X 显示服务器的连接已中断"); }

    const ClipboardReadLimits limits_;
    const Clock::time_point wholeDue_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_window_t owner_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    bool readingImage_ = false;
};

}  // namespace

QCoro::Task<ClipboardContent> readClipboard(ClipboardImages images, ClipboardReadLimits limits) {
    return runInBackground([display = guiDisplayName(), images, limits] { return Read(display, limits).run(images); });
}

void endClipboardReads() {
    readsEnded = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(endOfReads(), &one, sizeof one);
}

}  // namespace tavrel
