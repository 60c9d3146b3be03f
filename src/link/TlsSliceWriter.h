#pragma once

#include <QtGlobal>

class QSslSocket;

namespace tavrel {

// How much is encrypted and handed to the connection at a time.
inline constexpr qint64 tlsWriteSlice = 65536;

// Writes the bytes through TLS in slices, each pushed onto the connection at once (and flushes
// once when there are none): the peer receives and decrypts one slice while the next is
// encrypted, so the last byte leaves sooner than if everything were encrypted in one go on a
// later turn of the event loop. Stops early when the socket refuses a write (it was closed
// meanwhile, possibly by a handler of the bytes-written signal that a flush emits).
void writeInSlices(QSslSocket& socket, const char* data, qint64 size);

}  // namespace tavrel
