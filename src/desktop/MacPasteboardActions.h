#pragma once

#include <QString>

#include <cstdint>

namespace tavrel {

// Makes the window that has the keyboard act as if the user had typed this platform's copy or
// paste chord (Control + C, Control + V). Keeps no state between calls; the modifiers that a
// chord gives back to the user are the platform layer's (see platform/KeyCommands.h).
class MacPasteboardActions {
public:
    MacPasteboardActions() = delete;

    // Both throw LumoError when the display cannot take synthesized keys (no X11 display or no
    // XTEST extension), when another program holds the whole keyboard, or when the keys cannot
    // be made. They return once the keys are posted, without waiting for the window to act on
    // them.
    static void copyFromFocusedApp();
    static void pasteIntoFocusedApp();

    // The text of the error that says the display cannot take synthesized keys.
    static QString notTrustedMessage();

    // The permission needs no prompt on this platform; returns at once.
    static void requestAccessibilityPermission();

    // Whether the combination (a Mac key code and a Carbon mask) is one of the two chords that
    // these operations type.
    static bool postsChord(std::uint32_t keyCode, std::uint32_t modifiers);

private:
    static void postCommandKey(unsigned short keyCode);
};

}  // namespace tavrel
