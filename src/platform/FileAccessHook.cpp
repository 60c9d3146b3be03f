/*
 * Holds two process-wide hooks behind one mutex and lets file code ask them what a step should
 * yield. Setters swap a shared pointer; callers copy it under the lock and run the hook after
 * letting go, so a slow hook holds up no other thread here and may even replace itself.
 */
#include "platform/FileAccessHook.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace tavrel {
namespace {

std::mutex hookMutex;
std::shared_ptr<const FileAccessHook> currentHook;
std::shared_ptr<const FileSystemTypeHook> currentTypeHook;
// Spare every step the lock while no hook is set, which is always so in the program.
std::atomic<bool> hookSet{false};
std::atomic<bool> typeHookSet{false};

std::shared_ptr<const FileAccessHook> hook() {
    // A relaxed load is enough because the flag guards no data: the pointer itself is read under
    // the mutex. A stale true merely yields a null pointer, which the callers treat as no hook.
    if (!hookSet.load(std::memory_order_relaxed)) return nullptr;
    const std::lock_guard lock(hookMutex);
    return currentHook;
}

std::shared_ptr<const FileSystemTypeHook> typeHook() {
    if (!typeHookSet.load(std::memory_order_relaxed)) return nullptr;
    const std::lock_guard lock(hookMutex);
    return currentTypeHook;
}

// The path the descriptor has open, as the kernel names it; empty when it cannot tell.
QString pathOf(int fd) {
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink writes no terminating zero, so n alone gives the length.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QString::fromUtf8(target, n) : QString();
}

}  // namespace

void setFileAccessHook(FileAccessHook hook) {
    const std::lock_guard lock(hookMutex);
    // An empty function is stored as null, since calling an empty std::function throws.
    currentHook = hook ? std::make_shared<const FileAccessHook>(std::move(hook)) : nullptr;
    hookSet = bool(currentHook);
}

int runFileAccessHook(FileAccess access, int fd) {
    const std::shared_ptr<const FileAccessHook> current = hook();
    return current ? (*current)(access, pathOf(fd)) : 0;
}

int runFileAccessHook(FileAccess access, const QString& path) {
    const std::shared_ptr<const FileAccessHook> current = hook();
    return current ? (*current)(access, path) : 0;
}

void setFileSystemTypeHook(FileSystemTypeHook hook) {
    const std::lock_guard lock(hookMutex);
    currentTypeHook = hook ? std::make_shared<const FileSystemTypeHook>(std::move(hook)) : nullptr;
    typeHookSet = bool(currentTypeHook);
}

std::optional<unsigned long> fileSystemTypeFromHook(int fd) {
    const std::shared_ptr<const FileSystemTypeHook> current = typeHook();
    return current ? (*current)(pathOf(fd)) : std::nullopt;
}

}  // namespace tavrel
