#pragma once

#include "desktop/GlobalShortcutAction.h"

#include <QString>

#include <cstdint>
#include <map>

namespace tavrel {

// One key combination: the Mac virtual key code of the key (its position on the keyboard, not
// its symbol), the Carbon modifier mask (command 0x100, shift 0x200, option 0x800,
// control 0x1000) and the text shown for it, such as "⌘ ⌃ V".
struct ShortcutBinding {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    QString display;

    friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

using ShortcutBindings = std::map<GlobalShortcutAction, ShortcutBinding>;

}  // namespace tavrel
