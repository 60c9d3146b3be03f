#pragma once

#include <QtGlobal>

#include <chrono>
#include <thread>
#include <utility>

namespace tavrel::bench {

// A POSIX descriptor closed when its owner is destroyed.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&&) = delete;
    ~OwnedFd();

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// A round-trip time on loopback without tc netem: a TCP relay on 127.0.0.1 that forwards every
// connection it accepts to an upstream port on 127.0.0.1 and hands each piece it reads, in
// either direction, to the other side `oneWayDelay` after it arrived. Bandwidth is not limited
// beyond that; a direction holding `maxHeld` bytes stops reading, so TCP pushes back on its
// sender. Runs on a thread of its own until destroyed; throws std::system_error when it cannot
// listen.
class DelayRelay {
public:
    static constexpr std::size_t maxHeld = 8 << 20;

    DelayRelay(quint16 upstreamPort, std::chrono::nanoseconds oneWayDelay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    quint16 port() const { return port_; }

private:
    void run();

    quint16 upstreamPort_;
    std::chrono::nanoseconds delay_;
    OwnedFd listener_;
    OwnedFd stop_;
    quint16 port_ = 0;
    std::thread thread_;
};

}  // namespace tavrel::bench
