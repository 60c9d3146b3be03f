#pragma once

#include "platform/DiskProgress.h"
#include "platform/FileAccessHook.h"

#include <QtGlobal>

namespace tavrel {

// Pushes a file's data to its disk while the file is written. Left to itself the system keeps
// a fast writer's data in memory for up to half a minute, so a final sync onto a slow disk (a
// USB stick, a network share) has nearly the whole file to write at once. Here each complete
// slice has its write-back started at once, and the slice `lag` slices before it is waited
// for: what is not yet on the disk stays within about lag + 1 slices, the disk always has the
// next slices to write, and the writer waits for the disk as much as the disk needs. Where the
// file system has no sync_file_range, or where its write-back of ranges never sees the data,
// each complete slice is followed by an fdatasync of the file instead: FUSE keeps no pages of
// its own for a file (ntfs-3g and exfat-fuse write it through the block device's cache, sshfs
// sends it away), and the servers of NFS and SMB keep what they were sent until a sync asks
// for it, so there sync_file_range returns at once and bounds nothing. Every wait that ends
// marks the progress. One writer at a time, on its own thread; failures of the disk are thrown
// as std::system_error.
class WriteBehind {
public:
    static constexpr qint64 slice = 1 << 20;
    static constexpr qint64 lag = 4;

    // After the bytes of the file up to `end` have been written.
    void written(int fd, qint64 end, DiskProgress& progress);
    // Waits, a slice at a time, until the bytes up to `end` are on the disk.
    void drain(int fd, qint64 end, DiskProgress& progress);

private:
    void chooseWay(int fd);
    static int writeBackRange(FileAccess access, int fd, qint64 from, qint64 to, unsigned flags);
    void startWriteBack(int fd, qint64 to);
    void waitUntilWritten(int fd, qint64 to, DiskProgress& progress);

    // Write-back started up to here, and on the disk up to here.
    qint64 started_ = 0;
    qint64 waited_ = 0;
    bool wayChosen_ = false;
    bool rangesSupported_ = true;
};

}  // namespace tavrel
