#include "DelayRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <system_error>
#include <vector>

namespace tavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t readSize = 64 << 10;

int checked(int result) {
    if (result < 0) throw std::system_error(errno, std::generic_category());
    return result;
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Nagle's algorithm would hold back the tail of a piece and add latency the delay does not
// account for.
void sendAtOnce(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

struct Piece {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t written = 0;
};

// One direction of a relayed connection: what was read from `from` and waits for `to`.
struct Direction {
    Direction(int source, int destination) : from(source), to(destination) {}

    int from;
    int to;
    std::deque<Piece> pieces;
    std::size_t held = 0;
    bool sourceClosed = false;
    bool shutDown = false;

    bool wantsRead() const { return !sourceClosed && held < DelayRelay::maxHeld; }
    bool isDue(Clock::time_point now) const { return !pieces.empty() && pieces.front().due <= now; }

    // Reads what the source has, stamped with the time it arrived; false when the source failed.
    bool read(std::chrono::nanoseconds delay, char* scratch) {
        while (wantsRead()) {
            const ssize_t n = ::read(from, scratch, std::min(readSize, DelayRelay::maxHeld - held));
            if (n < 0) return wouldBlock();
            if (n == 0) {
                sourceClosed = true;
                return true;
            }
            pieces.push_back({Clock::now() + delay, std::vector<char>(scratch, scratch + n)});
            held += n;
        }
        return true;
    }

    // Writes what is due until the destination is full; false when it failed.
    bool flush(Clock::time_point now) {
        while (isDue(now)) {
            Piece& head = pieces.front();
            const ssize_t n =
                ::send(to, head.bytes.data() + head.written, head.bytes.size() - head.written, MSG_NOSIGNAL);
            if (n < 0) return wouldBlock();
            head.written += n;
            if (head.written < head.bytes.size()) continue;
            held -= head.bytes.size();
            pieces.pop_front();
        }
        if (sourceClosed && pieces.empty() && !shutDown) {
            ::shutdown(to, SHUT_WR);
            shutDown = true;
        }
        return true;
    }
};

struct Connection {
    Connection(FileDescriptor c, FileDescriptor u) : client(std::move(c)), upstream(std::move(u)) {}

    FileDescriptor client;
    FileDescriptor upstream;
    Direction up{client.get(), upstream.get()};
    Direction down{upstream.get(), client.get()};
    bool broken = false;

    bool done() const { return broken || (up.shutDown && down.shutDown); }
};

short events(const Direction& reading, const Direction& writing, Clock::time_point now) {
    return (reading.wantsRead() ? POLLIN : 0) | (writing.isDue(now) ? POLLOUT : 0);
}

bool readable(const pollfd& fd) {
    return fd.revents & (POLLIN | POLLHUP);
}

// Accepts one connection and opens its way upstream; none when either fails.
std::optional<Connection> accepted(int listener, quint16 upstreamPort) {
    FileDescriptor client(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    FileDescriptor upstream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!client.isOpen() || !upstream.isOpen()) return std::nullopt;
    const sockaddr_in address = loopback(upstreamPort);
    if (::connect(upstream.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::fcntl(upstream.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::nullopt;
    sendAtOnce(client.get());
    sendAtOnce(upstream.get());
    return std::optional<Connection>(std::in_place, std::move(client), std::move(upstream));
}

}  // namespace

DelayRelay::DelayRelay(quint16 upstreamPort, std::chrono::nanoseconds oneWayDelay)
    : upstreamPort_(upstreamPort),
      delay_(oneWayDelay),
      listener_(checked(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))),
      stop_(checked(::eventfd(0, EFD_CLOEXEC))) {
    sockaddr_in address = loopback(0);
    checked(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
    checked(::listen(listener_.get(), 16));
    socklen_t length = sizeof address;
    checked(::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length));
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

DelayRelay::~DelayRelay() {
    eventfd_write(stop_.get(), 1);
    thread_.join();
}

void DelayRelay::run() {
    std::vector<char> scratch(readSize);
    std::list<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        fds = {{stop_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
        for (auto it = connections.begin(); it != connections.end();) {
            it->broken = it->broken || !it->up.flush(now) || !it->down.flush(now);
            if (it->done()) {
                it = connections.erase(it);
                continue;
            }
            fds.push_back({it->client.get(), events(it->up, it->down, now), 0});
            fds.push_back({it->upstream.get(), events(it->down, it->up, now), 0});
            ++it;
        }
        // While a connection is open the relay polls without sleeping: a sleeping thread wakes
        // up late on a loaded machine, which would add to every round trip what the delay
        // does not account for (the kernel's own delay, which this relay stands in for, has no
        // such cost). Idle, it sleeps until something happens.
        static constexpr timespec noWait{0, 0};
        if (::ppoll(fds.data(), fds.size(), connections.empty() ? nullptr : &noWait, nullptr) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) return;
        std::size_t index = 2;
        for (Connection& connection : connections) {
            const pollfd& client = fds[index++];
            const pollfd& upstream = fds[index++];
            connection.broken = connection.broken || ((client.revents | upstream.revents) & POLLERR) ||
                                (readable(client) && !connection.up.read(delay_, scratch.data())) ||
                                (readable(upstream) && !connection.down.read(delay_, scratch.data()));
        }
        if (fds[1].revents & POLLIN)
            if (std::optional<Connection> connection = accepted(listener_.get(), upstreamPort_))
                connections.push_back(std::move(*connection));
    }
}

}  // namespace tavrel::bench
