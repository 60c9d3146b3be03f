#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace tavrel {

// Owns one POSIX file descriptor and closes it when released. The read and write helpers
// retry interrupted calls and throw std::system_error with the errno of a failure.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { closeQuietly(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Reads at `offset` until max bytes or the end of the file (fewer bytes only at the end),
    // without moving the file position.
    QByteArray readAt(off_t offset, qsizetype max) const;
    void sync();
    // Closes once; a failure is thrown, the descriptor is given up either way.
    void close();
    void closeQuietly() noexcept;

private:
    int fd_ = -1;
};

[[noreturn]] void throwErrno(int error);

// Reads `fd` at `offset` until max bytes or the end of the file, without moving its position;
// safe while another thread uses the same descriptor. Throws std::system_error.
QByteArray readAt(int fd, off_t offset, qsizetype max);
// Writes every byte at the file position of `fd`. Throws std::system_error.
void writeAll(int fd, const QByteArray& bytes);

}  // namespace tavrel
