/*
 * Formats log lines, hands each to the active capture sink, if there is one, and then to syslog.
 * Private values are masked in render(), before an Entry exists, so neither destination sees them.
 * One mutex guards which sink is active; each sink has another for its entries.
 */
#include "platform/Log.h"

#include <syslog.h>

namespace tavrel::log {
namespace {

std::mutex sinkMutex;
CaptureSink* activeSink = nullptr;

void openSyslogOnce() {
    static std::once_flag once;
    // openlog keeps the pointer it is given, so the identity must outlive every call; a string
    // literal does.
    std::call_once(once, [] { openlog(subsystem, LOG_PID, LOG_USER); });
}

}  // namespace

QString render(const QString& format, std::initializer_list<Value> values) {
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        // Only one digit counts: "%12" is the first value followed by "2". A "%" with no digit
        // after it is copied as it stands.
        const bool placeholder = format[i] == u'%' && i + 1 < format.size() && format[i + 1].isDigit();
        if (!placeholder) {
            out += format[i];
            continue;
        }
        const int index = format[++i].digitValue() - 1;
        // A number without a value, such as %0 or %3 with two values, leaves nothing in the text.
        if (index >= 0 && index < int(values.size())) {
            const Value& value = values.begin()[index];
            out += value.isPrivate ? QStringLiteral("<private>") : value.text;
        }
    }
    return out;
}

void Logger::info(const QString& format, std::initializer_list<Value> values) const {
    write(Level::info, format, values);
}

void Logger::error(const QString& format, std::initializer_list<Value> values) const {
    write(Level::error, format, values);
}

void Logger::write(Level level, const QString& format, std::initializer_list<Value> values) const {
    Entry entry{level, category_, render(format, values)};
    {
        // Held while recording, so a sink's destructor, which takes the same lock, cannot finish
        // in the middle of it.
        std::lock_guard lock(sinkMutex);
        if (activeSink) activeSink->record(entry);
    }
    openSyslogOnce();
    const QByteArray line = QStringLiteral("[%1] %2").arg(category_, entry.message).toUtf8();
    // The line is passed as an argument because a "%" in it would otherwise be read as a format.
    syslog(level == Level::error ? LOG_ERR : LOG_INFO, "%s", line.constData());
}

CaptureSink::CaptureSink() {
    std::lock_guard lock(sinkMutex);
    activeSink = this;
}

CaptureSink::~CaptureSink() {
    std::lock_guard lock(sinkMutex);
    if (activeSink == this) activeSink = nullptr;
}

void CaptureSink::record(const Entry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<Entry> CaptureSink::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<Entry> CaptureSink::entries(const QString& category) const {
    std::vector<Entry> out;
    // Loops over a copy, so mutex_ is held only while copying.
    for (const Entry& e : entries())
        if (e.category == category) out.push_back(e);
    return out;
}

bool CaptureSink::contains(const QString& needle) const {
    for (const Entry& e : entries())
        if (e.message.contains(needle)) return true;
    return false;
}

}  // namespace tavrel::log
