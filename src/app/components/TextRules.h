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

// Line breaks shown as blanks, for texts that must stay on one line.
inline QString onOneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return text;
}

}  // namespace tavrel::ui
