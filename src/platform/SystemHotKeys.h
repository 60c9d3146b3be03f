#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrel::platform {

// The identity under which a hot key is registered: a four-character signature and an id.
struct HotKeyId {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    friend bool operator==(const HotKeyId&, const HotKeyId&) = default;
};

// Four ASCII characters packed into 32 bits, the first in the most significant byte.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// System-wide hot keys of the process: key combinations taken for the whole display, so that
// their presses reach this program whichever window has the keyboard. Keys are given as Mac
// key codes with a Carbon modifier mask (see MacKeyCodes.h). Everything runs on the GUI thread.
class SystemHotKeys {
public:
    using Reference = std::uint64_t;
    // Called for each press; returns true when it took the press (older handlers then do not
    // see it).
    using Handler = bool (*)(HotKeyId id, void* userData);

    static Reference installHandler(Handler handler, void* userData);
    static void removeHandler(Reference handler);

    // None when the display refuses the combination (another client holds it), when this
    // process holds it already, when the key is not on the keyboard or a modifier it asks for
    // is on no modifier key, or when there is no X11 display. When the keyboard mapping
    // changes, every registration is taken again where the new mapping puts it.
    static std::optional<Reference> registerHotKey(std::uint32_t macKeyCode,
                                                   std::uint32_t carbonModifiers, HotKeyId id);
    static void unregisterHotKey(Reference hotKey);

    struct Registration {
        Reference reference;
        std::uint32_t macKeyCode;
        std::uint32_t carbonModifiers;
        HotKeyId id;
    };
    // The registrations that hold now, oldest first: one that the current keyboard mapping
    // cannot place is left out until a mapping places it again.
    static std::vector<Registration> registrations();

    // Hands a press to the handlers, newest first, until one takes it. The display's key
    // events arrive here.
    static void deliver(HotKeyId id);
};

}  // namespace tavrel::platform
