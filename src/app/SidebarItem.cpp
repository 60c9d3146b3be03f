/*
 * Lays out one page row and derives its look from two flags, selected and linked. The setters
 * store a flag and call restyle(), which applies the colours and the title weight; a palette
 * change runs it too. The row does not handle clicks: SidebarPageList tells it when it is
 * selected, and Sidebar when it is linked.
 */
#include "app/SidebarItem.h"

#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/SidebarSymbol.h"
#include "app/StatusDot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {
namespace {

constexpr int symbolSize = 14;
constexpr int symbolFrameWidth = 18;
constexpr int dotDiameter = 6;

}  // namespace

SidebarItem::SidebarItem(NavigationTab tab, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      symbol_(new SidebarSymbol(icon(tab), symbolSize, symbolFrameWidth)),
      title_(ui::textLabel(title(tab), ui::systemFont(13), ui::primary())),
      subtitle_(ui::textLabel(subtitle(tab), ui::systemFont(10), ui::secondary())) {
    setObjectName(QStringLiteral("sidebarItem_") + rawValue(tab));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(10);
    // Four above and below; the sides leave room for the selection mark of the list.
    row->setContentsMargins(18, 4, 18, 4);
    row->addWidget(symbol_);
    row->addLayout(texts);
    row->addStretch(1);
    // On the shortcuts row dot_ stays null, which restyle() has to check before using it.
    if (tab != NavigationTab::shortcuts) {
        dot_ = new StatusDot(dotDiameter, this);
        dot_->setObjectName(QStringLiteral("sidebarDot_") + rawValue(tab));
        row->addWidget(dot_);
    }
    // Needed for the first look: both flags start false, and a setter called with false returns
    // before restyling.
    restyle();
}

void SidebarItem::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    restyle();
}

// The flag is stored on the shortcuts row as well, where it changes nothing visible.
void SidebarItem::setLinked(bool linked) {
    if (linked == linked_) return;
    linked_ = linked;
    restyle();
}

void SidebarItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void SidebarItem::restyle() {
    symbol_->setColour(selected_ ? ui::accent() : ui::secondary());
    // The size repeats the 13 used in the constructor; the two must match, or the title would
    // change size on its first restyle.
    title_->setFont(ui::systemFont(13, selected_ ? QFont::DemiBold : QFont::Normal));
    if (dot_)
        dot_->setColour(linked_ ? ui::green() : ui::withOpacity(ui::secondary(), 0.3));
}

}  // namespace tavrel
