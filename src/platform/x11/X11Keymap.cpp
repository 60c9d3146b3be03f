/*
 * Takes a snapshot of the server's keyboard and modifier mappings over XCB and answers lookups
 * between keycodes, keysyms and modifier bits from it. Keymap::read fetches both tables and
 * derives the bits for Super, Alt and Num Lock, with which x11ModifierMask turns a Carbon mask
 * into an X one. A snapshot does not follow later changes; MappingChanges recognises the events
 * that announce them, so that a caller knows when to read again.
 */
#include "platform/x11/X11Keymap.h"

#include "platform/MacKeyCodes.h"

#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace tavrel::platform::x11 {
namespace {

constexpr std::uint32_t superL = 0xffeb, superR = 0xffec;
constexpr std::uint32_t altL = 0xffe9, altR = 0xffea;
constexpr std::uint32_t numLock = 0xff7f;
// Rows 0 to 2 of the modifier map are Shift, Lock and Control; Mod1 to Mod5 follow.
constexpr int firstFreeModifier = 3;

// XCB allocates replies with malloc and leaves them to the caller, so they go back through free,
// not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

Keymap Keymap::read(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Both requests go out before either reply is awaited, which saves a round trip. The keycode
    // range includes both ends: 8 to 255 makes 248 keys.
    const auto keysCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                                     setup->max_keycode - setup->min_keycode + 1);
    const auto modifiersCookie = xcb_get_modifier_mapping(connection);
    const Reply<xcb_get_keyboard_mapping_reply_t> keys(xcb_get_keyboard_mapping_reply(connection, keysCookie, nullptr));
    const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifiersCookie, nullptr));
    Keymap keymap;
    // perKey_ stays 0 in this empty keymap, and the lookups test for that before they use the
    // table.
    if (!keys || keys->keysyms_per_keycode == 0) return keymap;
    keymap.minKeycode_ = setup->min_keycode;
    keymap.perKey_ = keys->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keys.get());
    keymap.keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(keys.get()));
    // findModifiers looks up keysyms in the members, so the table has to be filled before this
    // call. Without a modifier reply the keysyms remain usable and the bits stay 0.
    if (modifiers) keymap.modifiers_ = keymap.findModifiers(*modifiers);
    return keymap;
}

std::optional<xcb_keycode_t> Keymap::keycodeFor(std::uint32_t keysym) const {
    if (perKey_ == 0) return std::nullopt;
    const int keys = int(keysyms_.size()) / perKey_;
    // Columns form the outer loop, so a key that gives the keysym unshifted wins over a key with a
    // lower code that has it in a later column.
    for (int column = 0; column < perKey_; ++column)
        for (int key = 0; key < keys; ++key)
            if (keysyms_[key * perKey_ + column] == keysym) return xcb_keycode_t(minKeycode_ + key);
    return std::nullopt;
}

std::vector<std::uint32_t> Keymap::keysymsOf(xcb_keycode_t keycode) const {
    // The table holds one row of perKey_ keysyms for each keycode. With a first keycode of 8 and 7
    // columns, keycode 38 starts at (38 - 8) * 7 = 210.
    const int first = (keycode - minKeycode_) * perKey_;
    if (perKey_ == 0 || keycode < minKeycode_ || first + perKey_ > int(keysyms_.size())) return {};
    std::vector<std::uint32_t> result;
    // Empty columns are skipped, so a position in the result is not a column number.
    for (int column = 0; column < perKey_; ++column)
        if (const auto keysym = keysyms_[first + column]) result.push_back(keysym);
    return result;
}

bool Keymap::keyHas(xcb_keycode_t keycode, std::uint32_t keysym) const {
    for (const auto sym : keysymsOf(keycode))
        if (sym == keysym) return true;
    return false;
}

// The first of Mod1 to Mod5 that holds a key of each kind, as Qt and other toolkits read it.
ModifierBits Keymap::findModifiers(const xcb_get_modifier_mapping_reply_t& map) const {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(&map);
    const int perModifier = map.keycodes_per_modifier;
    ModifierBits bits;
    // Each kind is claimed separately, so two kinds get the same bit when their keys share a row.
    const auto claim = [&](std::uint16_t& bit, std::uint16_t modifier, xcb_keycode_t keycode,
                           std::initializer_list<std::uint32_t> keysyms) {
        if (bit) return;
        for (const auto keysym : keysyms)
            if (keyHas(keycode, keysym)) bit = modifier;
    };
    for (int row = firstFreeModifier; row < 8; ++row) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = codes[row * perModifier + i];
            // Rows have equal length, and 0 fills the unused places.
            if (keycode == 0) continue;
            // The row number is the bit's position in an X modifier mask: row 3, Mod1, gives 8 and
            // row 6, Mod4, gives 64.
            const auto modifier = std::uint16_t(1u << row);
            claim(bits.super, modifier, keycode, {superL, superR});
            claim(bits.alt, modifier, keycode, {altL, altR});
            claim(bits.numLock, modifier, keycode, {numLock});
        }
    }
    return bits;
}

MappingChanges::MappingChanges(xcb_connection_t* connection) {
    // The array's size counts the terminating zero, which the request's length leaves out: 9 for
    // this name.
    static const char name[] = "XKEYBOARD";
    const Reply<xcb_query_extension_reply_t> xkb(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr));
    // The server assigns extension event numbers at run time. Without XKB this stays empty, and
    // announces() goes by MappingNotify alone.
    if (xkb && xkb->present) xkbFirstEvent_ = xkb->first_event;
}

bool MappingChanges::announces(const xcb_generic_event_t* event) const {
    // The top bit only marks an event sent by a client through SendEvent, so it is masked off
    // before comparing.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
        return reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request != XCB_MAPPING_POINTER;
    // Every XKB event has the same type; its own kind follows in the second byte.
    constexpr std::uint8_t newKeyboardNotify = 0, mapNotify = 1;
    return xkbFirstEvent_ && type == *xkbFirstEvent_ && (event->pad0 == newKeyboardNotify || event->pad0 == mapNotify);
}

// Control and Shift have fixed bits, while Super and Alt may be missing. With Super on Mod4,
// command and shift give 64 | 1 = 65. A missing modifier gives no mask at all, since leaving it
// out would describe a different key combination; 0 is a valid result for no modifiers.
std::optional<std::uint16_t> x11ModifierMask(std::uint32_t carbonModifiers, const ModifierBits& bits) {
    std::uint16_t mask = 0;
    if (carbonModifiers & carbonCommandKey) {
        if (!bits.super) return std::nullopt;
        mask |= bits.super;
    }
    if (carbonModifiers & carbonOptionKey) {
        if (!bits.alt) return std::nullopt;
        mask |= bits.alt;
    }
    if (carbonModifiers & carbonControlKey) mask |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & carbonShiftKey) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

}  // namespace tavrel::platform::x11
