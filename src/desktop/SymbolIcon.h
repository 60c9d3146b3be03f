#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tavrel {

// Draws one of the program's symbols (named as "info.circle.fill", "keyboard" ...) at the size in
// device-independent pixels: the status marks as the program draws them in the colour, the
// others from the freedesktop icon theme. A symbol that the theme lacks is drawn as a plain disc
// in the colour, so a kind never goes without a mark.
QPixmap symbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color);

// The same symbol with every drawn pixel in `color` (its alpha included): the theme's
// monochrome glyph in the colour a view asks for; a drawn symbol's cut-out mark stays clear.
QPixmap tintedSymbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color);

// The theme icon behind a symbol name; a null icon when the name is unmapped or the theme
// lacks the icon.
QIcon themeIconForSymbol(const QString& symbolName);

}  // namespace tavrel
