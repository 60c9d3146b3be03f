/*
 * Draws a small set of named symbols with QPainter, so that they need no image files. drawnSymbol
 * makes a transparent pixmap, looks the name up in a table and runs the drawing found there on a
 * Canvas. A drawing lays down its disc, ring or triangle first, then calls markIn to choose
 * between painting and cutting out, then adds the mark; the order matters because each step
 * changes the painter's state for the next.
 */
#include "desktop/DrawnSymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>
#include <map>

namespace tavrel {
namespace {

// Marks are laid out on a unit square and scaled to the symbol's size.
struct Canvas {
    QPainter& painter;
    qreal size;
    QColor color;

    // Turns unit coordinates into painter units: at size 20, (0.5, 0.25) becomes (10, 5).
    QPointF at(qreal x, qreal y) const { return {x * size, y * size}; }
    // Thick enough to read at the footer's 11 and 12, in proportion above.
    qreal markWidth() const { return std::max(1.5, size * 0.12); }
    // At size 12 the proportion gives 1.02, so the floor of 1.2 holds; at size 20 it gives 1.7.
    qreal ringWidth() const { return std::max(1.2, size * 0.085); }
    QRectF outerCircle() const {
        // At size 12 the margin is 0.5 and the circle 11 wide; at size 20 they are 0.8 and 18.4.
        const qreal margin = std::max(0.5, size * 0.04);
        return {margin, margin, size - 2 * margin, size - 2 * margin};
    }

    void fillCircle() const {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(outerCircle());
    }
    void ring() const {
        // A pen runs centred on its path, so the circle shrinks by half the pen's width to keep
        // the ring's outer edge on outerCircle.
        const qreal inset = ringWidth() / 2;
        painter.setPen(QPen(color, ringWidth()));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outerCircle().adjusted(inset, inset, -inset, -inset));
    }
    // From here on the mark is drawn in the colour or, cut out, as holes in what is there.
    void markIn(bool cutOut) const {
        // Clear empties whatever the stroke covers, so the pen's colour has no effect there. The
        // mode lasts until the next markIn and applies to dot as well.
        painter.setCompositionMode(cutOut ? QPainter::CompositionMode_Clear : QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(color, markWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
    }
    void polyline(std::initializer_list<QPointF> unitPoints) const {
        // The points form one path so that its corners get the pen's round joins.
        QPainterPath path;
        bool first = true;
        for (const QPointF& p : unitPoints) {
            if (first)
                path.moveTo(at(p.x(), p.y()));
            else
                path.lineTo(at(p.x(), p.y()));
            first = false;
        }
        painter.drawPath(path);
    }
    // The centre is in unit coordinates, the radius in painter units. The pen is switched off
    // here, so a polyline drawn afterwards would leave no trace; drawings put their dot last.
    void dot(qreal x, qreal y, qreal radius) const {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(at(x, y), radius, radius);
    }

    void check() const { polyline({{0.29, 0.52}, {0.44, 0.67}, {0.71, 0.36}}); }
    void cross() const {
        polyline({{0.36, 0.36}, {0.64, 0.64}});
        polyline({{0.64, 0.36}, {0.36, 0.64}});
    }
    void info() const {
        polyline({{0.5, 0.47}, {0.5, 0.72}});
        dot(0.5, 0.3, markWidth() * 0.7);
    }
};

using Draw = std::function<void(const Canvas&)>;

const std::map<QString, Draw>& drawings() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::map<QString, Draw> table{
        {QStringLiteral("checkmark.circle.fill"), [](const Canvas& c) { c.fillCircle(); c.markIn(true); c.check(); }},
        {QStringLiteral("xmark.circle.fill"), [](const Canvas& c) { c.fillCircle(); c.markIn(true); c.cross(); }},
        {QStringLiteral("info.circle.fill"), [](const Canvas& c) { c.fillCircle(); c.markIn(true); c.info(); }},
        {QStringLiteral("plus.circle.fill"),
         [](const Canvas& c) {
             c.fillCircle();
             c.markIn(true);
             c.polyline({{0.5, 0.29}, {0.5, 0.71}});
             c.polyline({{0.29, 0.5}, {0.71, 0.5}});
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](const Canvas& c) {
             // A wide round join gives the triangle the rounded corners of the symbol.
             QPainterPath triangle;
             triangle.moveTo(c.at(0.5, 0.13));
             triangle.lineTo(c.at(0.91, 0.85));
             triangle.lineTo(c.at(0.09, 0.85));
             triangle.closeSubpath();
             // The stroke adds 0.06 on each side of the outline: the base, from 0.09 to 0.91,
             // reaches from 0.03 to 0.97 and stays inside the square.
             c.painter.setPen(QPen(c.color, c.size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             c.painter.setBrush(c.color);
             c.painter.drawPath(triangle);
             c.markIn(true);
             c.polyline({{0.5, 0.4}, {0.5, 0.6}});
             c.dot(0.5, 0.75, c.markWidth() * 0.65);
         }},
        {QStringLiteral("checkmark"),
         [](const Canvas& c) {
             c.markIn(false);
             c.polyline({{0.16, 0.54}, {0.4, 0.77}, {0.84, 0.27}});
         }},
        {QStringLiteral("info.circle"), [](const Canvas& c) { c.ring(); c.markIn(false); c.info(); }},
        {QStringLiteral("xmark.circle"), [](const Canvas& c) { c.ring(); c.markIn(false); c.cross(); }},
        {QStringLiteral("arrow.up.arrow.down.circle"),
         [](const Canvas& c) {
             c.ring();
             c.markIn(false);
             // Replaces the pen that markIn has just set, since two arrows side by side need the
             // thinner line of the ring; before markIn it would be lost.
             c.painter.setPen(QPen(c.color, c.ringWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             c.polyline({{0.38, 0.72}, {0.38, 0.28}});
             c.polyline({{0.27, 0.39}, {0.38, 0.28}, {0.49, 0.39}});
             c.polyline({{0.62, 0.28}, {0.62, 0.72}});
             c.polyline({{0.51, 0.61}, {0.62, 0.72}, {0.73, 0.61}});
         }},
    };
    return table;
}

}  // namespace

bool isDrawnSymbol(const QString& symbolName) { return drawings().contains(symbolName); }

QPixmap drawnSymbol(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color) {
    // Size 12 at a ratio of 2 gives 24 by 24 pixels, while the painter still counts 12 units
    // because the pixmap knows its ratio.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    const auto it = drawings().find(symbolName);
    // An unknown name gives an empty pixmap of the full size, not an error; isDrawnSymbol tells
    // the two apart beforehand.
    if (it == drawings().end()) return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    it->second(Canvas{painter, qreal(size), color});
    return pixmap;
}

}  // namespace tavrel
