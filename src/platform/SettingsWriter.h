#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace tavrel {

// Every settings write of the program goes here: one writer stores the values in the user
// defaults off the calling thread, since a write ends in a file sync and QSettings holds the
// file meanwhile. Writes are applied in the order of the calls, values of one call together; a
// key's later value is never overwritten by an earlier one, and other keys are never dropped.
void storeSettings(std::vector<std::pair<QString, QVariant>> values);

// The value last stored for the key: one still on its way to the file, or else the file's.
QVariant storedSetting(const QString& key);

// Waits until every stored value is in the file, or the deadline passes; true if they are.
// Only for the end of the process, after the event loop, and for tests.
bool finishStoringSettings(QDeadlineTimer deadline);

}  // namespace tavrel
