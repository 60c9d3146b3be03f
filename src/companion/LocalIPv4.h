#pragma once

#include <QString>

#include <optional>

struct ifaddrs;

namespace tavrel {

// The numeric text of the first address in the list that is IPv4, on an interface that is up
// and not the loopback, in the list's own order; none when no entry qualifies.
std::optional<QString> firstUsableIPv4(const ifaddrs* head);

// The same over this machine's interfaces (getifaddrs); none when they cannot be listed.
std::optional<QString> localIPv4();

}  // namespace tavrel
