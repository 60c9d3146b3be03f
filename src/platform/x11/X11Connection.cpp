#include "platform/x11/X11Connection.h"

#include "platform/MacKeyCodes.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace tavrel::platform::x11 {
namespace {

constexpr std::uint32_t numLockKeysym = 0xff7f;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

Reply<xcb_get_keyboard_mapping_reply_t> keyboardMapping(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto cookie = xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                                 setup->max_keycode - setup->min_keycode + 1);
    return Reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping_reply(connection, cookie, nullptr));
}

}  // namespace

xcb_connection_t* guiConnection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* connection, std::uint32_t keysym) {
    const auto mapping = keyboardMapping(connection);
    if (!mapping) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    const int keys = xcb_get_keyboard_mapping_keysyms_length(mapping.get()) / (perKey ? perKey : 1);
    const int minKeycode = xcb_get_setup(connection)->min_keycode;
    for (int column = 0; column < perKey; ++column)
        for (int key = 0; key < keys; ++key)
            if (syms[key * perKey + column] == keysym) return xcb_keycode_t(minKeycode + key);
    return std::nullopt;
}

std::vector<std::uint32_t> keysymsForKeycode(xcb_connection_t* connection, xcb_keycode_t keycode) {
    const auto mapping = keyboardMapping(connection);
    const int minKeycode = xcb_get_setup(connection)->min_keycode;
    const int perKey = mapping ? mapping->keysyms_per_keycode : 0;
    if (perKey == 0 || keycode < minKeycode) return {};
    const int first = (keycode - minKeycode) * perKey;
    if (first + perKey > xcb_get_keyboard_mapping_keysyms_length(mapping.get())) return {};
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get()) + first;
    std::vector<std::uint32_t> result;
    for (int column = 0; column < perKey; ++column)
        if (syms[column] != 0) result.push_back(syms[column]);
    return result;
}

std::uint16_t numLockMask(xcb_connection_t* connection) {
    const auto numLock = keycodeForKeysym(connection, numLockKeysym);
    if (!numLock) return 0;
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(
        connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!modifiers) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (codes[modifier * perModifier + i] == *numLock) return std::uint16_t(1u << modifier);
    return 0;
}

std::uint16_t x11ModifierMask(std::uint32_t carbonModifiers) {
    std::uint16_t mask = 0;
    if (carbonModifiers & carbonCommandKey) mask |= XCB_MOD_MASK_4;
    if (carbonModifiers & carbonControlKey) mask |= XCB_MOD_MASK_CONTROL;
    if (carbonModifiers & carbonOptionKey) mask |= XCB_MOD_MASK_1;
    if (carbonModifiers & carbonShiftKey) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

}  // namespace tavrel::platform::x11
