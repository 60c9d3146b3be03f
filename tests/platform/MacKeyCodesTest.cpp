/*
 * Checks the lookups between Mac key codes and X11 keysyms against each other, first with a table
 * of known pairs tried in both directions, then with a sweep over the codes 0 to 255. Input
 * without a partner must give an empty result.
 */
#include "platform/MacKeyCodes.h"

#include <gtest/gtest.h>

using namespace tavrel::platform;

namespace {

TEST(MacKeyCodes, KnownKeysMapToTheirKeysymsAndBack) {
    const std::pair<std::uint32_t, std::uint32_t> known[] = {
        {0, 'a'}, {8, 'c'}, {9, 'v'}, {12, 'q'}, {23, '5'}, {40, 'k'}, {49, ' '}, {36, 0xff0d},
        {53, 0xff1b}, {122, 0xffbe}, {126, 0xff52},
        // The ISO section key, the keypad's digits, operators, Enter, Clear and equals.
        {10, '<'}, {82, 0xffb0}, {87, 0xffb5}, {89, 0xffb7}, {91, 0xffb8}, {92, 0xffb9},
        {65, 0xffae}, {67, 0xffaa}, {69, 0xffab}, {71, 0xff0b}, {75, 0xffaf}, {76, 0xff8d},
        {78, 0xffad}, {81, 0xffbd},
    };
    for (const auto& [mac, keysym] : known) {
        EXPECT_EQ(keysymForMacKeyCode(mac), keysym) << mac;
        EXPECT_EQ(macKeyCodeForKeysym(keysym), mac) << keysym;
    }
    EXPECT_EQ(macKeyCodeForKeysym('Q'), 12u) << "upper-case letters are their key";
    // Two codes sharing one keysym would fail here, since the reverse lookup returns a single
    // code. That is why keypad 5 (code 87) has 0xffb5 while '5' belongs to code 23.
    for (std::uint32_t mac = 0; mac < 256; ++mac) {
        if (const auto keysym = keysymForMacKeyCode(mac)) {
            EXPECT_EQ(macKeyCodeForKeysym(*keysym), mac);
        }
    }
}

TEST(MacKeyCodes, KeysOffTheTableHaveNoMapping) {
    EXPECT_FALSE(keysymForMacKeyCode(52));      // no key on a Mac keyboard
    EXPECT_FALSE(keysymForMacKeyCode(102));     // a JIS key
    EXPECT_FALSE(keysymForMacKeyCode(0xffffffffu));
    EXPECT_FALSE(macKeyCodeForKeysym(0x6c1));   // a Cyrillic letter
    EXPECT_FALSE(macKeyCodeForKeysym(0));
}

}  // namespace
