/*
 * Writes the data to a uniquely named hidden file, closes it and only then renames it over the
 * target. Errors from the system calls here name the target, since the temporary name would mean
 * nothing to the caller.
 */
#include "platform/AtomicFile.h"

#include "platform/FileDescriptor.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tavrel {
namespace {

[[noreturn]] void fail(int error, const QByteArray& path) {
    throw std::system_error(error, std::generic_category(), path.toStdString());
}

// The error names the file that was to be written.
void writeAllTo(int fd, const QByteArray& data, const QByteArray& path) {
    try {
        writeAll(fd, data);
    } catch (const std::system_error& error) {
        fail(error.code().value(), path);
    }
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    // The same directory keeps both names on one filesystem, which rename() needs; /a/b.txt gets
    // /a/.b.txt.UUID.tmp.
    const QByteArray temporary =
        QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + u'.' + uuidString() + QStringLiteral(".tmp"));
    // O_EXCL fails on an existing name instead of opening it, so the unlinks below remove only a
    // file created here.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno, target);
    try {
        writeAllTo(fd, data, target);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw;
    }
    // close() can report a write error that was delayed, so it is checked before the file may
    // replace the target.
    if (::close(fd) != 0) {
        // Saved first, because unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temporary.constData());
        fail(error, target);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(error, target);
    }
}

}  // namespace tavrel
