#pragma once

#include "LayoutCheck.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrel::test {

// The size every page is checked at, and drawn at for scripts/page-screenshots: the window's
// ideal 860 × 660 unless TAVREL_SHOT_SIZE asks for another, such as "760x580".
inline QSize shotSize() {
    const QStringList parts = qEnvironmentVariable("TAVREL_SHOT_SIZE").split(u'x');
    if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0) return {parts[0].toInt(), parts[1].toInt()};
    return {860, 660};
}

// Lays the page out at the shot size, checks that nothing sticks out or overlaps, and writes
// its picture as <name>.png when TAVREL_PAGE_SHOTS_DIR names a folder.
inline void checkAndShoot(QWidget& page, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    const QSize pageShotSize = shotSize();
    page.resize(pageShotSize);
    if (!page.isVisible()) page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    EXPECT_EQ(layoutProblems(page), QStringList());
    const QImage image = page.grab().toImage();
    EXPECT_EQ(image.size() / image.devicePixelRatio(), pageShotSize);
    EXPECT_TRUE(hasContent(image));
    const QString folder = qEnvironmentVariable("TAVREL_PAGE_SHOTS_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }
}

// The page's column scrolled to its end, to see the cards below the fold.
inline void scrollToEnd(QWidget& page) {
    auto* area = page.findChild<QScrollArea*>(QStringLiteral("pageScroll"));
    ASSERT_NE(area, nullptr);
    QCoreApplication::processEvents();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

}  // namespace tavrel::test
