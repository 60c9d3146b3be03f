/*
 * Lays the message out with QTextLayout at the given width and returns its first two lines,
 * trimmed, the second elided.
 */
#include "desktop/ToastText.h"

#include "platform/LineBreaks.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace tavrel {

QStringList toastMessageLines(const QString& message, const QFont& font, int width) {
    // hdc's output often ends in a line break.
    QString text = withoutTrailingLineBreaks(message);
    if (text.isEmpty()) return {};
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // QTextLayout breaks lines at this separator, not at a line feed.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = lines.size() == 1;
        // The second line takes all the remaining text, not just what fits, so that elidedText
        // sees the overflow and sets the ellipsis.
        QString part = text.mid(line.textStart(), last ? -1 : line.textLength());
        part.replace(QChar::LineSeparator, u' ');
        lines << (last ? QFontMetrics(font).elidedText(part.trimmed(), Qt::ElideRight, width)
                       : part.trimmed());
    }
    layout.endLayout();
    return lines;
}

}  // namespace tavrel
