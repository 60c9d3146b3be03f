#pragma once

#include <QFontDatabase>
#include <QStringList>

namespace tavrel::test {

// Of the two CJK fonts a user's desktop may have, those this process can draw with; a test
// run under a private fontconfig configuration (tests/support/fonts) sees one alone.
inline QStringList offeredCjkFonts() {
    QStringList offered;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")})
        if (families.contains(family)) offered << family;
    return offered;
}

}  // namespace tavrel::test
