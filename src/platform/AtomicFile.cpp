#include "platform/AtomicFile.h"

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

void writeAll(int fd, const QByteArray& data, const QByteArray& path) {
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, path);
        written += n;
    }
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary =
        QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + u'.' + uuidString() + QStringLiteral(".tmp"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno, target);
    try {
        writeAll(fd, data, target);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw;
    }
    if (::close(fd) != 0) {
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
