// Qt's headers come before Xlib's, whose macros (CursorShape and others) break them.
#include <QCoreApplication>
#include <QMetaObject>

#include "platform/x11/X11UserKeys.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11ErrorTrap.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace tavrel::platform::x11 {

UserKeys& UserKeys::get() {
    static UserKeys instance;
    return instance;
}

void UserKeys::filterEvents() {
    if (filtering_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    filtering_ = true;
}

bool UserKeys::follow() {
    if (opcode_) return true;
    xcb_connection_t* c = guiConnection();
    if (!c || !QCoreApplication::instance()) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present || !slaves_.refresh(c)) return false;
    opcode_ = extension->major_opcode;
    filterEvents();
    return true;
}

bool UserKeys::takePress(std::uint8_t key) {
    if (!opcode_) return !inTyping_;
    const bool waiting = waiting_.test(key);
    waiting_.reset(key);
    return waiting;
}

void UserKeys::letGo() {
    if (locked_ == 0) return;
    if (Display* display = lockDisplay()) {
        ErrorTrap trap(display);
        XkbLockModifiers(display, XkbUseCoreKbd, locked_, 0);
    }
    locked_ = 0;
    locking_.clear();
}

bool UserKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (marks_.markOf(event)) {
    case TypingMarks::Mark::start:
        ++typingsStarted_;
        inTyping_ = true;
        return true;
    case TypingMarks::Mark::end:
        // Keys it typed that the display dropped (a modifier pressed there already) never came.
        if (!typings_.empty()) typings_.pop_front();
        inTyping_ = false;
        return true;
    case TypingMarks::Mark::none:
        return handleInput(event);
    }
    return false;
}

bool UserKeys::handleInput(const xcb_generic_event_t* event) {
    if (!opcode_ || (event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != *opcode_) return false;
    if (generic->event_type == XCB_INPUT_HIERARCHY) {
        scheduleRefresh();
        return false;
    }
    const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
    if (!press && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE) return false;
    // Presses and releases share one layout.
    const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
    if (raw->detail > 255 || !slaves_.attached(raw->deviceid)) return true;
    const auto key = KeyCode(raw->detail);
    if (ownTyping(raw->deviceid, key, press)) return true;
    if (press)
        userPressed(raw->deviceid, key);
    else
        userReleased(raw->deviceid, key);
    return true;
}

// A key that the user sends through XTest while this process types the same one may be taken for
// the typing's, and the typing's then for the user's: they count the same.
bool UserKeys::ownTyping(xcb_input_device_id_t device, KeyCode key, bool press) {
    if (!inTyping_ || typings_.empty() || !slaves_.isXTest(device)) return false;
    auto& typed = typings_.front();
    const auto it = std::find_if(typed.begin(), typed.end(), [&](const TypedKey& t) { return t.press == press && t.key == key; });
    if (it == typed.end()) return false;
    typed.erase(it);
    return true;
}

// Programs that type for the user send their auto-repeat of a held key as further presses of it
// with no release in between: a press of a key that the user holds on that keyboard is a repeat.
void UserKeys::userPressed(xcb_input_device_id_t device, KeyCode key) {
    KeySet& down = down_[device];
    if (down.test(key)) return;
    down.set(key);
    waiting_.set(key);
}

void UserKeys::userReleased(xcb_input_device_id_t device, KeyCode key) {
    down_[device].reset(key);
    waiting_.reset(key);
    const auto released = std::erase_if(locking_, [&](const Locking& l) {
        return l.key.device == device && l.key.key == key && typingsStarted_ >= l.key.since;
    });
    if (released > 0) unlockFreed();
}

void UserKeys::unlockFreed() {
    unsigned held = 0;
    for (const auto& l : locking_) held |= l.rows;
    const unsigned freed = locked_ & ~held;
    if (freed == 0) return;
    locked_ &= ~freed;
    if (Display* display = lockDisplay()) {
        ErrorTrap trap(display);
        XkbLockModifiers(display, XkbUseCoreKbd, freed, 0);
    }
}

// One change of the devices comes as several events: the devices are read once, after the last.
void UserKeys::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { refresh(); }, Qt::QueuedConnection);
}

// A keyboard that went, or moved to another master, holds nothing of the core keyboard's any more.
void UserKeys::refresh() {
    refreshPending_ = false;
    if (xcb_connection_t* c = guiConnection()) slaves_.refresh(c);
    std::erase_if(locking_, [&](const Locking& l) { return !slaves_.attached(xcb_input_device_id_t(l.key.device)); });
    unlockFreed();
}

Display* UserKeys::lockDisplay() {
    if (!lockDisplay_) lockDisplay_ = openGuiDisplay();
    return lockDisplay_.get();
}

Typing::Typing(Display* display) : display_(display), keys_(UserKeys::get()) {
    xcb_connection_t* c = guiConnection();
    if (!c) return;
    keys_.filterEvents();
    if (keys_.marks_.send(c, TypingMarks::Mark::start)) {
        keys_.typings_.emplace_back();
        typed_ = &keys_.typings_.back();
        number_ = ++keys_.typingsSent_;
    }
    releaseOwnGrab();
}

void Typing::releaseOwnGrab() {
    xcb_connection_t* c = guiConnection();
    if (!c) return;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    waitForServer(c);
}

Typing::~Typing() {
    XSync(display_, False);
    if (typed_) keys_.marks_.send(guiConnection(), TypingMarks::Mark::end);
}

std::vector<HeldKey> Typing::heldByUser(const std::vector<KeyboardKeys>& keyboards) const {
    std::vector<HeldKey> held;
    for (const auto& keyboard : keyboards)
        for (std::size_t code = 0; code < keyboard.down.size(); ++code)
            if (keyboard.down.test(code)) held.push_back({keyboard.device, KeyCode(code), number_});
    // A key that an earlier chord let go of on an XTest keyboard is no longer down there, but the
    // program that pressed it holds it until it sends its release. One that a keyboard of the
    // user's no longer shows is up: its release is on its way.
    for (const auto& locking : keys_.locking_) {
        const auto keyboard = std::find_if(keyboards.begin(), keyboards.end(),
                                           [&](const KeyboardKeys& k) { return k.device == locking.key.device; });
        if (keyboard != keyboards.end() && keyboard->xtest && !keyboard->down.test(locking.key.key))
            held.push_back(locking.key);
    }
    return held;
}

void Typing::unlockHeld() {
    if (keys_.locked_) XkbLockModifiers(display_, XkbUseCoreKbd, keys_.locked_, 0);
    keys_.locked_ = 0;
}

void Typing::key(KeyCode code, bool press) {
    XTestFakeKeyEvent(display_, code, press, CurrentTime);
    if (typed_) typed_->push_back({press, code});
}

void Typing::holdForUser(const std::vector<HeldKey>& held, const ModifierRows& rows) {
    keys_.locking_.clear();
    if (!keys_.opcode_ || !typed_) return;
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    unsigned lock = 0;
    for (const auto& key : held) {
        unsigned keyRows = 0;
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows[row].test(key.key) && !(state.locked_mods & (1u << row))) keyRows |= 1u << row;
        if (keyRows == 0) continue;
        keys_.locking_.push_back({key, keyRows});
        lock |= keyRows;
    }
    if (lock) XkbLockModifiers(display_, XkbUseCoreKbd, lock, lock);
    keys_.locked_ = lock;
}

}  // namespace tavrel::platform::x11
