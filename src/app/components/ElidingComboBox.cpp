#include "app/components/ElidingComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace tavrel::ui {

ElidingComboBox::ElidingComboBox(int minimumWidth, QWidget* parent) : QComboBox(parent), minimumWidth_(minimumWidth) {}

QSize ElidingComboBox::minimumSizeHint() const {
    const QSize contents = QComboBox::minimumSizeHint();
    return {std::min(contents.width(), minimumWidth_), contents.height()};
}

QString ElidingComboBox::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label one pixel inside the field on each side.
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, field.width() - 2));
}

// As QComboBox draws itself, with the label elided to its field.
void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace tavrel::ui
