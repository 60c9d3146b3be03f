#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace tavrel::ui {

// A text in a font and colour; it wraps at the width it is given when `wrap` is set, so long
// texts never push a page wider than its window.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName = {},
                  bool wrap = false);
// The colour for every state of the widget: a label keeps its given colour when its page is
// disabled, as the controls around it show the disabled state.
void setTextColor(QWidget* widget, const QColor& color);
void setLabelText(QLabel* label, const QString& text);

// A symbol of the theme, tinted, as a fixed-size label.
QLabel* symbolLabel(const QString& symbolName, int size, const QColor& color, const QString& objectName = {});
void setSymbol(QLabel* label, const QString& symbolName, int size, const QColor& color);
// The symbol name a label made by symbolLabel shows now.
QString symbolOf(const QLabel* label);

// Names a control for assistive tools by the label that stands before it, and makes the label
// point at it, as a screen reader expects of a field and its caption.
void nameByLabel(QWidget* control, QLabel* label);

// A one-pixel line across the width it is given.
QFrame* divider();

}  // namespace tavrel::ui
