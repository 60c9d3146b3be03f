#include "platform/WriteBehind.h"

#include "platform/FileAccessHook.h"
#include "platform/FileDescriptor.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tavrel {
namespace {

// What sync_file_range answers where the file system or the kernel does not have it.
bool unsupported(int error) {
    return error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == ESPIPE;
}

}  // namespace

void WriteBehind::written(int fd, qint64 end, DiskProgress& progress) {
    const qint64 complete = end - end % slice;
    if (complete > started_) startWriteBack(fd, complete);
    // Without ranges nothing is written back ahead of the wait, which then takes every slice.
    const qint64 ahead = rangesSupported_ ? lag * slice : 0;
    while (started_ - waited_ > ahead) waitUntilWritten(fd, waited_ + slice, progress);
}

void WriteBehind::drain(int fd, qint64 end, DiskProgress& progress) {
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
