#pragma once

#include <QFile>
#include <QString>

namespace tavrel::bench {

// Resident set size of a process (this one unless named) from its /proc status, in bytes:
// "VmRSS" now, "VmHWM" the peak since the last resetPeakResident().
inline qint64 statusField(const char* field, const QString& process = QStringLiteral("self")) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}

inline qint64 residentNow() { return statusField("VmRSS"); }
inline qint64 residentOf(qint64 pid) { return statusField("VmRSS", QString::number(pid)); }
inline qint64 residentPeak() { return statusField("VmHWM"); }

// Writing 5 to clear_refs starts a new peak at the current resident size.
inline bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace tavrel::bench
