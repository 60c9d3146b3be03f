#pragma once

#include <QString>

namespace tavrel::ui {

// Empty once spaces and tabs are taken from both ends; a line break counts as text. Every space
// separator is a space here, the full-width one of Chinese input included. The address fields
// enable their buttons by this test, and the controllers trim for themselves.
inline bool isBlankOfSpacesAndTabs(const QString& text) {
    for (const QChar c : text)
        if (c != u'\t' && c.category() != QChar::Separator_Space) return false;
    return true;
}

inline bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Line breaks shown as blanks, for texts that must stay on one line; those that end the text
// (hdc's output often ends in one) are not shown at all.
inline QString onOneLine(QString text) {
    while (!text.isEmpty() && isLineBreak(text.back())) text.chop(1);
    for (QChar& c : text)
        if (isLineBreak(c)) c = u' ';
    return text;
}

}  // namespace tavrel::ui
