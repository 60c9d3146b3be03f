#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavrel {

// Draws one of the program's symbols (named as "info.circle.fill", "xmark.circle.fill" ...)
// from the freedesktop icon theme, at the size in device-independent pixels. A symbol that the
// theme lacks is drawn as a plain disc in the colour, so a kind never goes without a mark.
QPixmap symbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color);

// The same symbol with every drawn pixel in `color` (its alpha included): the theme's
// monochrome glyph in the colour a view asks for. The four filled status symbols keep the
// emblem colours of the theme, which are those colours already.
QPixmap tintedSymbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color);

// The theme icon behind a symbol name; a null icon when the name is unmapped or the theme
// lacks the icon.
QIcon themeIconForSymbol(const QString& symbolName);

}  // namespace tavrel
