#pragma once

#include <functional>

namespace tavrel {

// A seam for tests: a slow, full or hanging disk. When set, the hook runs on the calling
// thread before every read and every write system call of readAt() and writeAll()
// (FileDescriptor.h), with the descriptor; it may take its time, and a non-zero errno it
// returns fails that call as the system would. Unset in the program.
enum class FileAccess { read, write };
using FileAccessHook = std::function<int(FileAccess access, int fd)>;

// Replaces the hook (an empty one removes it); calls already inside the old one finish with it.
void setFileAccessHook(FileAccessHook hook);
// The errno the hook fails this access with, or 0.
int runFileAccessHook(FileAccess access, int fd);

}  // namespace tavrel
