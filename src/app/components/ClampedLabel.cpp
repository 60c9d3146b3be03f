/*
 * Wraps and paints a plain text itself instead of leaving that to QLabel. Setting the text also
 * stores a shortened one-line copy, from which the natural width, the height for a width and the
 * painted lines are derived. Height and painting both go through linesAt, so the height reported
 * for a width fits the lines drawn at it. Lines are worked out again on each call.
 */
#include "app/components/ClampedLabel.h"

#include "app/components/TextRules.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tavrel::ui {
namespace {

// A text longer than this is elided anyway; laying out thousands of characters on every resize
// would cost more than the label can show.
constexpr qsizetype laidOutLength = 600;

}  // namespace

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent) : QLabel(parent), maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFullText(text);
}

void ClampedLabel::setFullText(const QString& text) {
    setText(text);
    setAccessibleName(text);
    oneLine_ = onOneLine(text.left(laidOutLength)).trimmed();
    updateGeometry();
    update();
}

QStringList ClampedLabel::linesAt(int width) const {
    if (oneLine_.isEmpty()) return {};
    const QFontMetrics metrics(font());
    // A width of zero or less still gives the layout one pixel to work with.
    width = std::max(width, 1);
    QTextLayout layout(oneLine_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (int(lines.size()) < maxLines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last line takes the rest of the text, and ends in an ellipsis where it goes on.
        const bool last = int(lines.size()) == maxLines_ - 1;
        // A length of -1 runs to the end of the text: with two lines allowed, the second gets
        // everything after the first break, and elidedText shortens it only if it is too wide.
        const QString shown = oneLine_.mid(line.textStart(), last ? -1 : line.textLength());
        lines << metrics.elidedText(shown.trimmed(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::naturalWidth() const { return QFontMetrics(font()).horizontalAdvance(oneLine_) + 1; }

QSize ClampedLabel::sizeHint() const {
    const int width = std::min(naturalWidth(), 600);
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) + metrics.averageCharWidth(), metrics.height()};
}

int ClampedLabel::heightForWidth(int width) const {
    // An empty text has no lines but still takes the height of one.
    return std::max<int>(1, int(linesAt(width).size())) * QFontMetrics(font()).lineSpacing();
}

void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(font());
    // drawText places the baseline, so the first line sits one ascent below the top.
    int y = metrics.ascent();
    for (const QString& line : shownLines()) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace tavrel::ui
