#include "desktop/SymbolIcon.h"

#include "desktop/DrawnSymbol.h"

#include <QIcon>
#include <QImage>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Every symbol the pages and the sidebar name.
const char* const pageSymbols[] = {
    "chevron.right", "doc.on.doc", "checkmark", "exclamationmark.triangle.fill", "checkmark.circle.fill",
    "info.circle", "arrow.down.doc.fill", "arrow.up.doc", "cable.connector.horizontal", "laptopcomputer.and.iphone",
    "arrow.clockwise", "dot.radiowaves.left.and.right", "magnifyingglass", "link", "square.grid.2x2",
    "camera.viewfinder", "arrow.up.doc.fill", "display", "arrow.up.arrow.down.circle", "arrow.down.doc",
    "iphone.and.arrow.forward", "xmark.circle", "qrcode.viewfinder", "qrcode", "camera.metering.matrix",
    "checkmark.shield.fill", "sparkles", "doc.on.clipboard", "rectangle.inset.filled.and.person.filled",
    "folder.badge.gearshape", "plus.circle.fill", "hand.tap", "pencil", "keyboard", "command",
    "slider.horizontal.3", "arrow.triangle.branch", "point.3.filled.connected.trianglepath.dotted",
};

// Where a symbol must be drawn and where it must be clear, on its unit square.
struct Shape {
    const char* name;
    std::vector<QPointF> inColour;
    std::vector<QPointF> clear;
    std::vector<QPointF> outside;  // beyond the circle or triangle: untouched
};

const QPointF corners[] = {{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}};

const std::vector<Shape>& shapes() {
    const std::vector<QPointF> allCorners(std::begin(corners), std::end(corners));
    static const std::vector<Shape> table{
        {"checkmark.circle.fill", {{0.5, 0.15}, {0.15, 0.5}, {0.5, 0.85}}, {{0.575, 0.515}, {0.44, 0.66}}, allCorners},
        {"xmark.circle.fill", {{0.5, 0.15}, {0.15, 0.5}, {0.85, 0.5}}, {{0.5, 0.5}, {0.4, 0.4}}, allCorners},
        {"info.circle.fill", {{0.15, 0.5}, {0.85, 0.5}, {0.5, 0.85}}, {{0.5, 0.6}, {0.5, 0.3}}, allCorners},
        {"plus.circle.fill", {{0.3, 0.3}, {0.7, 0.7}}, {{0.5, 0.5}, {0.5, 0.35}}, allCorners},
        {"exclamationmark.triangle.fill", {{0.3, 0.75}, {0.7, 0.75}, {0.5, 0.3}}, {{0.5, 0.5}, {0.5, 0.75}},
         {{0.1, 0.1}, {0.9, 0.1}}},
        {"checkmark", {{0.4, 0.77}, {0.62, 0.52}}, {{0.3, 0.25}, {0.7, 0.8}}, allCorners},
        {"info.circle", {{0.5, 0.085}, {0.5, 0.6}}, {{0.3, 0.5}, {0.7, 0.5}}, allCorners},
        {"xmark.circle", {{0.5, 0.085}, {0.5, 0.5}}, {{0.5, 0.25}, {0.25, 0.5}}, allCorners},
        {"arrow.up.arrow.down.circle", {{0.5, 0.085}, {0.38, 0.5}, {0.62, 0.5}}, {{0.5, 0.5}}, allCorners},
    };
    return table;
}

bool nearColour(const QColor& pixel, const QColor& colour) {
    return pixel.alpha() >= 160 && std::abs(pixel.red() - colour.red()) <= 30 &&
           std::abs(pixel.green() - colour.green()) <= 30 && std::abs(pixel.blue() - colour.blue()) <= 30;
}

// Antialiasing spreads a thin stroke over neighbouring pixels: a point holds when one of the
// pixels around it does.
bool anyAround(const QImage& image, QPointF unit, const std::function<bool(const QColor&)>& holds) {
    const int x = int(unit.x() * image.width());
    const int y = int(unit.y() * image.height());
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p(x + dx, y + dy);
            if (image.rect().contains(p) && holds(image.pixelColor(p))) return true;
        }
    return false;
}

