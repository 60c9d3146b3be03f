#include "app/components/ElidedLabel.h"

#include "app/components/TextRules.h"

#include <QFontMetrics>

#include <algorithm>

namespace tavrel::ui {
namespace {

// Widths beyond this are elided anyway; measuring a 10,000-character status in full on every
// change would cost more than the row can show.
constexpr qsizetype measuredLength = 400;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == fullText_ && !text.isEmpty()) return;
    fullText_ = text;
    oneLine_ = onOneLine(text.left(measuredLength * 4));
    setAccessibleName(text);
    setToolTip(QString());
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(oneLine_.left(measuredLength));
    return {std::min(width, 600) + 2, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {16, QFontMetrics(font()).height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = QFontMetrics(font()).elidedText(oneLine_, Qt::ElideRight, std::max(0, width()));
    if (shown != text()) QLabel::setText(shown);
}

}  // namespace tavrel::ui
