#pragma once

#include <QByteArray>
#include <QString>

namespace tavrel {

// Writes the bytes to a new file beside the path and renames it onto the path, so that readers
// see either nothing or the whole file (mode 0600). Throws std::system_error with the errno;
// nothing is left behind then.
void writeFileAtomically(const QString& path, const QByteArray& data);

}  // namespace tavrel
