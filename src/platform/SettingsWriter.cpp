/*
 * Writes settings on the background pool so that callers do not wait for the file. storeSettings()
 * merges values into a pending map and starts drain() unless one is running; drain() moves them to
 * a second map while it writes. storedSetting() looks through both maps before the file, so a
 * value just stored is found at once.
 */
#include "platform/SettingsWriter.h"

#include "platform/BackgroundPool.h"
#include "platform/UserDefaults.h"

#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tavrel {
namespace {

using Values = std::map<QString, QVariant>;

struct Writer {
    std::mutex mutex;
    std::condition_variable idle;
    Values pending;  // stored, not yet taken by the writer
    Values writing;  // taken, in the file once the writer's sync returns
    bool running = false;
};

Writer& writer() {
    static Writer instance;
    return instance;
}

void write(const Values& values) {
    const auto defaults = openUserDefaults();
    for (const auto& [key, value] : values) defaults->setValue(key, value);
    defaults->sync();
}

// One pool task at a time takes everything pending and writes it, until nothing is left.
void drain() {
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    while (!w.pending.empty()) {
        w.writing = std::exchange(w.pending, {});
        // Copied so that the file is written without the lock while lookups still find these
        // values in w.writing.
        const Values batch = w.writing;
        lock.unlock();
        write(batch);
        lock.lock();
        w.writing.clear();
    }
    // Cleared under the same lock that saw pending empty, so a concurrent store is either picked
    // up by the loop or starts a new task.
    w.running = false;
    w.idle.notify_all();
}

}  // namespace

void storeSettings(std::vector<std::pair<QString, QVariant>> values) {
    Writer& w = writer();
    {
        const std::lock_guard lock(w.mutex);
        // The last value for a key wins: 1 then 2, stored before the drain takes them, writes only
        // 2.
        for (auto& [key, value] : values) w.pending[key] = std::move(value);
        if (w.running) return;
        w.running = true;
    }
    (void)QtConcurrent::run(&backgroundPool(), drain);
}

QVariant storedSetting(const QString& key) {
    Writer& w = writer();
    {
        const std::lock_guard lock(w.mutex);
        // Pending comes first because its values are newer than those being written.
        for (const Values* values : {&w.pending, &w.writing})
            if (const auto found = values->find(key); found != values->end()) return found->second;
    }
    return openUserDefaults()->value(key);
}

bool finishStoringSettings(QDeadlineTimer deadline) {
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    const auto done = [&w] { return !w.running; };
    if (deadline.isForever()) {
        w.idle.wait(lock, done);
        return true;
    }
    // False means that the writer was still running when the deadline passed.
    return w.idle.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), done);
}

}  // namespace tavrel
