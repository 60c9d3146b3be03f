#pragma once

#include "desktop/ShortcutBinding.h"
#include "platform/SystemHotKeys.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavrel {

// Registers the bindings as system-wide hot keys under the signature "TVRL" and the action's
// number, and turns each press into its action on a later turn of the GUI thread.
class GlobalShortcutManager : public std::enable_shared_from_this<GlobalShortcutManager> {
public:
    // Installs the press handler; nothing is registered yet.
    static std::shared_ptr<GlobalShortcutManager> create();
    ~GlobalShortcutManager();
    GlobalShortcutManager(const GlobalShortcutManager&) = delete;
    GlobalShortcutManager& operator=(const GlobalShortcutManager&) = delete;

    // Replaces every registration by the bindings of the map, in the order of the actions. A
    // combination that the system refuses leaves that action without a hot key.
    void update(const ShortcutBindings& bindings);

    // Called on the GUI thread for each accepted press.
    std::function<void(GlobalShortcutAction)> onAction;

    static constexpr std::uint32_t signature = platform::fourCharCode("TVRL");

private:
    GlobalShortcutManager();
    void registerHotKey(GlobalShortcutAction action, std::uint32_t keyCode, std::uint32_t modifiers);
    void unregisterAll();
    static bool eventCallback(platform::HotKeyId id, void* userData);

    std::map<std::uint32_t, platform::SystemHotKeys::Reference> hotKeys_;
    std::optional<platform::SystemHotKeys::Reference> eventHandler_;
};

}  // namespace tavrel
