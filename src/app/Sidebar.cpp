#include "app/Sidebar.h"

#include "app/ShellColours.h"
#include "app/SidebarFooter.h"
#include "app/SidebarIconTile.h"
#include "app/SidebarItem.h"
#include "app/SidebarPageList.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {
namespace {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QWidget* header(QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("sidebarHeader"));
    const QPalette& colours = parent->palette();
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->setContentsMargins(0, 0, 0, 0);
    names->addWidget(label(QStringLiteral("Tavrel"), 15, QFont::Bold, shellColour::primary(colours), widget));
    names->addWidget(label(QStringLiteral("鸿蒙 ⇋ Mac 跨端桥接"), 11, QFont::Normal,
                           shellColour::secondary(colours), widget));
    auto* row = new QHBoxLayout(widget);
    row->setSpacing(12);
    row->setContentsMargins(16, 16, 16, 12);
    row->addWidget(new SidebarIconTile(widget));
    row->addLayout(names);
    row->addStretch(1);
    return widget;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, shellColour::withAlpha(shellColour::primary(parent->palette()), 0.12));
    line->setPalette(palette);
    auto* inset = new QWidget(parent);
    auto* layout = new QHBoxLayout(inset);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(line);
    return inset;
}

QLabel* sectionHeader(QWidget* parent) {
    auto* section = label(QStringLiteral("工作模式"), 11, QFont::DemiBold,
                          shellColour::secondary(parent->palette()), parent);
    section->setObjectName(QStringLiteral("sidebarSectionHeader"));
    section->setContentsMargins(18, 10, 18, 4);
    return section;
}

}  // namespace

Sidebar::Sidebar(QWidget* parent)
    : QWidget(parent), pages_(new SidebarPageList(this)), footer_(new SidebarFooter(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Window).darker(104));
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header(this));
    column->addWidget(divider(this));
    column->addWidget(sectionHeader(this));
    column->addWidget(pages_);
    column->addStretch(1);
    column->addWidget(footer_);
    connect(pages_, &SidebarPageList::selectedTabChanged, this, &Sidebar::selectedTabChanged);
}

NavigationTab Sidebar::selectedTab() const { return pages_->selectedTab(); }

void Sidebar::setModes(bool companionConnected, bool hdcSelected) {
    pages_->sidebarItem(NavigationTab::hdc)->setLinked(hdcSelected);
    pages_->sidebarItem(NavigationTab::companion)->setLinked(companionConnected);
    footer_->setModes(companionConnected, hdcSelected);
}

QSize Sidebar::sizeHint() const { return {initialWidth, QWidget::sizeHint().height()}; }

}  // namespace tavrel
