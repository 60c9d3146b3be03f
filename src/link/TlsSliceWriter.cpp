/*
 * Feeds a buffer to a TLS socket slice by slice.
 */
#include "link/TlsSliceWriter.h"

#include <QSslSocket>

#include <algorithm>

namespace tavrel {

void writeInSlices(QSslSocket& socket, const char* data, qint64 size) {
    qint64 at = 0;
    do {
        // 150000 bytes go out as 65536, 65536 and 18928; for size 0 the length is 0 and only the
        // flush runs.
        const qint64 length = std::min(tlsWriteSlice, size - at);
        if (length > 0 && socket.write(data + at, length) != length) return;
        socket.flush();
        at += length;
    } while (at < size);
}

}  // namespace tavrel
