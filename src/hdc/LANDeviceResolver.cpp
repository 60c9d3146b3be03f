/*
 * Turns a phone's name into IPv4 addresses. The name is checked first; then a pool thread asks the
 * candidate host names in turn and stops at the first one that yields an address. Finding none is
 * an error, so a returned list is not empty.
 */
#include "hdc/LANDeviceResolver.h"

#include "platform/BackgroundTask.h"
#include "link/LumoError.h"

#include <QTextBoundaryFinder>

#include <netdb.h>
#include <sys/socket.h>

namespace tavrel {
namespace {

constexpr qsizetype maxNameLength = 253;

// User-perceived characters: an accented letter made of two code points counts once.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and returns -1 past the end: "ab" gives 1, 2, -1, so the count is 2.
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QStringList candidates(const QString& name) {
    // "phone" is asked as "phone.local" and then "phone"; "phone.lan" is asked only as it stands.
    if (name.contains(u'.')) return {name};
    return {name + QStringLiteral(".local"), name};
}

QStringList lookUpFirstAnswer(const QString& name, const LANDeviceResolver::Lookup& lookup) {
    QStringList found;
    for (const QString& candidate : candidates(name)) {
        found += lookup(candidate);
        if (!found.isEmpty()) break;
    }
    found.removeDuplicates();  // keeps each first occurrence in its place
    return found;
}

QCoro::Task<QStringList> lookUpInBackground(QString name, LANDeviceResolver::Lookup lookup) {
    return runInBackground(
        [name = std::move(name), lookup = std::move(lookup)] { return lookUpFirstAnswer(name, lookup); });
}

}  // namespace

QCoro::Task<QStringList> LANDeviceResolver::resolve(QString hostname, Lookup lookup) {
    const QString name = hostname.trimmed();
    if (name.isEmpty() || characterCount(name) > maxNameLength || name.contains(u'/'))
        throw LumoError::message(QStringLiteral("手机名称无效"));
    if (!lookup) lookup = &LANDeviceResolver::resolveIPv4;
    const QStringList addresses = co_await lookUpInBackground(name, std::move(lookup));
    if (addresses.isEmpty()) throw LumoError::message(QStringLiteral("局域网内未找到手机：") + name);
    co_return addresses;
}

QStringList LANDeviceResolver::resolveIPv4(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With one socket type fixed, getaddrinfo does not repeat an address for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* entries = nullptr;
    // A failed look-up counts as no addresses, so the next candidate still gets its turn.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &entries) != 0 || !entries) return {};
    QStringList addresses;
    for (const addrinfo* entry = entries; entry; entry = entry->ai_next) {
        if (!entry->ai_addr) continue;
        char text[1025];
        // NI_NUMERICHOST writes the address in digits and avoids a reverse name look-up.
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.append(QString::fromUtf8(text));
    }
    ::freeaddrinfo(entries);
    return addresses;
}

}  // namespace tavrel
