/*
 * Shows which mode the hot keys reach as a coloured dot and a line of text. Both are derived from
 * two stored flags by one free function, and refresh() is the single place that writes them to the
 * widgets. It runs at construction, when the flags are set and when the palette changes.
 */
#include "app/SidebarFooter.h"

#include "app/components/ElidedLabel.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/StatusDot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavrel {

// The companion flag is tested first, so true with true gives the green companion text. Only false
// with true reaches the blue HDC line at the end; false with false gives the faded waiting state.
ActiveModeDescription currentActiveModeDescription(bool companionConnected, bool hdcSelected) {
    if (companionConnected) return {QStringLiteral("当前快捷键：配套模式生效"), ui::green()};
    if (!hdcSelected)
        return {QStringLiteral("快捷键就绪 (等待连接设备)"),
                ui::withOpacity(ui::secondary(), 0.4)};
    return {QStringLiteral("当前快捷键：HDC 模式生效"), ui::blue()};
}

SidebarFooter::SidebarFooter(QWidget* parent)
    : QWidget(parent), dot_(new StatusDot(6, this)), text_(new ui::ElidedLabel(this)) {
    setObjectName(QStringLiteral("sidebarFooter"));
    dot_->setObjectName(QStringLiteral("sidebarFooterDot"));
    text_->setObjectName(QStringLiteral("sidebarFooterText"));
    text_->setFont(ui::systemFont(11));

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(dot_);
    row->addWidget(text_, 1);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(16, 12, 16, 12);
    column->addLayout(row);
    // Both flags start false, so the footer opens with the waiting text instead of an empty label.
    refresh();
}

void SidebarFooter::setModes(bool companionConnected, bool hdcSelected) {
    companionConnected_ = companionConnected;
    hdcSelected_ = hdcSelected;
    refresh();
}

// Returns the whole text, even when the label shows a shortened one.
QString SidebarFooter::text() const { return text_->fullText(); }

QColor SidebarFooter::dotColour() const { return dot_->colour(); }

void SidebarFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::withOpacity(ui::primary(), 0.02));
}

// The colours were computed when last applied, so a palette change has to compute and set them
// again.
void SidebarFooter::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void SidebarFooter::refresh() {
    const ActiveModeDescription mode = currentActiveModeDescription(companionConnected_, hdcSelected_);
    text_->setFullText(mode.text);
    // Gives assistive tools the full sentence even where the visible text is cut short.
    text_->setAccessibleName(mode.text);
    dot_->setColour(mode.dotColour);
    ui::setTextColor(text_, ui::secondary());
}

}  // namespace tavrel
