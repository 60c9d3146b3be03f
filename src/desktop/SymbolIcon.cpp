#include "desktop/SymbolIcon.h"

#include <QIcon>
#include <QPainter>

#include <map>
#include <mutex>

namespace tavrel {
namespace {

// The symbol names of the program -> icon names of the freedesktop theme.
const std::map<QString, QString>& themeNames() {
    static const std::map<QString, QString> names{
        {QStringLiteral("info.circle.fill"), QStringLiteral("emblem-information")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-success")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("emblem-warning")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("emblem-error")},
    };
    return names;
}

// Without a desktop environment Qt knows no theme; the installed Breeze theme is the one the
// program ships with.
void ensureIconTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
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

}  // namespace

QPixmap symbolPixmap(const QString& symbolName, int size, qreal devicePixelRatio, const QColor& color) {
    ensureIconTheme();
    const auto it = themeNames().find(symbolName);
    const QIcon icon = it == themeNames().end() ? QIcon() : QIcon::fromTheme(it->second);
    if (icon.isNull()) return disc(size, devicePixelRatio, color);
    return icon.pixmap(QSize(size, size), devicePixelRatio);
}

}  // namespace tavrel
