/*
 * Maps numbers back to actions and gives each action its Chinese title and explanation. Nothing
 * here keeps state.
 */
#include "desktop/GlobalShortcutAction.h"

namespace tavrel {

std::optional<GlobalShortcutAction> globalShortcutActionFromRawValue(std::uint32_t raw) {
    // Searching the list instead of casting keeps unknown numbers out: 3 gives pushClipboard,
    // while 0 or 5 matches nothing and ends in no action.
    for (const auto action : allGlobalShortcutActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

QString title(GlobalShortcutAction action) {
    switch (action) {
    case GlobalShortcutAction::remotePaste: return QStringLiteral("远程粘贴手机剪贴板");
    case GlobalShortcutAction::capturePaste: return QStringLiteral("远程截图并在 Mac 粘贴");
    case GlobalShortcutAction::pushClipboard: return QStringLiteral("复制选中内容并推送到手机");
    case GlobalShortcutAction::pushCurrentClipboard: return QStringLiteral("推送 Mac 剪贴板到手机");
    }
    // Reached only by a value outside the four enumerators, such as one made by a cast; the text
    // is then null.
    return {};
}

QString subtitle(GlobalShortcutAction action) {
    switch (action) {
    case GlobalShortcutAction::remotePaste:
        return QStringLiteral("从手机读取剪贴板并自动执行 ⌘V 粘贴");
    case GlobalShortcutAction::capturePaste:
        return QStringLiteral("从手机请求全屏截图并自动执行 ⌘V 粘贴");
    case GlobalShortcutAction::pushClipboard:
        return QStringLiteral("复制 Mac 当前选中内容并推送到手机剪贴板");
    case GlobalShortcutAction::pushCurrentClipboard:
        return QStringLiteral("直接将 Mac 剪贴板内容（文字或图片）推送到手机剪贴板");
    }
    return {};
}

}  // namespace tavrel
