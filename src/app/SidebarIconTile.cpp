/*
 * Paints a fixed-size tile: a rounded square filled with a diagonal gradient, then a white symbol
 * centred on it. Everything is drawn afresh in each paint event, and no state is kept.
 */
#include "app/SidebarIconTile.h"

#include "app/components/Palette.h"
#include "desktop/SymbolIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tavrel {
namespace {

constexpr int tileSize = 36;
constexpr qreal cornerRadius = 10;
constexpr int symbolSize = 16;
const QString symbolName = QStringLiteral("point.3.filled.connected.trianglepath.dotted");

}  // namespace

SidebarIconTile::SidebarIconTile(QWidget* parent) : QWidget(parent) {
    setFixedSize(tileSize, tileSize);
    setObjectName(QStringLiteral("sidebarIconTile"));
}

void SidebarIconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect());
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, ui::blue());
    gradient.setColorAt(1, ui::purple());
    QPainterPath path;
    // Filling a rounded path rather than the rectangle leaves the corners unpainted, so the
    // sidebar shows through.
    path.addRoundedRect(tile, cornerRadius, cornerRadius);
    painter.fillPath(path, gradient);
    // The pixmap is requested for this widget's pixel ratio, to stay sharp on high-density
    // screens.
    const QPixmap symbol = tintedSymbolPixmap(symbolName, symbolSize, devicePixelRatioF(), Qt::white);
    // Centres the symbol: (36 - 16) / 2 leaves 10 on each side. Dividing by 2.0 would keep a half
    // pixel if the sizes differed by an odd number.
    painter.drawPixmap(QPointF((tileSize - symbolSize) / 2.0, (tileSize - symbolSize) / 2.0), symbol);
}

}  // namespace tavrel
