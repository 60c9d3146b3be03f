#pragma once

#include <QString>

#include <initializer_list>
#include <mutex>
#include <vector>

namespace tavrel::log {

// Every line goes to syslog under this identity, tagged with its category.
inline constexpr const char* subsystem = "dev.tavrel.mac";

enum class Level { info, error };

// One value inserted into a log line. Private values never reach the log: they are written
// as "<private>", so command output, tokens and the like cannot leak through it.
struct Value {
    QString text;
    bool isPrivate = false;
};

inline Value publicValue(QString text) { return {std::move(text), false}; }
inline Value privateValue(QString text) { return {std::move(text), true}; }

struct Entry {
    Level level;
    QString category;
    QString message;
};

// Replaces %1, %2 ... in format by the values, private ones as "<private>".
QString render(const QString& format, std::initializer_list<Value> values);

class Logger {
public:
    explicit Logger(QString category) : category_(std::move(category)) {}

    void info(const QString& format, std::initializer_list<Value> values = {}) const;
    void error(const QString& format, std::initializer_list<Value> values = {}) const;
    const QString& category() const { return category_; }

private:
    void write(Level level, const QString& format, std::initializer_list<Value> values) const;
    QString category_;
};

// Collects every entry written while it lives, from any thread, for tests.
class CaptureSink {
public:
    CaptureSink();
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    std::vector<Entry> entries() const;
    std::vector<Entry> entries(const QString& category) const;
    bool contains(const QString& needle) const;

    void record(const Entry& entry);

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace tavrel::log
