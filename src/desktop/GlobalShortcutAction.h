#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tavrel {

// The four actions that work from any application. The number is the hot key's id and the key
// of the stored binding.
enum class GlobalShortcutAction : std::uint32_t {
    remotePaste = 1,
    capturePaste = 2,
    pushClipboard = 3,
    pushCurrentClipboard = 4,
};

// In this order the hot keys are registered and the shortcuts page lists the actions.
inline constexpr std::array<GlobalShortcutAction, 4> allGlobalShortcutActions{
    GlobalShortcutAction::remotePaste, GlobalShortcutAction::capturePaste,
    GlobalShortcutAction::pushClipboard, GlobalShortcutAction::pushCurrentClipboard};

constexpr std::uint32_t rawValue(GlobalShortcutAction action) {
    return static_cast<std::uint32_t>(action);
}

// None for any number other than 1 to 4.
std::optional<GlobalShortcutAction> globalShortcutActionFromRawValue(std::uint32_t raw);

QString title(GlobalShortcutAction action);
QString subtitle(GlobalShortcutAction action);

}  // namespace tavrel
