#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where the user's keys come from. A person's keyboard is a device of its own (on Xvfb the
// "Xvfb keyboard"). Remote desktop servers, input sharing, on-screen keyboards and scripts send
// theirs through XTest, on the server's XTest keyboard, the one that the program under test
// types on too. The server keeps each device's keys apart, so either source alone hides faults.
enum class KeySource { ownKeyboard, xtest };

inline const char* nameOf(KeySource source) { return source == KeySource::xtest ? "XTest" : "OwnKeyboard"; }

// The user at the test's X server, on a second client: keys are pressed from the given source.
// The pointer moves and clicks through XTEST. The client can also take key combinations or the
// whole keyboard for itself, as another program on the desktop would.
class UserKeyboard {
public:
    static constexpr std::uint32_t superL = 0xffeb;
    static constexpr std::uint32_t superR = 0xffec;
    static constexpr std::uint32_t altR = 0xffea;
    static constexpr std::uint32_t controlL = 0xffe3;
    static constexpr std::uint32_t shiftL = 0xffe1;
    static constexpr std::uint32_t altL = 0xffe9;
    static constexpr std::uint32_t numLock = 0xff7f;
    static constexpr std::uint32_t capsLock = 0xffe5;
    static constexpr std::uint32_t keypad5 = 0xffb5;
    static constexpr unsigned controlMask = 1u << 2;
    static constexpr unsigned superMask = 1u << 6;

    explicit UserKeyboard(KeySource source = KeySource::ownKeyboard);
    ~UserKeyboard();
    UserKeyboard(const UserKeyboard&) = delete;
    UserKeyboard& operator=(const UserKeyboard&) = delete;

    // Whether the display and the user's keyboard device are there.
    bool isOpen() const { return display_ != nullptr && device_ != nullptr; }

    void press(std::uint32_t keysym);
    void release(std::uint32_t keysym);
    // The same by key code, for keys whose keysyms changed after this client read them.
    void pressCode(unsigned keycode);
    void releaseCode(unsigned keycode);
    // Holds the modifiers, taps the key, lets the modifiers go.
    void chord(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key);

    // Moves the pointer to the screen position (and clicks the left button there).
    void moveTo(int x, int y);
    void click(int x, int y);
    // Holds the left button down where the pointer is, and lets it go; held at the end, it is
    // let go when this object goes.
    void pressButton();
    void releaseButton();
    // Turns the wheel where the pointer is: notches down the page when positive, up when
    // negative.
    void turnWheel(int notches);
    // Whether the server reports every button up. A window manager that grabs the buttons of
    // the windows it manages (to focus on click) freezes the pointer at each press until it
    // lets the press through to the window, so a fake release stays held in the server until
    // then, while keys go on to the window with the focus.
    bool buttonsUp();

    // Grabs the combination on the root window for this client; false when refused.
    bool grab(std::uint32_t keysym, unsigned modifiers);
    bool grabCode(unsigned keycode, unsigned modifiers);
    void ungrabCode(unsigned keycode, unsigned modifiers);
    // Whether this client can take the combination, which it then lets go again: it can only
    // when no other client holds any of it.
    bool canGrab(std::uint32_t keysym, unsigned modifiers);

    // Takes the whole keyboard for this client, as a menu or a screen locker does; false when
    // another client has it.
    bool grabKeyboard();
    void ungrabKeyboard();

    // Whether the lock key (numLock or capsLock) is on, and switching it.
    bool lockOn(std::uint32_t lockKey);
    void setLock(std::uint32_t lockKey, bool on);

    // The display's auto-repeat: delay before the first repeat and time between repeats, in ms.
    // Restored when this object goes.
    void setAutoRepeat(unsigned delay, unsigned interval);

    // The display's key code of the keysym.
    unsigned keycode(std::uint32_t keysym);

    // The key codes down on the XTest keyboard (what `xinput query-state "Virtual core XTEST
    // keyboard"` shows) and on the user's keyboard, and the modifiers in force on the core
    // keyboard, held, latched or locked, but for the lock keys' own (Caps Lock, Num Lock).
    std::vector<unsigned> keysDownOnXTestKeyboard();
    std::vector<unsigned> keysDownOnUserKeyboard();
    unsigned heldCoreModifiers();
    // Whether nothing is held on either keyboard and no key holds a modifier of the core one,
    // as once the user has let go of everything.
    bool nothingHeld();
    // What is held, for a failure message.
    std::string heldKeys();

    // Changes to the devices behind the core keyboard. A master keyboard added (with its pointer
    // and their XTest devices) and removed again; the user's keyboard floated off the core
    // keyboard, whose keys then no longer count there, and attached again. Attached again and
    // the master removed when this object goes.
    bool addMaster();
    void removeMaster();
    bool floatKeyboard();
    void attachKeyboard();

    // Changes to the display's keyboard, undone when this object goes. Moves every key that
    // carries the keysym into the modifier row (3 to 7 for Mod1 to Mod5); false while the
    // server refuses because a key concerned is down.
    bool moveModifier(std::uint32_t keysym, int row);
    // Gives the key these keysyms (plain, shifted).
    void setKeysyms(unsigned keycode, std::vector<std::uint32_t> keysyms);
    // A key code that carries no keysym.
    unsigned spareKeycode();
private:
    void sendKey(unsigned keycode, bool down);

    KeySource source_;
    void* display_ = nullptr;
    void* device_ = nullptr;
    void* xtestDevice_ = nullptr;
    std::vector<unsigned> held_;
    bool buttonHeld_ = false;
    void* savedModifiers_ = nullptr;
    std::vector<std::pair<unsigned, std::vector<unsigned long>>> savedKeys_;
    std::optional<std::pair<unsigned, unsigned>> savedRepeat_;
    int addedMaster_ = 0;
    int floatedFrom_ = 0;
};
