/*
 * Gives the fixed strings of each tab by plain switches, and turns a raw value back into its tab
 * by searching the same strings, so the two directions cannot disagree.
 */
#include "app/NavigationTab.h"

namespace tavrel {

QString rawValue(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::hdc: return QStringLiteral("hdc");
    case NavigationTab::companion: return QStringLiteral("companion");
    case NavigationTab::shortcuts: return QStringLiteral("shortcuts");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer;
    // the result is then a null string.
    return {};
}

QString title(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::hdc: return QStringLiteral("HDC 调试模式");
    case NavigationTab::companion: return QStringLiteral("无线配套 App");
    case NavigationTab::shortcuts: return QStringLiteral("快捷键与说明");
    }
    return {};
}

QString icon(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::hdc: return QStringLiteral("cable.connector.horizontal");
    case NavigationTab::companion: return QStringLiteral("iphone.and.arrow.forward");
    case NavigationTab::shortcuts: return QStringLiteral("keyboard");
    }
    return {};
}

QString subtitle(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::hdc: return QStringLiteral("USB / 网络调试直连");
    case NavigationTab::companion: return QStringLiteral("局域网扫码 TLS 配对");
    case NavigationTab::shortcuts: return QStringLiteral("全局热键与路由规则");
    }
    return {};
}

// A tab left out of allNavigationTabs would never be found here, even with a case in rawValue().
// "companion" gives NavigationTab::companion, "Companion" gives nullopt.
std::optional<NavigationTab> navigationTab(const QString& raw) {
    for (NavigationTab tab : allNavigationTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

}  // namespace tavrel