void expectShape(const QImage& image, const Shape& shape, const QColor& colour, const std::string& where) {
    for (const QPointF& p : shape.inColour)
        EXPECT_TRUE(anyAround(image, p, [&](const QColor& c) { return nearColour(c, colour); }))
            << where << " not drawn at " << p.x() << "," << p.y();
    for (const QPointF& p : shape.clear)
        EXPECT_TRUE(anyAround(image, p, [](const QColor& c) { return c.alpha() <= 90; }))
            << where << " mark not clear at " << p.x() << "," << p.y();
    for (const QPointF& p : shape.outside)
        EXPECT_LE(image.pixelColor(int(p.x() * image.width()), int(p.y() * image.height())).alpha(), 10)
            << where << " drawn beyond its outline at " << p.x() << "," << p.y();
}

// The status symbols are circles (a triangle) with the mark cut out, a check is a check, at the
// sizes of the footer, the section headers and the toast, sharp or at twice the density, with
// the Breeze theme and with a theme that has none of its icons.
TEST(SymbolIcon, EachStatusSymbolHasTheShapeOfItsName) {
    // The first symbol settles the theme the program starts with; the test comes back to it.
    tintedSymbolPixmap(QStringLiteral("keyboard"), 16, 1, Qt::black);
    const QString theme = QIcon::themeName();
    const QColor tint(52, 168, 83);
    for (const char* themeName : {"breeze", "hicolor"}) {
        QIcon::setThemeName(QString::fromLatin1(themeName));
        for (const Shape& shape : shapes())
            for (int size : {11, 12, 13, 16, 24})
                for (qreal ratio : {1.0, 2.0}) {
                    const std::string where = std::string(shape.name) + " " + themeName + " " + std::to_string(size) +
                                              "@" + std::to_string(int(ratio));
                    const QString name = QString::fromLatin1(shape.name);
                    const QImage tinted = tintedSymbolPixmap(name, size, ratio, tint).toImage();
                    ASSERT_EQ(tinted.size(), QSize(size, size) * ratio) << where;
                    expectShape(tinted, shape, tint, where);
                    expectShape(symbolPixmap(name, size, ratio, tint).toImage(), shape, tint, where + " untinted");
                }
    }
    QIcon::setThemeName(theme);
}

// Also under a theme that has none of the program's icons, such as the bare "hicolor" a
// desktop without a theme of its own reports: the installed Breeze icons still answer.
TEST(SymbolIcon, EverySymbolOfThePagesIsDrawnOrComesFromTheTheme) {
    tintedSymbolPixmap(QStringLiteral("keyboard"), 16, 1, Qt::black);
    const QString theme = QIcon::themeName();
    for (const char* themeName : {"breeze", "hicolor"}) {
        QIcon::setThemeName(QString::fromLatin1(themeName));
        for (const char* name : pageSymbols) {
            const QString symbol = QString::fromLatin1(name);
            EXPECT_TRUE(isDrawnSymbol(symbol) || !themeIconForSymbol(symbol).isNull()) << name << " " << themeName;
        }
        EXPECT_TRUE(themeIconForSymbol(QStringLiteral("no.such.symbol")).isNull());
    }
    QIcon::setThemeName(theme);
}

TEST(SymbolIcon, ATintedSymbolIsDrawnInTheColourAlone) {
    const QColor tint(255, 149, 0);
    for (const char* name : pageSymbols) {
        if (QByteArray(name).endsWith(".fill") && QByteArray(name) != "arrow.down.doc.fill" &&
            QByteArray(name) != "arrow.up.doc.fill" && QByteArray(name) != "checkmark.shield.fill" &&
            QByteArray(name) != "plus.circle.fill")
            continue;
        const QImage image = tintedSymbolPixmap(QString::fromLatin1(name), 20, 1, tint).toImage();
        ASSERT_EQ(image.size(), QSize(20, 20)) << name;
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128) continue;
                ++painted;
                // Premultiplied storage rounds faint pixels by a step or two.
                EXPECT_LE(std::abs(pixel.red() - tint.red()) + std::abs(pixel.green() - tint.green()) +
                              std::abs(pixel.blue() - tint.blue()), 6)
                    << name;
            }
        EXPECT_GT(painted, 4) << name;
    }
    for (int size : {11, 12, 14, 18, 20}) {
        const QPixmap pixmap = tintedSymbolPixmap(QStringLiteral("keyboard"), size, 1, tint);
        EXPECT_EQ(pixmap.size(), QSize(size, size));
    }
}

}  // namespace
