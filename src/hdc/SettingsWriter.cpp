/*
 * Writes settings on the background pool; a serial number taken at the call tells a late write
 * from a current one.
 */
#include "hdc/SettingsWriter.h"

#include "platform/BackgroundPool.h"
#include "platform/UserDefaults.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tavrel {
namespace {

std::atomic<std::uint64_t> lastQueued{0};
std::mutex writing;
std::uint64_t lastWritten = 0;

void write(std::uint64_t serial, const std::vector<std::pair<QString, QString>>& values) {
    const std::lock_guard lock(writing);
    // Pool threads may run the writes out of order. If call 2 is written first, lastWritten is 2
    // and call 1 returns here. The mutex guards lastWritten and the store together.
    if (serial < lastWritten) return;
    lastWritten = serial;
    const auto defaults = openUserDefaults();
    for (const auto& [key, value] : values) defaults->setValue(key, value);
    defaults->sync();
}

}  // namespace

void storeSettings(std::vector<std::pair<QString, QString>> values) {
    const std::uint64_t serial = ++lastQueued;
    (void)QtConcurrent::run(&backgroundPool(), [serial, values = std::move(values)] { write(serial, values); });
}

}  // namespace tavrel
