#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tavrel {

// A seam for tests: a slow, full or hanging disk, and slow image coding. When set, the hook
// runs on the calling thread before each of these steps, with the path of the file it is
// about: the making of a private folder (PrivateTempDir.h, with the folder's path), the
// creation of a received file's part file, every read and write system call of readAt() and
// writeAll() (FileDescriptor.h), the start of a received file's write-back and each wait for
// it (WriteBehind.h), its fdatasync where the file system has no write-back of ranges, its
// final sync and rename, the sync of its folder after the rename (with the folder's path), the
// removal of its part file, the encoding of an image into the PNG file that is to be sent and
// the decoding of a received image file. It may take its time, and a non-zero errno it returns
// fails that step as the system would. Unset in the program.
enum class FileAccess {
    makeFolder,
    create,
    read,
    write,
    startWriteBack,
    awaitWriteBack,
    sync,
    rename,
    syncFolder,
    remove,
    encode,
    decode,
};
using FileAccessHook = std::function<int(FileAccess access, const QString& path)>;

// Replaces the hook (an empty one removes it); calls already inside the old one finish with it.
void setFileAccessHook(FileAccessHook hook);
// The errno the hook fails this step with, or 0. A descriptor's path is looked up only while a
// hook is set.
int runFileAccessHook(FileAccess access, int fd);
int runFileAccessHook(FileAccess access, const QString& path);

// The type of file system (statfs's f_type) that the seam tells for a file in place of the
// real one: a test's folder may stand for a FUSE or a network mount. None leaves the real one.
// Unset in the program.
using FileSystemTypeHook = std::function<std::optional<unsigned long>(const QString& path)>;
void setFileSystemTypeHook(FileSystemTypeHook hook);
// What the hook tells for the descriptor's file; none while no hook is set.
std::optional<unsigned long> fileSystemTypeFromHook(int fd);

}  // namespace tavrel
