/*
 * Wraps POSIX reads, writes, syncs and closes so that a failure surfaces as an exception carrying
 * its errno. The class owns its descriptor, while the free functions borrow one and loop over
 * partial transfers.
 */
#include "platform/FileDescriptor.h"

#include "platform/FileAccessHook.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace tavrel {

void throwErrno(int error) {
    throw std::system_error(error, std::generic_category());
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The held descriptor is closed first, as overwriting fd_ would leak it.
        closeQuietly();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

QByteArray FileDescriptor::readAt(off_t offset, qsizetype max) const {
    return tavrel::readAt(fd_, offset, max);
}

QByteArray readAt(int fd, off_t offset, qsizetype max) {
    // The zero fill can be skipped because truncate() cuts off whatever pread did not fill.
    QByteArray buffer(max, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < max) {
        if (const int error = runFileAccessHook(FileAccess::read, fd)) throwErrno(error);
        // pread may return less than asked: with max 100, a first read of 60 leaves 40 to fetch
        // from offset + 60.
        const ssize_t n = ::pread(fd, buffer.data() + filled, size_t(max - filled), offset + filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno(errno);
        if (n == 0) break;
        filled += n;
    }
    buffer.truncate(filled);
    return buffer;
}

void writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (const int error = runFileAccessHook(FileAccess::write, fd)) throwErrno(error);
        const ssize_t n = ::write(fd, data, size_t(left));
        // An interrupted call wrote nothing, so the same bytes are tried again, after another run
        // of the hook.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno(errno);
        data += n;
        left -= n;
    }
}

void FileDescriptor::sync() {
    if (::fsync(fd_) != 0) throwErrno(errno);
}

void FileDescriptor::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared before the call, so that the destructor does not close the same number again after a
    // throw.
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error; never retry it.
    if (::close(fd) != 0 && errno != EINTR) throwErrno(errno);
}

void FileDescriptor::closeQuietly() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tavrel
