#include "app/SidebarFooter.h"

#include "app/ShellColours.h"
#include "app/StatusDot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tavrel {

ActiveModeDescription currentActiveModeDescription(bool companionConnected, bool hdcSelected,
                                                   const QPalette& palette) {
    if (companionConnected) return {QStringLiteral("当前快捷键：配套模式生效"), shellColour::green};
    if (!hdcSelected)
        return {QStringLiteral("快捷键就绪 (等待连接设备)"),
                shellColour::withAlpha(shellColour::secondary(palette), 0.4)};
    return {QStringLiteral("当前快捷键：HDC 模式生效"), shellColour::blue};
}

SidebarFooter::SidebarFooter(QWidget* parent)
    : QWidget(parent), dot_(new StatusDot(6, this)), text_(new QLabel(this)) {
    setObjectName(QStringLiteral("sidebarFooter"));
    dot_->setObjectName(QStringLiteral("sidebarFooterDot"));
    text_->setObjectName(QStringLiteral("sidebarFooterText"));
    QFont font = text_->font();
    font.setPixelSize(11);
    text_->setFont(font);
    // One line: a text wider than the sidebar is cut, never wrapped.
    text_->setWordWrap(false);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(dot_);
    row->addWidget(text_, 1);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(16, 12, 16, 12);
    column->addLayout(row);
    refresh();
}

void SidebarFooter::setModes(bool companionConnected, bool hdcSelected) {
    companionConnected_ = companionConnected;
    hdcSelected_ = hdcSelected;
    refresh();
}

QString SidebarFooter::text() const { return text_->text(); }

QColor SidebarFooter::dotColour() const { return dot_->colour(); }

void SidebarFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), shellColour::withAlpha(shellColour::primary(palette()), 0.02));
}

void SidebarFooter::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

void SidebarFooter::refresh() {
    const ActiveModeDescription mode = currentActiveModeDescription(companionConnected_, hdcSelected_, palette());
    text_->setText(mode.text);
    text_->setAccessibleName(mode.text);
    dot_->setColour(mode.dotColour);
    QPalette colours = text_->palette();
    colours.setColor(QPalette::WindowText, shellColour::secondary(palette()));
    text_->setPalette(colours);
}

}  // namespace tavrel
