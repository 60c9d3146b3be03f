#pragma once

#include "desktop/GlobalShortcutManager.h"
#include "desktop/HotKeySuspension.h"
#include "desktop/ShortcutBinding.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tavrel {

// Owns the hot keys and the current bindings, routes each pressed action to the companion mode
// or the HDC mode, and rebinds with a conflict rule. Lives on the GUI thread.
class GlobalShortcutCoordinator : public QObject {
    Q_OBJECT
    // Observed by the shortcuts page; changes on every rebinding and reset.
    Q_PROPERTY(tavrel::ShortcutBindings bindings READ bindings NOTIFY bindingsChanged)
public:
    using Handler = std::function<void(GlobalShortcutAction)>;

    // Loads the stored bindings and registers them at once.
    explicit GlobalShortcutCoordinator(QObject* parent = nullptr);
    ~GlobalShortcutCoordinator() override;

    // Always one entry for each action.
    const ShortcutBindings& bindings() const { return bindings_; }

    // Replaces both mode handlers.
    void bind(Handler hdc, Handler companion);
    // The routing flags for the presses that follow.
    void update(bool companionConnected, bool hdcAvailable);
    // False, changing nothing, when another action holds the same key and modifiers, or when
    // the binding is a chord that this program types itself (its paste and copy): a press of it
    // would start the action again and again. Otherwise stores, saves and registers again, and
    // returns true even when the system refuses the combination.
    bool update(GlobalShortcutAction action, const ShortcutBinding& binding);
    // Back to the default bindings, saved and registered.
    void reset();

    // While any suspension handed out here lives, no combination is taken, so every key press
    // reaches the window that has the keyboard (a shortcut being recorded there) and none starts
    // an action. Once the last one ends, the bindings in force then are registered again.
    [[nodiscard]] HotKeySuspension suspendHotKeys();
    bool hotKeysSuspended() const { return suspensions_ > 0; }

signals:
    void bindingsChanged();

private:
    friend class HotKeySuspension;
    void dispatch(GlobalShortcutAction action);
    void registerBindings();
    void endSuspension();

    std::shared_ptr<GlobalShortcutManager> manager_;
    Handler hdcAction_;
    Handler companionAction_;
    bool companionConnected_ = false;
    bool hdcAvailable_ = false;
    ShortcutBindings bindings_;
    int suspensions_ = 0;
};

}  // namespace tavrel
