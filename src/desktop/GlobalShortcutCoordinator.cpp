/*
 * Keeps the bindings, the mode flags and the suspension count that together decide what a hot key
 * press does. Changed bindings are announced, saved and then handed to the manager, unless a
 * suspension holds that last step back. Presses return through the manager's onAction into
 * dispatch, which picks a handler; until bind has supplied one, they are dropped.
 */
#include "desktop/GlobalShortcutCoordinator.h"

#include "desktop/MacPasteboardActions.h"
#include "desktop/ShortcutConfiguration.h"
#include "platform/ThreadCheck.h"

#include <QPointer>

namespace tavrel {

GlobalShortcutCoordinator::GlobalShortcutCoordinator(QObject* parent)
    : QObject(parent), manager_(GlobalShortcutManager::create()),
      bindings_(ShortcutConfiguration::load()) {
    manager_->update(bindings_);
    // The manager can outlive this object, since a queued press holds a reference to it; the
    // guarded pointer then drops that press.
    manager_->onAction = [self = QPointer<GlobalShortcutCoordinator>(this)](GlobalShortcutAction action) {
        if (self) self->dispatch(action);
    };
}

GlobalShortcutCoordinator::~GlobalShortcutCoordinator() = default;

void GlobalShortcutCoordinator::bind(Handler hdc, Handler companion) {
    assertOwnThread(this);
    hdcAction_ = std::move(hdc);
    companionAction_ = std::move(companion);
}

void GlobalShortcutCoordinator::update(bool companionConnected, bool hdcAvailable) {
    assertOwnThread(this);
    companionConnected_ = companionConnected;
    hdcAvailable_ = hdcAvailable;
}

bool GlobalShortcutCoordinator::update(GlobalShortcutAction action, const ShortcutBinding& binding) {
    assertOwnThread(this);
    if (MacPasteboardActions::postsChord(binding.keyCode, binding.modifiers)) return false;
    for (const auto& [other, current] : bindings_) {
        // Skipping the action itself lets it take its present combination again; only key code and
        // modifiers are compared, not the display text.
        if (other != action && current.keyCode == binding.keyCode &&
            current.modifiers == binding.modifiers)
            return false;
    }
    bindings_[action] = binding;
    emit bindingsChanged();
    ShortcutConfiguration::save(bindings_);
    registerBindings();
    return true;
}

void GlobalShortcutCoordinator::reset() {
    assertOwnThread(this);
    bindings_ = ShortcutConfiguration::defaults();
    emit bindingsChanged();
    ShortcutConfiguration::save(bindings_);
    registerBindings();
}

HotKeySuspension GlobalShortcutCoordinator::suspendHotKeys() {
    // Only the first hold clears the registrations: with two holds the count goes 1, 2, then 1, 0,
    // and only that 0 registers again.
    if (suspensions_++ == 0) manager_->update({});
    return HotKeySuspension(this);
}

void GlobalShortcutCoordinator::endSuspension() {
    if (--suspensions_ == 0) registerBindings();
}

// A rebinding while the hot keys are suspended is registered when the suspension ends.
void GlobalShortcutCoordinator::registerBindings() {
    if (suspensions_ == 0) manager_->update(bindings_);
}

// The companion mode wins when a phone is connected, even without a handler of its own; the
// HDC mode is never tried then.
void GlobalShortcutCoordinator::dispatch(GlobalShortcutAction action) {
    assertOwnThread(this);
    if (companionConnected_) {
        if (companionAction_) companionAction_(action);
        return;
    }
    if (hdcAvailable_ && hdcAction_) hdcAction_(action);
}

}  // namespace tavrel
