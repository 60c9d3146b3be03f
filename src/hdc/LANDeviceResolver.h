#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavrel {

class LANDeviceResolverTestAccess;

// Finds a phone's IPv4 addresses on the local network from its device name.
class LANDeviceResolver {
public:
    // One host name to its IPv4 address texts (possibly none); blocking, never throws.
    using Lookup = std::function<QStringList(const QString& host)>;

    LANDeviceResolver() = delete;

    // The addresses of the trimmed name, without duplicates, in the resolver's order. A name
    // without a dot is asked with ".local" first. The look-ups run on a pool thread; lookup
    // defaults to the system resolver.
    static QCoro::Task<QStringList> resolve(QString hostname, Lookup lookup = {});

private:
    friend class LANDeviceResolverTestAccess;
    static QStringList resolveIPv4(const QString& host);
};

}  // namespace tavrel
