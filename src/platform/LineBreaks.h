#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace tavrel {

// The line-break characters: U+000A to U+000D, U+0085, U+2028, U+2029.
inline bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Removes line breaks only; blanks and tabs at the ends stay.
inline QString trimLineBreaks(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isLineBreak(text[begin])) ++begin;
    while (end > begin && isLineBreak(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

// The text without the line breaks that end it, which would draw an empty line.
inline QString withoutTrailingLineBreaks(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && isLineBreak(text[end - 1])) --end;
    return text.first(end).toString();
}

// Spaces and tabs: the Unicode space separators and U+0009.
inline bool isBlank(QChar c) {
    return c.unicode() == 0x09 || c.category() == QChar::Separator_Space;
}

inline QString trimBlanks(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

}  // namespace tavrel
