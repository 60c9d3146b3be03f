#pragma once

#include "platform/LineBreaks.h"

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

// Line breaks shown as blanks, for texts that must stay on one line; those that end the text
// (hdc's output often ends in one) are not shown at all.
inline QString onOneLine(const QString& whole) {
    QString text = withoutTrailingLineBreaks(whole);
    for (QChar& c : text)
        if (isLineBreak(c)) c = u' ';
    return text;
}

}  // namespace tavrel::ui
