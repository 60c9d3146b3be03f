#include "platform/FileDescriptor.h"
#include "platform/PrivateTempDir.h"
#include "platform/WriteBehind.h"
#include "support/DiskSeam.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include <fcntl.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

constexpr qint64 mib = 1 << 20;

// A file written in chunks of 256 KiB, as a transfer writes it, up to each of `ends` in turn.
class WrittenFile {
public:
    WrittenFile()
        : folder_(PrivateTempDir::create(QStringLiteral("tavrel-test-"))),
          file_(::open(QFile::encodeName(folder_.filePath("f")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {}

    void writeUpTo(qint64 end) {
        for (; written_ < end; written_ += chunk) {
            writeAll(file_.get(), QByteArray(chunk, 'w'));
            writeBehind.written(file_.get(), written_ + chunk, progress);
        }
    }
    void drain() { writeBehind.drain(file_.get(), written_, progress); }
    const QString& folder() const { return folder_.path(); }

    WriteBehind writeBehind;
    DiskProgress progress;

private:
    static constexpr qint64 chunk = 256 * 1024;
    PrivateTempDir folder_;
    FileDescriptor file_;
    qint64 written_ = 0;
};

}  // namespace

// What is written goes on to the disk while the file grows: once a slice is complete, the one
// `lag` slices before it is waited for, so at most lag + 1 slices are not on the disk yet; the
// drain waits for the rest a slice at a time. Where the file system has no write-back of
// ranges, or where that write-back cannot see the data (FUSE, NFS and SMB, whose servers keep
// what they were sent until a sync), every complete slice is synced at once instead.
TEST(WriteBehind, WaitsForTheSliceLagSlicesBehind) {
    struct Row {
        qint64 end;
        int waits;
        int syncsWithoutRanges;
    };
    const Row rows[] = {
        {mib / 2, 0, 0}, {4 * mib, 0, 4}, {5 * mib, 1, 5}, {5 * mib + mib / 2, 1, 5}, {12 * mib, 8, 12},
    };
    struct Way {
        const char* name;
        DiskSeam::Behaviour disk;
        bool ranges;
    };
    const Way ways[] = {
        {"with ranges", {}, true},
        {"without ranges", {.failErrno = ENOSYS, .failAt = FileAccess::startWriteBack}, false},
        {"FUSE", {.fileSystemType = DiskSeam::fuseType, .rangesWriteNothing = true}, false},
        {"NFS", {.fileSystemType = 0x6969}, false},
        {"SMB", {.fileSystemType = 0xFE534D42}, false},
        {"CIFS", {.fileSystemType = 0xFF534D42}, false},
        {"ext4", {.fileSystemType = 0xEF53}, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        WrittenFile file;
        const DiskSeam disk(file.folder(), way.disk);
        for (const Row& row : rows) {
            file.writeUpTo(row.end);
            const int waits = way.ranges ? disk.count(FileAccess::awaitWriteBack) : disk.count(FileAccess::sync);
            EXPECT_EQ(waits, way.ranges ? row.waits : row.syncsWithoutRanges) << row.end / double(mib) << " MiB";
            EXPECT_EQ(file.progress.last() != DiskProgress::Clock::time_point(), waits > 0) << "a wait marks the progress";
        }
        file.drain();
        EXPECT_EQ(disk.count(FileAccess::awaitWriteBack), way.ranges ? 12 : 0);
        EXPECT_EQ(disk.count(FileAccess::sync), way.ranges ? 0 : 12) << "nothing was left after the last slice";
    }
}

// A failure of the disk while it writes out (a full disk, a broken stick) is the system's.
TEST(WriteBehind, AFailedWaitIsThrown) {
    for (const int error : {ENOSPC, EIO}) {
        WrittenFile file;
        const DiskSeam disk(file.folder(), {.failErrno = error, .failAt = FileAccess::awaitWriteBack});
        try {
            file.writeUpTo(6 * mib);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::system_error& thrown) {
            EXPECT_EQ(thrown.code().value(), error);
        }
    }
}
