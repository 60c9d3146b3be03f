/*
 * Holds a replaceable callback and a time setting that one thread sets and another reads. The
 * callback is guarded by a mutex with an atomic flag in front of it; the time is a plain atomic.
 */
#include "platform/ClipboardOwnerSeam.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tavrel {
namespace {

std::mutex hookMutex;
std::shared_ptr<const ClipboardOwnerSleepHook> currentHook;
// Spares the owner thread the lock while no hook is set, which is always so in the program.
std::atomic<bool> hookSet{false};
std::atomic<std::chrono::milliseconds::rep> patienceSet{0};

}  // namespace

void setClipboardOwnerSleepHook(ClipboardOwnerSleepHook hook) {
    const std::lock_guard lock(hookMutex);
    // An empty hook is stored as null, which also clears hookSet below.
    currentHook = hook ? std::make_shared<const ClipboardOwnerSleepHook>(std::move(hook)) : nullptr;
    hookSet = bool(currentHook);
}

void runClipboardOwnerSleepHook(std::size_t transfers) {
    // Relaxed is enough for a mere hint: the pointer is read under the mutex and tested again.
    if (!hookSet.load(std::memory_order_relaxed)) return;
    std::shared_ptr<const ClipboardOwnerSleepHook> current;
    {
        // The copy keeps the hook alive after the lock is dropped, so it can block or be replaced
        // while it runs without holding up setClipboardOwnerSleepHook().
        const std::lock_guard lock(hookMutex);
        current = currentHook;
    }
    if (current) (*current)(transfers);
}

void setClipboardReaderPatience(std::chrono::milliseconds patience) { patienceSet = patience.count(); }

std::chrono::milliseconds clipboardReaderPatience() { return std::chrono::milliseconds(patienceSet.load()); }

}  // namespace tavrel
