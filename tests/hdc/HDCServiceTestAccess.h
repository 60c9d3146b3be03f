/*
 * Passes calls on to the shell helpers of HDCService and the IPv4 lookup of LANDeviceResolver, so
 * that tests can check these steps on their own.
 */
#pragma once

#include "hdc/HDCService.h"
#include "hdc/LANDeviceResolver.h"

namespace tavrel {

class HDCServiceTestAccess {
public:
    static QString shellQuote(const QString& text) { return HDCService::shellQuote(text); }
    static QString parseShellOutput(const QString& output, const QString& marker) {
        return HDCService::parseShellOutput(output, marker);
    }
    static QCoro::Task<QString> shell(const HDCService& service, QString device, QString command,
                                      std::optional<double> timeout = std::nullopt) {
        // An omitted timeout stays nullopt, which leaves the limit to the service.
        return service.shell(std::move(device), std::move(command), timeout);
    }
};

class LANDeviceResolverTestAccess {
public:
    static QStringList resolveIPv4(const QString& host) { return LANDeviceResolver::resolveIPv4(host); }
};

}  // namespace tavrel
