#include "platform/FileAccessHook.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tavrel {
namespace {

std::mutex hookMutex;
std::shared_ptr<const FileAccessHook> currentHook;
// Spares every read and write the lock while no hook is set, which is always so in the program.
std::atomic<bool> hookSet{false};

}  // namespace

void setFileAccessHook(FileAccessHook hook) {
    const std::lock_guard lock(hookMutex);
    currentHook = hook ? std::make_shared<const FileAccessHook>(std::move(hook)) : nullptr;
    hookSet = bool(currentHook);
}

int runFileAccessHook(FileAccess access, int fd) {
    if (!hookSet.load(std::memory_order_relaxed)) return 0;
    std::shared_ptr<const FileAccessHook> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = currentHook;
    }
    return hook ? (*hook)(access, fd) : 0;
}

}  // namespace tavrel
