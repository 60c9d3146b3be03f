#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace tavrel {

// Stores string values in the user defaults off the GUI thread (a write ends in a file sync).
// Writes are applied in the order of the calls: one that is overtaken by a later call is
// dropped, so the last call's values are what stays stored.
void storeSettings(std::vector<std::pair<QString, QString>> values);

}  // namespace tavrel
