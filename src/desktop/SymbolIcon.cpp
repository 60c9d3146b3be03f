#include "desktop/SymbolIcon.h"

#include "desktop/DrawnSymbol.h"

#include <QPainter>
#include <QPixmapCache>

#include <map>
#include <mutex>

namespace tavrel {
namespace {

// The symbol names of the program -> icon names of the freedesktop theme. The Breeze action
// and device icons at 16 and 22 are monochrome glyphs, which take a tint cleanly. The symbols
// whose shape is their meaning are drawn (DrawnSymbol) and are not listed here.
const std::map<QString, QString>& themeNames() {
    static const std::map<QString, QString> names{
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("arrow.up.doc"), QStringLiteral("document-export")},
        {QStringLiteral("arrow.up.doc.fill"), QStringLiteral("document-send")},
        {QStringLiteral("arrow.down.doc"), QStringLiteral("document-import")},
        {QStringLiteral("arrow.down.doc.fill"), QStringLiteral("download")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("vcs-branch")},
        {QStringLiteral("cable.connector.horizontal"), QStringLiteral("network-wired")},
        {QStringLiteral("laptopcomputer.and.iphone"), QStringLiteral("computer-laptop")},
        {QStringLiteral("iphone.and.arrow.forward"), QStringLiteral("smartphone")},
        {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("network-wireless")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("camera-photo")},
        {QStringLiteral("camera.metering.matrix"), QStringLiteral("select-rectangular")},
        {QStringLiteral("display"), QStringLiteral("monitor")},
        {QStringLiteral("rectangle.inset.filled.and.person.filled"), QStringLiteral("view-fullscreen")},
        {QStringLiteral("qrcode"), QStringLiteral("view-barcode-qr")},
        {QStringLiteral("qrcode.viewfinder"), QStringLiteral("view-barcode-qr")},
        {QStringLiteral("checkmark.shield.fill"), QStringLiteral("security-high")},
        {QStringLiteral("sparkles"), QStringLiteral("tools-wizard")},
        {QStringLiteral("folder.badge.gearshape"), QStringLiteral("folder-open")},
        {QStringLiteral("hand.tap"), QStringLiteral("tool-pointer")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("point.3.filled.connected.trianglepath.dotted"), QStringLiteral("distribute-graph")},
        {QStringLiteral("command"), QStringLiteral("configure-shortcuts")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("configure")},
    };
    return names;
}

// Without a desktop environment Qt knows no theme; the installed Breeze theme is the one the
// program ships with. It is also the fallback, so a desktop theme that lacks an icon (the bare
// "hicolor" lacks them all) still shows its shape.
void ensureIconTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor")
            QIcon::setThemeName(QStringLiteral("breeze"));
    });
}

QPixmap disc(int size, qreal ratio, const QColor& color) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pixmap;
}

// The theme's glyphs are drawn for 16 and 22 pixels; scaling one by a small step blurs its
// one-pixel strokes, so a glyph drawn for a little less than the size is taken as it is.
int sharpSize(const QIcon& icon, int size) {
    int best = size;
    for (const QSize& available : icon.availableSizes())
        if (available.width() <= size && available.width() * 20 >= size * 17 && (best == size || available.width() > best))
            best = available.width();
    return best;
}

}  // namespace

QIcon themeIconForSymbol(const QString& symbolName) {
    ensureIconTheme();
    const auto it = themeNames().find(symbolName);
    return it == themeNames().end() ? QIcon() : QIcon::fromTheme(it->second);
}

QPixmap symbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color) {
    if (isDrawnSymbol(symbolName)) return drawnSymbol(symbolName, size, devicePixelRatio, color);
    const QIcon icon = themeIconForSymbol(symbolName);
    if (icon.isNull()) return disc(size, devicePixelRatio, color);
    return icon.pixmap(QSize(size, size), devicePixelRatio);
}

namespace {

QPixmap drawTintedSymbol(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color) {
    if (isDrawnSymbol(symbolName)) return drawnSymbol(symbolName, size, devicePixelRatio, color);
    const QIcon icon = themeIconForSymbol(symbolName);
    const QPixmap pixmap = icon.isNull() ? symbolPixmap(symbolName, size, devicePixelRatio, color)
                                         : icon.pixmap(QSize(sharpSize(icon, size), sharpSize(icon, size)), devicePixelRatio);
    // The theme may hand back a smaller pixmap than asked for; centre it on the full square.
    QPixmap tinted(QSize(size, size) * devicePixelRatio);
    tinted.setDevicePixelRatio(devicePixelRatio);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    const QSizeF drawn = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), color);
    return tinted;
}

}  // namespace

// Enabling and disabling a page tints its symbols again; drawing an SVG each time would make
// every busy turn of a page cost a frame, so the tinted pixmaps are kept.
QPixmap tintedSymbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color) {
    ensureIconTheme();
    // The theme is part of the key: a symbol of one theme is no answer for another.
    const QString key = QStringLiteral("tavrel-symbol:%1:%2:%3:%4:%5")
                            .arg(QIcon::themeName(), symbolName)
                            .arg(size)
                            .arg(devicePixelRatio)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    cached = drawTintedSymbol(symbolName, size, devicePixelRatio, color);
    QPixmapCache::insert(key, cached);
    return cached;
}

}  // namespace tavrel
