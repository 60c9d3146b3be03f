#pragma once

#include "desktop/ShortcutBinding.h"

#include <QByteArray>

#include <optional>

class QKeyEvent;

namespace tavrel {

// The default bindings, the stored form of the bindings in the user defaults, and the reading
// of a recorded key press.
class ShortcutConfiguration {
public:
    ShortcutConfiguration() = delete;

    // Command + Control with V, A, C and K.
    static const ShortcutBindings& defaults();

    // One entry for each of the four actions; stored entries over the defaults. Never fails:
    // anything that cannot be read as a whole gives the defaults, and a stored entry that is the
    // program's own paste or copy chord gives its action's default.
    static ShortcutBindings load();
    // Replaces the stored bindings, written off this thread (storeSettings); reports nothing.
    // load() gives them at once.
    static void save(const ShortcutBindings& bindings);

    // A key-down event while the user records a shortcut: a binding, or none when the key
    // carries no letter or digit or no modifier is held.
    static std::optional<ShortcutBinding> binding(const QKeyEvent& event);
    // The key's own text without modifiers; empty for keys that print nothing (modifiers,
    // function and navigation keys).
    static QString charactersIgnoringModifiers(const QKeyEvent& event);

private:
    // The stored form (compact JSON keyed "1" to "4") and its reading.
    static QByteArray encode(const ShortcutBindings& bindings);
    static ShortcutBindings decode(const QByteArray& stored);
};

}  // namespace tavrel
