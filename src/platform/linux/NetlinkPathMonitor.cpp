/*
 * Watches the kernel's link, address and route messages on a thread of its own, and calls the
 * handler once at the start and again after each batch that holds a change. The constructor opens
 * the netlink socket and an eventfd, then starts watch(), which sleeps in poll on both. The
 * destructor writes to the eventfd and waits for the thread, so a handler call under way ends
 * before the members go.
 */
#include "platform/NetworkPathMonitor.h"

#include "platform/FileDescriptor.h"

#include <QThread>

#include <array>
#include <cerrno>
#include <system_error>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel {
namespace {

constexpr unsigned routeGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                 RTMGRP_IPV6_ROUTE;

int checked(int result) {
    if (result < 0) throw std::system_error(errno, std::generic_category(), "netlink");
    return result;
}

FileDescriptor openRouteSocket() {
    // Non-blocking, as drainChanges reads until nothing is left and would otherwise hang there,
    // deaf to the stop.
    FileDescriptor socket(checked(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE)));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = routeGroups;
    checked(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    return socket;
}

bool isChange(const nlmsghdr* message) {
    switch (message->nlmsg_type) {
    case RTM_NEWLINK: case RTM_DELLINK:
    case RTM_NEWADDR: case RTM_DELADDR:
    case RTM_NEWROUTE: case RTM_DELROUTE:
        return true;
    default:
        return false;
    }
}

// Reads everything that is waiting. A burst of messages (one command typically sends several)
// is one change; an overrun of the socket's buffer means changes were lost, which is a change too.
bool drainChanges(int socket) {
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    bool changed = false;
    for (;;) {
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            return changed;  // EAGAIN: nothing more for now
        }
        int length = int(n);
        // One read may hold several messages: NLMSG_NEXT takes each one's aligned size off length
        // until NLMSG_OK finds no whole message left.
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length))
            changed = changed || isChange(message);
    }
}

class NetlinkPathMonitor final : public NetworkPathMonitor {
public:
    explicit NetlinkPathMonitor(Handler handler)
        : socket_(openRouteSocket()), stop_(checked(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))),
          handler_(std::move(handler)) {
        thread_.reset(QThread::create([this] { watch(); }));
        thread_->setObjectName(QString::fromLatin1(networkMonitorThreadName));
        thread_->start();
    }

    ~NetlinkPathMonitor() override {
        const std::uint64_t one = 1;
        // Nobody reads the count back, so the eventfd stays readable and the stop is seen even
        // when it is written before the thread reaches poll.
        while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_->wait();
    }

private:
    void watch() {
        // Reports the state at the start. The socket is bound already, so a change during this
        // call waits in its buffer.
        handler_();
        std::array<pollfd, 2> fds{pollfd{socket_.get(), POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the socket, so that waiting changes do not cause one more handler
            // call at the end.
            if (fds[1].revents) return;
            if (fds[0].revents & POLLNVAL) return;
            // POLLERR comes with an overrun; the read that follows clears it.
            if (drainChanges(socket_.get())) handler_();
        }
    }

    FileDescriptor socket_;
    FileDescriptor stop_;
    Handler handler_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace

std::unique_ptr<NetworkPathMonitor> startNetworkPathMonitor(NetworkPathMonitor::Handler handler) {
    return std::make_unique<NetlinkPathMonitor>(std::move(handler));
}

}  // namespace tavrel
