// The cards, tiles, footer and drop zone draw their rounded faces once and reuse the picture;
// what a user sees must still follow every change of state, size and palette.
#include "app/components/DragDropTargetArea.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/IconTile.h"
#include "app/components/ModernCard.h"
#include "app/components/ScrollBarFace.h"
#include "app/components/Palette.h"
#include "app/components/StatusFooterView.h"

#include "support/WaitFor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tavrel;

namespace {

// A component to test, with a function that builds it instead of a finished widget: the tests need
// a fresh one, never drawn before, to compare with one that has been drawn already.
struct Case {
    const char* name;
    QSize size;
    std::function<std::unique_ptr<QWidget>()> make;
    // Into the other look and back (which may take a short animation); none for a component
    // without states.
    std::function<void(QWidget&)> change;
    // Must be set wherever change is: the test checks change alone before it calls both, and
    // calling an empty std::function throws.
    std::function<void(QWidget&)> revert;
};

// QWidget::grab paints the widget and its children into a pixmap even while the widget is hidden,
// so most of these tests need no window. As QImages, two pictures compare by their pixels.
QImage shot(QWidget& widget) { return widget.grab().toImage(); }

// A point on the face, clear of the content that the margins keep away from the edges.
QPoint facePoint(const QWidget& widget) { return {4, widget.height() / 2}; }

// Sends the enter event straight to the card, wherever the real pointer is, and waits for the
// highlight to reach its full strength, so that the next picture shows the end state and not a
// frame on the way. A failed ASSERT leaves only this helper; the calling test goes on.
void hover(QWidget& card) {
    const QPointF inside(5, 5);
    QEnterEvent enter(inside, card.mapToGlobal(inside), card.mapToGlobal(inside));
    QApplication::sendEvent(&card, &enter);
    ASSERT_TRUE(test::waitFor([&] {
        // Compared as 8-bit RGBA, because QColor keeps 16 bits per channel: two colours that paint
        // alike could still be unequal as QColor.
        return static_cast<FeatureActionCard&>(card).borderColor().rgba() == ui::withOpacity(ui::teal(), 0.3).rgba();
    }));
}

// Returns without waiting for the highlight to fade; the caller polls for the plain picture
// instead.
void unhover(QWidget& card) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
}

// The event only points at the mime data, which ends with this function, while the zone stays
// targeted until dragAway() sends a leave event, which carries no data.
void dragFileOver(QWidget& zone) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&zone, &enter);
    ASSERT_TRUE(static_cast<DragDropTargetArea&>(zone).isTargeted());
}

// Checked without a wait: the zone must give up its targeted state while it handles the event.
void dragAway(QWidget& zone) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(&zone, &leave);
    ASSERT_FALSE(static_cast<DragDropTargetArea&>(zone).isTargeted());
}

// The components under test, each with the size it is first drawn at. Those with empty functions
// are left out of the state test but still go through the size and palette tests.
std::vector<Case> cases() {
    return {
        {"ModernCard", {300, 120}, [] { return std::make_unique<ModernCard>(); }, {}, {}},
        {"FeatureActionCard", {320, 64},
         [] {
             // The tint has to stay teal: hover() waits for a border of teal at 0.3 and would time
             // out with another colour.
             return std::make_unique<FeatureActionCard>(QStringLiteral("标题"), QStringLiteral("说明"),
                                                        QStringLiteral("display"), ui::teal());
         },
         hover, unhover},
        {"DragDropTargetArea", {400, 70},
         [] { return std::make_unique<DragDropTargetArea>(true, [](const QList<QUrl>&) {}); }, dragFileOver, dragAway},
        {"StatusFooterView", {400, 36},
         [] { return std::make_unique<StatusFooterView>(QStringLiteral("尚未连接"), false); }, {}, {}},
    };
}

// Gives the widget its size before anything draws it, so its first picture is already made at that
// size.
std::unique_ptr<QWidget> made(const Case& c, QSize size) {
    std::unique_ptr<QWidget> widget = c.make();
    widget->resize(size);
    return widget;
}

// A face kept too long shows up in two ways here: the changed widget still looks plain, or the
// reverted one never gets back to the first picture.
TEST(CachedFaces, AStateChangeShowsTheOtherLookAndBackExactly) {
    for (const Case& c : cases()) {
        if (!c.change) continue;
        SCOPED_TRACE(c.name);
        auto widget = made(c, c.size);
        const QImage plain = shot(*widget);
        c.change(*widget);
        EXPECT_NE(shot(*widget), plain);
        // The hover highlight fades out over a few frames; its end is the plain look exactly.
        c.revert(*widget);
        // Takes a new picture on each try, since the fade needs several frames before the pixels
        // match again.
        EXPECT_TRUE(test::waitFor([&] { return shot(*widget) == plain; }));
    }
}

