#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace tavrel {

// The toast's message as the card draws it at `width`: at most two lines, the second ending in
// an ellipsis when the text goes on; none for an empty message or one of line breaks only.
QStringList toastMessageLines(const QString& message, const QFont& font, int width);

}  // namespace tavrel
