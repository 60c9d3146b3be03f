#include "app/SidebarItem.h"

#include "app/ShellColours.h"
#include "app/StatusDot.h"
#include "app/TintedSymbol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {
namespace {

constexpr int symbolSize = 14;
constexpr int symbolFrameWidth = 18;
constexpr int dotDiameter = 6;

QFont sizedFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

SidebarItem::SidebarItem(NavigationTab tab, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      symbol_(new QLabel(this)),
      title_(new QLabel(title(tab), this)),
      subtitle_(new QLabel(subtitle(tab), this)) {
    setObjectName(QStringLiteral("sidebarItem_") + rawValue(tab));
    // Inside the list the labels would take the view's text role; they are sidebar labels.
    setBackgroundRole(QPalette::Window);
    symbol_->setFixedWidth(symbolFrameWidth);
    symbol_->setAlignment(Qt::AlignCenter);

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
    if (tab != NavigationTab::shortcuts) {
        dot_ = new StatusDot(dotDiameter, this);
        dot_->setObjectName(QStringLiteral("sidebarDot_") + rawValue(tab));
        row->addWidget(dot_);
    }
    restyle();
}

void SidebarItem::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    restyle();
}

void SidebarItem::setLinked(bool linked) {
    if (linked == linked_) return;
    linked_ = linked;
    restyle();
}

void SidebarItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) restyle();
}

void SidebarItem::restyle() {
    const QPalette& colours = palette();
    const QColor symbolColour = selected_ ? shellColour::accent(colours) : shellColour::secondary(colours);
    symbol_->setPixmap(tintedSymbol(icon(tab_), symbolSize, devicePixelRatioF(), symbolColour));
    title_->setFont(sizedFont(font(), 13, selected_ ? QFont::DemiBold : QFont::Normal));
    subtitle_->setFont(sizedFont(font(), 10));
    setTextColour(subtitle_, shellColour::secondary(colours));
    if (dot_)
        dot_->setColour(linked_ ? shellColour::green : shellColour::withAlpha(shellColour::secondary(colours), 0.3));
}

}  // namespace tavrel
