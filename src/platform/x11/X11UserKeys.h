#pragma once

// Qt's headers come before Xlib's, whose macros (CursorShape and others) break them.
#include <QAbstractNativeEventFilter>

#include "platform/x11/X11Display.h"
#include "platform/x11/X11KeyboardDevices.h"
#include "platform/x11/X11KeyboardSlaves.h"
#include "platform/x11/X11TypingMarks.h"

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace tavrel::platform::x11 {

// The keys of each row of the modifier map (Shift, Lock, Control, Mod1 ... Mod5).
using ModifierRows = std::array<KeySet, 8>;

// A key that the user holds, on the keyboard device that holds it.
struct HeldKey {
    int device = 0;
    KeyCode key = 0;
    // The typing of this process from whose start on a release of the key counts: one that came
    // before that start was already seen by the typing, which found the key down after it.
    unsigned since = 0;
};

// The user's keys as the GUI's connection sees them, apart from this process's own typing: the
// one place that the hot keys and the chords ask. Everything runs on the GUI thread.
//
// The user's keys come from keyboards of their own and, from programs that type for them (remote
// desktops, input sharing, on-screen keyboards, scripts), through the XTest keyboard, the one
// this process types its chords on too. So its own typing is told apart by what it typed, never
// by the device: each typing is framed by marks in the event stream (TypingMarks), and of the raw
// events from an XTest keyboard between them, those that match a key it typed, one for one, are
// its own. Every other raw event is the user's. Raw events come for what a keyboard or a client
// does, never for the display's own auto-repeat, and whoever has grabbed the keyboard. Programs
// that type for the user pass on the auto-repeat of their side as further presses of a key that
// is still down, with no release in between: a press of a key that the user already holds on
// that keyboard is a repeat.
//
// A hot key takes the press of the user's that is waiting for its key; a press that finds none
// is auto-repeat or this process's typing.
//
// A chord lets go of the user's modifier keys on the core keyboard, so that it carries Control
// alone. Those the user still holds must count again afterwards, or their next key would arrive
// bare. Pressing them again on the XTest keyboard would leave them down there after the user let
// go on a keyboard of their own; so their modifiers are locked instead, as a lock key locks its
// own, and each is unlocked once the user has let go of every key that holds it. An unlock takes
// nothing from a key pressed anew.
class UserKeys : public QAbstractNativeEventFilter {
public:
    static UserKeys& get();

    // Follows the keyboards from now on. False where there is no X11 display with XInput 2, where
    // every hot-key press counts but those that come during this process's own typing.
    bool follow();

    // Whether the press of a hot key's key that came in now is the user's.
    bool takePress(std::uint8_t key);

    // Unlocks every modifier kept on for the user: nobody would once the process has ended.
    void letGo();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    friend class Typing;
    struct TypedKey {
        bool press;
        KeyCode key;
    };
    // A held key that keeps the modifiers of these rows locked.
    struct Locking {
        HeldKey key;
        unsigned rows;
    };

    void filterEvents();
    bool handleInput(const xcb_generic_event_t* event);
    bool ownTyping(xcb_input_device_id_t device, KeyCode key, bool press);
    void userPressed(xcb_input_device_id_t device, KeyCode key);
    void userReleased(xcb_input_device_id_t device, KeyCode key);
    void unlockFreed();
    void scheduleRefresh();
    void refresh();
    Display* lockDisplay();

    bool filtering_ = false;
    std::optional<std::uint8_t> opcode_;
    KeyboardSlaves slaves_;
    bool refreshPending_ = false;
    TypingMarks marks_;
    // The typed keys of each typing whose end mark has not come back yet, oldest first.
    std::deque<std::vector<TypedKey>> typings_;
    // Between a typing's start and end marks in the event stream.
    bool inTyping_ = false;
    unsigned typingsSent_ = 0;
    unsigned typingsStarted_ = 0;
    // The keys that the user holds on each keyboard, from their press to their release,
    // whatever this process typed there meanwhile.
    std::map<xcb_input_device_id_t, KeySet> down_;
    // Presses of the user's that no hot key has taken, until the key goes up.
    KeySet waiting_;
    std::vector<Locking> locking_;
    unsigned locked_ = 0;
    DisplayHandle lockDisplay_;
};

// One typing of this process, on a display connection of its own, from construction to
// destruction: the marks around it, and what it does with the user's modifiers.
class Typing {
public:
    // Marks the start and lets go of this process's own grab of the keyboard: a hot key's press
    // grabs it until the GUI thread has read the press (and a held key's auto-repeat grabs it
    // again), and keys typed meanwhile would come back here instead of reaching the window with
    // the focus. The round trip that gives the grab back makes sure the start is marked before
    // anything is typed.
    explicit Typing(Display* display);
    // Waits until the display has taken every typed key, then marks the end.
    ~Typing();
    // Lets go of this process's own grab of the keyboard again, with a round trip.
    void releaseOwnGrab();
    Typing(const Typing&) = delete;
    Typing& operator=(const Typing&) = delete;

    // The keys that the user holds now: those down on each keyboard, and those that a chord let
    // go of on an XTest keyboard and keeps on as locked modifiers until the user lets go.
    std::vector<HeldKey> heldByUser(const std::vector<KeyboardKeys>& keyboards) const;
    // Unlocks the modifiers kept on for the user: a chord carries Control alone.
    void unlockHeld();
    // Presses or lets go of the key through XTest.
    void key(KeyCode code, bool press);
    // Locks the modifiers of the rows whose keys the user holds, but for those the user has
    // locked themselves; each stays locked until every key of the user's that holds it is let
    // go. Nothing is locked where the user's releases cannot be told, or the lock would stay.
    void holdForUser(const std::vector<HeldKey>& held, const ModifierRows& rows);

private:
    Display* display_;
    UserKeys& keys_;
    std::vector<UserKeys::TypedKey>* typed_ = nullptr;
    unsigned number_ = 0;
};

}  // namespace tavrel::platform::x11
