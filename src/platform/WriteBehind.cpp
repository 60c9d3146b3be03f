#include "platform/WriteBehind.h"

#include "platform/FileAccessHook.h"
#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavrel {
namespace {

// What sync_file_range answers where the file system or the kernel does not have it.
bool unsupported(int error) {
    return error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == ESPIPE;
}

// statfs's f_type of the file systems whose write-back of ranges never sees the data.
constexpr unsigned long fuseType = 0x65735546;
constexpr unsigned long nfsType = 0x6969;
constexpr unsigned long smb2Type = 0xFE534D42;
constexpr unsigned long cifsType = 0xFF534D42;

// Whether sync_file_range puts the file's data on its disk; where the type of file system
// cannot be told, it is taken to.
bool rangesReachTheDisk(int fd) {
    std::optional<unsigned long> type = fileSystemTypeFromHook(fd);
    if (!type) {
        struct statfs info {};
        if (::fstatfs(fd, &info) != 0) return true;
        type = static_cast<unsigned long>(info.f_type);
    }
    return *type != fuseType && *type != nfsType && *type != smb2Type && *type != cifsType;
}

}  // namespace

void WriteBehind::chooseWay(int fd) {
    if (wayChosen_) return;
    wayChosen_ = true;
    rangesSupported_ = rangesReachTheDisk(fd);
}

void WriteBehind::written(int fd, qint64 end, DiskProgress& progress) {
    chooseWay(fd);
    const qint64 complete = end - end % slice;
    if (complete > started_) startWriteBack(fd, complete);
    // Without ranges nothing is written back ahead of the wait, which then takes every slice.
    const qint64 ahead = rangesSupported_ ? lag * slice : 0;
    while (started_ - waited_ > ahead) waitUntilWritten(fd, waited_ + slice, progress);
}

void WriteBehind::drain(int fd, qint64 end, DiskProgress& progress) {
    chooseWay(fd);
    if (end > started_) startWriteBack(fd, end);
    while (waited_ < end) waitUntilWritten(fd, std::min(waited_ + slice, end), progress);
}

// The error of the call, or 0; the seam's error stands for the call's.
int WriteBehind::writeBackRange(FileAccess access, int fd, qint64 from, qint64 to, unsigned flags) {
    if (const int error = runFileAccessHook(access, fd)) return error;
    return ::sync_file_range(fd, from, to - from, flags) == 0 ? 0 : errno;
}

void WriteBehind::startWriteBack(int fd, qint64 to) {
    if (rangesSupported_) {
        const int error = writeBackRange(FileAccess::startWriteBack, fd, started_, to, SYNC_FILE_RANGE_WRITE);
        if (error && !unsupported(error)) throwErrno(error);
        rangesSupported_ = !error;
    }
    started_ = to;
}

void WriteBehind::waitUntilWritten(int fd, qint64 to, DiskProgress& progress) {
    if (rangesSupported_) {
        const unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        const int error = writeBackRange(FileAccess::awaitWriteBack, fd, waited_, to, flags);
        if (!error) {
            waited_ = to;
            progress.mark();
            return;
        }
        if (!unsupported(error)) throwErrno(error);
        rangesSupported_ = false;
    }
    // Everything written so far goes to the disk in one.
    if (const int error = runFileAccessHook(FileAccess::sync, fd)) throwErrno(error);
    if (::fdatasync(fd) != 0) throwErrno(errno);
    waited_ = std::max(to, started_);
    progress.mark();
}

}  // namespace tavrel
