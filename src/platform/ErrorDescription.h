#pragma once

#include <QString>

#include <exception>

namespace tavrel {

// The text to show for an error: our own errors carry their sentence, system errors their
// platform description. Used at the edge of every user action ("prefix：" + description).
QString errorDescription(const std::exception& error);
QString errorDescription(std::exception_ptr error);

// Call inside a catch block.
QString currentErrorDescription();

// A status line for a failed action: the prefix (which ends in "：") directly followed by the
// description, nothing between or after.
inline QString presentError(const QString& prefix, const std::exception& error) {
    return prefix + errorDescription(error);
}

}  // namespace tavrel
