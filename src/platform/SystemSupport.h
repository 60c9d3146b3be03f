#pragma once

namespace tavrel {

// Whether this system can make the per-pairing TLS identity (the openssl tool and the PKCS#12
// import). Every supported Linux desktop can; the check keeps the refusal path for systems
// that cannot.
inline bool systemSupportsTemporaryCertificates() { return true; }

}  // namespace tavrel
