/*
 * Stacks the sidebar from top to bottom: header, divider, section title, page list and footer. The
 * page list owns the selection, so the selected tab is read from it and its change signal is
 * passed straight on. Connection facts come in through setModes(), which hands them to the row
 * dots and the footer together so that the two agree.
 */
#include "app/Sidebar.h"

#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/SidebarFooter.h"
#include "app/SidebarIconTile.h"
#include "app/SidebarItem.h"
#include "app/SidebarPageList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {
namespace {

QWidget* header(QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("sidebarHeader"));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->setContentsMargins(0, 0, 0, 0);
    names->addWidget(ui::textLabel(QStringLiteral("Tavrel"), ui::systemFont(15, QFont::Bold), ui::primary()));
    names->addWidget(ui::textLabel(QStringLiteral("鸿蒙 ⇋ Mac 跨端桥接"), ui::systemFont(11), ui::secondary()));
    auto* row = new QHBoxLayout(widget);
    row->setSpacing(12);
    row->setContentsMargins(16, 16, 16, 12);
    row->addWidget(new SidebarIconTile(widget));
    row->addLayout(names);
    row->addStretch(1);
    return widget;
}

// The margins sit on a wrapper widget because the column itself has none; this insets the line by
// 12 on each side while its neighbours still reach the edges.
QWidget* insetDivider(QWidget* parent) {
    auto* inset = new QWidget(parent);
    auto* layout = new QHBoxLayout(inset);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(ui::divider());
    return inset;
}

QLabel* sectionHeader() {
    QLabel* section = ui::textLabel(QStringLiteral("工作模式"), ui::systemFont(11, QFont::DemiBold), ui::secondary(),
                                    QStringLiteral("sidebarSectionHeader"));
    section->setContentsMargins(18, 10, 18, 4);
    return section;
}

}  // namespace

Sidebar::Sidebar(QWidget* parent)
    : QWidget(parent), pages_(new SidebarPageList(this)), footer_(new SidebarFooter(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    // Without this the widget would not paint its own Window colour, and the shade set below would
    // not show.
    setAutoFillBackground(true);
    QPalette colours = palette();
    // A factor of 104 divides the brightness by 1.04, so a value of 255 becomes about 245,
    // slightly darker than the window.
    colours.setColor(QPalette::Window, colours.color(QPalette::Window).darker(104));
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header(this));
    column->addWidget(insetDivider(this));
    column->addWidget(sectionHeader());
    column->addWidget(pages_);
    // The stretch takes the spare height and holds the footer at the bottom.
    column->addStretch(1);
    column->addWidget(footer_);
    connect(pages_, &SidebarPageList::selectedTabChanged, this, &Sidebar::selectedTabChanged);
}

NavigationTab Sidebar::selectedTab() const { return pages_->selectedTab(); }

// The dots are independent of each other, while the footer names one mode. With both true, both
// dots are green and the footer names the companion mode.
void Sidebar::setModes(bool companionConnected, bool hdcSelected) {
    pages_->sidebarItem(NavigationTab::hdc)->setLinked(hdcSelected);
    pages_->sidebarItem(NavigationTab::companion)->setLinked(companionConnected);
    footer_->setModes(companionConnected, hdcSelected);
}

// Asks for 240, inside the 220 to 280 limits set in the constructor; the height still comes from
// the layout.
QSize Sidebar::sizeHint() const { return {initialWidth, QWidget::sizeHint().height()}; }

}  // namespace tavrel
