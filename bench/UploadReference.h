#pragma once

#include "link/LumoTLSIdentity.h"

#include <QString>

#include <optional>

namespace tavrel::bench {

// How a user would move the file otherwise: an HTTPS upload on loopback (nginx's WebDAV PUT,
// fed by curl -T), then openssl dgst -sha256 of the received file, as a receiver that verifies
// must. nginx runs from a configuration of its own in `folder`, on a free loopback port, with
// the pairing identity, and stops before this returns.
struct UploadTimes {
    double uploadSeconds = 0;
    double hashSeconds = 0;
    bool intact = false;  // the received file's digest is the source's
};

// No value where nginx or curl is not installed, or the server does not come up; `why` says
// which.
std::optional<UploadTimes> measureUpload(const QString& source, const QString& sourceDigest, const QString& folder,
                                         const LumoTLSIdentity& identity, QString& why);

}  // namespace tavrel::bench
