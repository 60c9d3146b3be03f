#pragma once

#include <QColor>
#include <QPalette>

namespace tavrel::shellColour {

// Fixed standard colours that read on light and dark palettes.
inline const QColor blue{0, 122, 255};
inline const QColor purple{175, 82, 222};
inline const QColor green{52, 199, 89};

inline QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

// The label colours of the palette: primary text and the dimmer secondary text.
inline QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
inline QColor secondary(const QPalette& palette) { return withAlpha(primary(palette), 0.55); }
inline QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

}  // namespace tavrel::shellColour
