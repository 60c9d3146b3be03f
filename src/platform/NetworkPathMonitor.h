#pragma once

#include <functional>
#include <memory>

namespace tavrel {

// Watches the computer's network configuration: every change of a link, an address or a route
// counts, and one report comes right after the start. The handler runs on the monitor's own
// thread ("dev.tavrel.network-monitor"); it must hand its work to the thread that needs it.
// Destroying the monitor stops the thread; no report comes after the destructor has returned.
class NetworkPathMonitor {
public:
    using Handler = std::function<void()>;

    virtual ~NetworkPathMonitor() = default;
};

// The monitor of this system (netlink route messages). Throws std::system_error when the
// kernel refuses the socket.
std::unique_ptr<NetworkPathMonitor> startNetworkPathMonitor(NetworkPathMonitor::Handler handler);

inline constexpr const char* networkMonitorThreadName = "dev.tavrel.network-monitor";

}  // namespace tavrel
