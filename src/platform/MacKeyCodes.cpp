#include "platform/MacKeyCodes.h"

#include <array>
#include <utility>

namespace tavrel::platform {
namespace {

// Mac virtual key code -> X keysym. The ISO section key (10) is the one that HID calls the
// non-US backslash: on a PC keyboard the key between left Shift and Z, which prints "<".
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 87> table{{
    {0, 'a'},     {1, 's'},     {2, 'd'},     {3, 'f'},     {4, 'h'},     {5, 'g'},
    {6, 'z'},     {7, 'x'},     {8, 'c'},     {9, 'v'},     {10, '<'},    {11, 'b'},
    {12, 'q'},    {13, 'w'},    {14, 'e'},    {15, 'r'},    {16, 'y'},    {17, 't'},
    {18, '1'},    {19, '2'},    {20, '3'},    {21, '4'},    {22, '6'},    {23, '5'},
    {24, '='},    {25, '9'},    {26, '7'},    {27, '-'},    {28, '8'},    {29, '0'},
    {30, ']'},    {31, 'o'},    {32, 'u'},    {33, '['},    {34, 'i'},    {35, 'p'},
    {36, 0xff0d}, {37, 'l'},    {38, 'j'},    {39, '\''},   {40, 'k'},    {41, ';'},
    {42, '\\'},   {43, ','},    {44, '/'},    {45, 'n'},    {46, 'm'},    {47, '.'},
    {48, 0xff09}, {49, ' '},    {50, '`'},    {51, 0xff08}, {53, 0xff1b},
    // The keypad: decimal, multiply, add, Clear, divide, Enter, subtract, equals, 0 to 9.
    {65, 0xffae}, {67, 0xffaa}, {69, 0xffab}, {71, 0xff0b}, {75, 0xffaf}, {76, 0xff8d},
    {78, 0xffad}, {81, 0xffbd}, {82, 0xffb0}, {83, 0xffb1}, {84, 0xffb2}, {85, 0xffb3},
    {86, 0xffb4}, {87, 0xffb5}, {88, 0xffb6}, {89, 0xffb7}, {91, 0xffb8}, {92, 0xffb9},
    {96, 0xffc2}, {97, 0xffc3}, {98, 0xffc4}, {99, 0xffc0}, {100, 0xffc5}, {101, 0xffc6},
    {103, 0xffc8}, {109, 0xffc7}, {111, 0xffc9}, {118, 0xffc1}, {120, 0xffbf}, {122, 0xffbe},
    {123, 0xff51}, {124, 0xff53}, {125, 0xff54}, {126, 0xff52},
}};

}  // namespace

std::optional<std::uint32_t> keysymForMacKeyCode(std::uint32_t macKeyCode) {
    for (const auto& [mac, keysym] : table)
        if (mac == macKeyCode) return keysym;
    return std::nullopt;
}

std::optional<std::uint32_t> macKeyCodeForKeysym(std::uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    for (const auto& [mac, sym] : table)
        if (sym == keysym) return mac;
    return std::nullopt;
}

}  // namespace tavrel::platform
