#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <vector>

namespace tavrel::bench {

// Runs the event loop until the condition holds; false after the limit.
template <typename Done>
bool spin(Done done, int limitMs = 60000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The middle value, or the mean of the two middle ones; 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace tavrel::bench
