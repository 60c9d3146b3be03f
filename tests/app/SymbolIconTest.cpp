#include "desktop/SymbolIcon.h"

#include <QImage>
#include <QSet>

#include <cstdlib>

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

// The filled status symbols keep the theme's own colours, so their white marks stay visible.
TEST(SymbolIcon, StatusEmblemsKeepTheirMark) {
    for (const char* name : {"checkmark.circle.fill", "exclamationmark.triangle.fill"}) {
        const QImage image = tintedSymbolPixmap(QString::fromLatin1(name), 16, 1, QColor(52, 168, 83)).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() == 255) colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 2) << name;
    }
}

TEST(SymbolIcon, EverySymbolOfThePagesComesFromTheTheme) {
    for (const char* name : pageSymbols)
        EXPECT_FALSE(themeIconForSymbol(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_TRUE(themeIconForSymbol(QStringLiteral("no.such.symbol")).isNull());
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
