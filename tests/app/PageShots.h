#pragma once

#include "LayoutCheck.h"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrel::test {

// The size every page is checked at, and drawn at for scripts/page-screenshots.
inline constexpr QSize pageShotSize(860, 660);

// Lays the page out at the shot size, checks that nothing sticks out or overlaps, and writes
// its picture as <name>.png when TAVREL_PAGE_SHOTS_DIR names a folder.
inline void checkAndShoot(QWidget& page, const QString& name) {
    SCOPED_TRACE(name.toStdString());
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

}  // namespace tavrel::test
