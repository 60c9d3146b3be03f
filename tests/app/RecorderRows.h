#pragma once

#include "app/ShortcutRecorderRow.h"

#include <QWidget>

namespace tavrel::test {

// The recorder row of the action on a page, or anywhere in a window.
inline ShortcutRecorderRow* recorderRow(const QWidget& root, GlobalShortcutAction action) {
    return root.findChild<ShortcutRecorderRow*>(QStringLiteral("recorderRow%1").arg(rawValue(action)));
}

}  // namespace tavrel::test
