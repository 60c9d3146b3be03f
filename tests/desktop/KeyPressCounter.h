#pragma once

#include "support/WaitFor.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <xcb/xcb.h>

// Counts every press of the key that reaches this process, auto-repeat included, from its
// construction to its end. Installed after the hot keys' own filter, it sees each press before
// that filter does.
class KeyPressCounter : public QAbstractNativeEventFilter {
public:
    explicit KeyPressCounter(unsigned keycode) : keycode_(keycode) { qApp->installNativeEventFilter(this); }
    ~KeyPressCounter() override { qApp->removeNativeEventFilter(this); }
    KeyPressCounter(const KeyPressCounter&) = delete;
    KeyPressCounter& operator=(const KeyPressCounter&) = delete;

    int presses() const { return presses_; }
    // Runs the event loop until this process has read that many presses in all.
    bool waitForPresses(int presses) const {
        return tavrel::test::waitFor([&] { return presses_ >= presses; });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == keycode_)
            ++presses_;
        return false;
    }

private:
    unsigned keycode_;
    int presses_ = 0;
};
