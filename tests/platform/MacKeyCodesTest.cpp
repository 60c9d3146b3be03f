#include "platform/MacKeyCodes.h"

#include <gtest/gtest.h>

using namespace tavrel::platform;

namespace {

TEST(MacKeyCodes, KnownKeysMapToTheirKeysymsAndBack) {
    const std::pair<std::uint32_t, std::uint32_t> known[] = {
        {0, 'a'}, {8, 'c'}, {9, 'v'}, {12, 'q'}, {23, '5'}, {40, 'k'}, {49, ' '}, {36, 0xff0d},
        {53, 0xff1b}, {122, 0xffbe}, {126, 0xff52},
    };
    for (const auto& [mac, keysym] : known) {
        EXPECT_EQ(keysymForMacKeyCode(mac), keysym) << mac;
        EXPECT_EQ(macKeyCodeForKeysym(keysym), mac) << keysym;
    }
    EXPECT_EQ(macKeyCodeForKeysym('Q'), 12u) << "upper-case letters are their key";
    for (std::uint32_t mac = 0; mac < 256; ++mac) {
        if (const auto keysym = keysymForMacKeyCode(mac)) {
            EXPECT_EQ(macKeyCodeForKeysym(*keysym), mac);
        }
    }
}

TEST(MacKeyCodes, KeysOffTheTableHaveNoMapping) {
    EXPECT_FALSE(keysymForMacKeyCode(10));      // the ISO section key
    EXPECT_FALSE(keysymForMacKeyCode(0xffffffffu));
    EXPECT_FALSE(macKeyCodeForKeysym(0x6c1));   // a Cyrillic letter
    EXPECT_FALSE(macKeyCodeForKeysym(0));
}

}  // namespace
