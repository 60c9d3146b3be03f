/*
 * Makes and updates the labels and divider lines that pages are built from. Colours are carried by
 * each widget's own palette, and symbols are tinted pixmaps whose name is stored beside them as a
 * property. The makers return widgets without a parent, so the caller has to place them in a
 * layout or parent that will own them.
 */
#include "app/components/Labels.h"

#include "app/components/Palette.h"
#include "desktop/SymbolIcon.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace tavrel::ui {
namespace {

// A pixmap does not know its symbol, so setSymbol stores the name under this key for symbolOf to
// read back.
constexpr char symbolProperty[] = "tavrelSymbol";

// The style draws a frame's line pixel by pixel, and a translucent line that way goes through the
// raster engine's thread pool; a one-pixel-high line is one plain rectangle.
class Divider : public QFrame {
public:
    Divider() { setFrameShape(QFrame::HLine); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), palette().color(QPalette::WindowText));
    }
};

}  // namespace

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Setting all three groups stops Qt from switching to its own grey when the widget is disabled
    // or its window inactive.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
}

void setLabelText(QLabel* label, const QString& text) {
    // Unchanged text returns early, which spares a new layout when a status is set repeatedly.
    if (label->text() == text) return;
    label->setText(text);
    label->setAccessibleName(text);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName, bool wrap) {
    auto* label = new QLabel(text);
    // Plain text keeps QLabel from guessing at markup, so a text such as <b> appears as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    label->setAccessibleName(text);
    label->setWordWrap(wrap);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

void nameByLabel(QWidget* control, QLabel* label) {
    label->setBuddy(control);
    // The name is copied once; a later setLabelText on the label does not reach the control.
    control->setAccessibleName(label->text());
}

void setSymbol(QLabel* label, const QString& symbolName, int size, const QColor& color) {
    label->setPixmap(tintedSymbolPixmap(symbolName, size, label->devicePixelRatioF(), color));
    label->setProperty(symbolProperty, symbolName);
}

QLabel* symbolLabel(const QString& symbolName, int size, const QColor& color, const QString& objectName) {
    auto* label = new QLabel;
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    setSymbol(label, symbolName, size, color);
    if (!objectName.isEmpty()) label->setObjectName(objectName);
    return label;
}

QString symbolOf(const QLabel* label) { return label->property(symbolProperty).toString(); }

QFrame* divider() {
    auto* line = new Divider;
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // Divider::paintEvent reads this same role, so the line's colour is set through the palette.
    palette.setColor(QPalette::WindowText, withOpacity(primary(), 0.12));
    line->setPalette(palette);
    return line;
}

}  // namespace tavrel::ui
