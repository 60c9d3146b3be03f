/*
 * Creates a private folder under a fresh name and ties its removal to the life of one object.
 */
#include "hdc/StagingFolder.h"

#include "platform/PrivateTempDir.h"
#include "platform/Uuid.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace tavrel {

StagingFolder StagingFolder::createIn(const QString& parent, const QString& prefix) {
    const QString path = parent + u'/' + prefix + uuidString();
    const QByteArray native = QFile::encodeName(path);
    // mkdir fails if the name exists, so a folder that was already there is not taken over.
    if (::mkdir(native.constData(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), native.toStdString());
    // The umask can only narrow 0700; chmod makes the mode exact.
    if (::chmod(native.constData(), 0700) != 0) {
        // Saved first, because the removal may change errno.
        const int error = errno;
        PrivateTempDir::removeTree(path);
        throw std::system_error(error, std::generic_category(), native.toStdString());
    }
    return StagingFolder(path);
}

// The source is left with an empty path, so its destructor removes nothing.
StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, QString())) {}

StagingFolder::~StagingFolder() {
    if (!path_.isEmpty()) PrivateTempDir::removeTree(path_);
}

}  // namespace tavrel
