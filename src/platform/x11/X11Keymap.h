#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrel::platform::x11 {

// The modifier bits that the keyboard's modifier map gives Super, Alt and Num Lock; 0 for one
// that no modifier holds.
struct ModifierBits {
    std::uint16_t super = 0;
    std::uint16_t alt = 0;
    std::uint16_t numLock = 0;
    friend bool operator==(const ModifierBits&, const ModifierBits&) = default;
};

// The server's keyboard mapping and modifier map as they were at one moment.
class Keymap {
public:
    // Without keys and modifiers when the server does not answer.
    static Keymap read(xcb_connection_t* connection);

    // The key that produces the keysym, first column first, as the core protocol orders them.
    std::optional<xcb_keycode_t> keycodeFor(std::uint32_t keysym) const;
    // The key's keysyms in column order, without the empty columns.
    std::vector<std::uint32_t> keysymsOf(xcb_keycode_t keycode) const;
    const ModifierBits& modifiers() const { return modifiers_; }

private:
    bool keyHas(xcb_keycode_t keycode, std::uint32_t keysym) const;
    ModifierBits findModifiers(const xcb_get_modifier_mapping_reply_t& map) const;

    int minKeycode_ = 0;
    int perKey_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
    ModifierBits modifiers_;
};

// Tells the events by which the server announces a new keyboard mapping or modifier map: the
// core MappingNotify, and the new-keyboard and map notifications of XKB, which take its place
// for clients that use XKB (Qt's connection does).
class MappingChanges {
public:
    explicit MappingChanges(xcb_connection_t* connection);
    bool announces(const xcb_generic_event_t* event) const;

private:
    std::optional<std::uint8_t> xkbFirstEvent_;
};

// Carbon modifier mask -> X modifier mask: command Super, control Control, option Alt, shift
// Shift, with Super and Alt wherever the modifier map puts them. None when the map has no
// modifier for a key that the mask asks for.
std::optional<std::uint16_t> x11ModifierMask(std::uint32_t carbonModifiers, const ModifierBits& bits);

}  // namespace tavrel::platform::x11
