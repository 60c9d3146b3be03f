/*
 * Finds an IPv4 address of this machine as text by walking the system's interface list and taking
 * the first entry that qualifies.
 */
#include "companion/LocalIPv4.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <netinet/in.h>

namespace tavrel {
namespace {

// The address with the length of its own family, as the system would give it.
socklen_t addressLength(const sockaddr* address) {
    return address->sa_family == AF_INET ? socklen_t(sizeof(sockaddr_in)) : socklen_t(sizeof(sockaddr_storage));
}

}  // namespace

std::optional<QString> firstUsableIPv4(const ifaddrs* head) {
    for (const ifaddrs* entry = head; entry; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        // The system may list an interface without an address, so this test must precede any look
        // at the family.
        if (!address) continue;
        if (address->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP)) continue;
        if (entry->ifa_flags & IFF_LOOPBACK) continue;
        char host[NI_MAXHOST] = {};
        // The numeric form avoids a name lookup. An entry that cannot be converted is passed over.
        if (getnameinfo(address, addressLength(address), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
            return QString::fromUtf8(host);
    }
    return std::nullopt;
}

std::optional<QString> localIPv4() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    // The text is an own copy, so it outlives the list freed next.
    std::optional<QString> found = firstUsableIPv4(list);
    freeifaddrs(list);
    return found;
}

}  // namespace tavrel
