#include "desktop/GlobalShortcutManager.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tavrel {

std::shared_ptr<GlobalShortcutManager> GlobalShortcutManager::create() {
    return std::shared_ptr<GlobalShortcutManager>(new GlobalShortcutManager());
}

GlobalShortcutManager::GlobalShortcutManager() {
    eventHandler_ = platform::SystemHotKeys::installHandler(&GlobalShortcutManager::eventCallback, this);
}

GlobalShortcutManager::~GlobalShortcutManager() {
    unregisterAll();
    if (eventHandler_) platform::SystemHotKeys::removeHandler(*eventHandler_);
}

void GlobalShortcutManager::update(const ShortcutBindings& bindings) {
    unregisterAll();
    for (const auto action : allGlobalShortcutActions) {
        const auto it = bindings.find(action);
        if (it != bindings.end()) registerHotKey(action, it->second.keyCode, it->second.modifiers);
    }
}

void GlobalShortcutManager::registerHotKey(GlobalShortcutAction action, std::uint32_t keyCode,
                                           std::uint32_t modifiers) {
    const platform::HotKeyId id{signature, rawValue(action)};
    if (const auto reference = platform::SystemHotKeys::registerHotKey(keyCode, modifiers, id))
        hotKeys_[rawValue(action)] = *reference;
}

void GlobalShortcutManager::unregisterAll() {
    for (const auto& [raw, reference] : hotKeys_) platform::SystemHotKeys::unregisterHotKey(reference);
    hotKeys_.clear();
}

// Every press that reaches this handler counts as taken, whatever it carries. The action runs
// on a later turn of the event loop, never inside the delivery of the key event; the posted
// call keeps the manager alive until it has run.
bool GlobalShortcutManager::eventCallback(platform::HotKeyId id, void* userData) {
    auto* manager = static_cast<GlobalShortcutManager*>(userData);
    if (!manager || id.signature != signature) return true;
    const auto action = globalShortcutActionFromRawValue(id.id);
    auto* app = QCoreApplication::instance();
    if (!action || !app) return true;
    QMetaObject::invokeMethod(
        app,
        [self = manager->shared_from_this(), action = *action] {
            if (self->onAction) self->onAction(action);
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace tavrel
