#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tavrel {

// The three pages of the main window, in sidebar order.
enum class NavigationTab { hdc, companion, shortcuts };

inline constexpr std::array<NavigationTab, 3> allNavigationTabs{
    NavigationTab::hdc, NavigationTab::companion, NavigationTab::shortcuts};

QString rawValue(NavigationTab tab);
QString title(NavigationTab tab);
// The symbol name, drawn through the symbol-icon mapping.
QString icon(NavigationTab tab);
QString subtitle(NavigationTab tab);
// The tab whose raw value is exactly `raw` (case-sensitive).
std::optional<NavigationTab> navigationTab(const QString& raw);

}  // namespace tavrel
