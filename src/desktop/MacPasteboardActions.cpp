/*
 * Types the copy or paste chord through the platform layer and turns each way it can fail into a
 * LumoError with a Chinese text. Both operations go through postCommandKey; postsChord tests
 * against the same two key codes, which lets callers refuse these chords as hot keys.
 */
#include "desktop/MacPasteboardActions.h"

#include "link/LumoError.h"
#include "platform/KeyCommands.h"

namespace tavrel {
namespace {

constexpr unsigned short keyC = 8;
constexpr unsigned short keyV = 9;

}  // namespace

void MacPasteboardActions::copyFromFocusedApp() { postCommandKey(keyC); }

void MacPasteboardActions::pasteIntoFocusedApp() { postCommandKey(keyV); }

QString MacPasteboardActions::notTrustedMessage() {
    return QStringLiteral("请在系统设置中允许 Tavrel 控制电脑，才能自动执行系统粘贴");
}

void MacPasteboardActions::requestAccessibilityPermission() {}

bool MacPasteboardActions::postsChord(std::uint32_t keyCode, std::uint32_t modifiers) {
    // The masks must be equal, so the same key with one more modifier gives false.
    return modifiers == platform::controlChordModifiers && (keyCode == keyC || keyCode == keyV);
}

void MacPasteboardActions::postCommandKey(unsigned short keyCode) {
    const auto notTrusted = [] {
        requestAccessibilityPermission();
        return LumoError::message(notTrustedMessage());
    };
    if (!platform::keyCommandsTrusted()) throw notTrusted();
    // Posting can still report missing trust after the check above, and that gives the same error.
    switch (platform::postControlChord(keyCode)) {
    case platform::KeyChordResult::posted: return;
    case platform::KeyChordResult::notTrusted: throw notTrusted();
    case platform::KeyChordResult::keyboardTaken:
        throw LumoError::message(QStringLiteral("键盘正被其他程序占用，无法发送 Mac 快捷键"));
    case platform::KeyChordResult::failed: break;
    }
    throw LumoError::message(QStringLiteral("无法发送 Mac 快捷键"));
}

}  // namespace tavrel
