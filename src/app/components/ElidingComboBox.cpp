#include "app/components/ElidingComboBox.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace tavrel::ui {

ElidingComboBox::ElidingComboBox(int minimumWidth, QWidget* parent) : QComboBox(parent), minimumWidth_(minimumWidth) {}

// Qt sizes a choice list to its rows with less room than its label field offers; asking for
// that room keeps a row that would fit from being elided.
QSize ElidingComboBox::sizeHint() const {
    QSize hint = QComboBox::sizeHint();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    constexpr int probe = 1000;
    option.rect = QRect(0, 0, probe, hint.height());
    // The label's inset, and a pixel more that eliding's fractional measure may want.
    const int overhead =
        probe - style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() + 3;
    int longest = 0;
    for (int row = 0; row < count(); ++row) longest = std::max(longest, fontMetrics().horizontalAdvance(itemText(row)));
    hint.setWidth(std::max(hint.width(), longest + overhead));
    return hint;
}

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
