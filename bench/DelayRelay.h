#pragma once

#include "platform/FileDescriptor.h"

#include <QtGlobal>

#include <chrono>
#include <thread>

namespace tavrel::bench {

// A round-trip time on loopback without tc netem: a TCP relay on 127.0.0.1 that forwards every
// connection it accepts to an upstream port on 127.0.0.1 and hands each piece it reads, in
// either direction, to the other side `oneWayDelay` after it arrived. Bandwidth is not limited
// beyond that; a direction holding `maxHeld` bytes stops reading, so TCP pushes back on its
// sender. Runs on a thread of its own until destroyed, and keeps one core busy while a
// connection is open; throws std::system_error when it cannot listen.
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
    FileDescriptor listener_;
    FileDescriptor stop_;
    quint16 port_ = 0;
    std::thread thread_;
};

}  // namespace tavrel::bench