TEST(CachedFaces, ANewSizeDrawsTheFaceAtThatSize) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto widget = made(c, c.size);
        // Drawn only for its effect: the widget now has a picture of the old size to keep. Without
        // this, the resized widget would be drawn for the first time below and the comparison
        // would show nothing about reuse.
        shot(*widget);
        // Both sides grow, by different amounts: 300 by 120 becomes 357 by 143.
        const QSize other = c.size + QSize(57, 23);
        widget->resize(other);
        EXPECT_EQ(shot(*widget), shot(*made(c, other)));
    }
}

TEST(CachedFaces, ANewPaletteDrawsTheFaceInItsColours) {
    // Puts the application's palette back even when a failed ASSERT leaves the test in the middle
    // of a case; otherwise later tests would run in the dark colours.
    struct PaletteGuard {
        QPalette saved = QApplication::palette();
        ~PaletteGuard() { QApplication::setPalette(saved); }
    } guard;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto widget = made(c, c.size);
        const QRgb before = shot(*widget).pixel(facePoint(*widget));
        QPalette dark = guard.saved;
        dark.setColor(QPalette::Window, QColor(30, 30, 32));
        dark.setColor(QPalette::Base, QColor(50, 20, 20));
        dark.setColor(QPalette::WindowText, QColor(255, 80, 80));
        QApplication::setPalette(dark);
        // Drawing has to wait until the new application palette has reached this widget.
        ASSERT_TRUE(test::waitFor([&] { return widget->palette().color(QPalette::Window) == QColor(30, 30, 32); }));
        const QRgb after = shot(*widget).pixel(facePoint(*widget));
        EXPECT_NE(after, before);
        // The reference widget is built while the dark palette is in force, so it has never been
        // drawn in the old colours. It has the same size, so the same point lies on its face.
        EXPECT_EQ(after, shot(*made(c, c.size)).pixel(facePoint(*widget)));
        // Restored within the loop as well, so that the next case takes its first colour from the
        // saved palette.
        QApplication::setPalette(guard.saved);
    }
}

TEST(CachedFaces, AnIconTileTakesItsNewFill) {
    ui::IconTile tile(QStringLiteral("display"), 44, 12, 20);
    tile.setColors(ui::withOpacity(ui::blue(), 0.12), ui::blue());
    const QImage blue = shot(tile);
    tile.setColors(ui::withOpacity(ui::orange(), 0.12), ui::blue());
    // This tile never had the blue fill. Equal pictures therefore mean that nothing of the old
    // fill is left in the first tile.
    ui::IconTile orange(QStringLiteral("display"), 44, 12, 20);
    orange.setColors(ui::withOpacity(ui::orange(), 0.12), ui::blue());
    EXPECT_NE(shot(tile), blue);
    EXPECT_EQ(shot(tile), shot(orange));
}

// The same bar drawn by the style on every paint and from the kept picture: alike at first and
// after every change of value, size and press.
TEST(CachedFaces, AScrollBarLooksAsTheStyleDrawsItAfterEachChange) {
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        GTEST_SKIP() << "the bar keeps its picture under the Fusion style only";
    // Builds two bars that differ only in whether the face is cached, so a difference between
    // their pictures comes from the cache.
    const auto bar = [](bool cached) {
        auto made = std::make_unique<QScrollBar>(Qt::Vertical);
        made->setRange(0, 1000);
        made->setPageStep(200);
        made->resize(14, 400);
        if (cached) ui::cacheScrollBarFace(made.get());
        return made;
    };
    auto cached = bar(true);
    auto plain = bar(false);
    // Shows that the cached bar really has a style of its own. With the application's style on
    // both bars, the comparisons below would hold without testing the cache.
    ASSERT_NE(cached->style(), QApplication::style());
    const QImage first = shot(*cached);
    EXPECT_EQ(first, shot(*plain));

    for (QScrollBar* each : {cached.get(), plain.get()}) each->setValue(500);
    EXPECT_NE(shot(*cached), first);
    EXPECT_EQ(shot(*cached), shot(*plain));

    for (QScrollBar* each : {cached.get(), plain.get()}) each->resize(14, 250);
    EXPECT_EQ(shot(*cached), shot(*plain));

    // A pressed handle shows the highlighted outline.
    const QImage released = shot(*cached);
    // The press must land on the handle. At value 500 of 0 to 1000 the handle sits halfway along
    // the bar, and (7, 125) is the middle of 14 by 250; isSliderDown() confirms the hit. The
    // button stays down for the pictures that follow.
    for (QScrollBar* each : {cached.get(), plain.get()}) {
        each->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(each));
        QTest::mousePress(each, Qt::LeftButton, {}, QPoint(7, 125));
        ASSERT_TRUE(each->isSliderDown());
    }
    // Checked first, because two bars that both ignored the press would also look alike.
    EXPECT_NE(shot(*cached), released);
    EXPECT_EQ(shot(*cached), shot(*plain));
}

}  // namespace
