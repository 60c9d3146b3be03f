/*
 * Sends hand-made drag and drop events to a zone and checks three things: whether the event was
 * accepted, whether the zone looks targeted, and what reached the handler. Handler calls are
 * collected in the fixture and come on a later turn of the event loop, so tests that expect files
 * wait for them. A test that expects none after a drop first runs the pending events.
 */
#include "app/components/DragDropTargetArea.h"

#include "support/WaitFor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

class DragDropTargetAreaTest : public testing::Test {
protected:
    // One entry per handler call, each with the URLs of that call, so the tests can tell two calls
    // with one file from one call with two.
    QList<QList<QUrl>> calls;
    DragDropTargetArea::DropHandler handler = [this](const QList<QUrl>& urls) { calls << urls; };

    // The caller owns the returned data and must keep it alive until the last event that carries
    // it has been handled.
    static QMimeData* files(const QList<QUrl>& urls) {
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    // sendEvent delivers at once, so the answer can be read from the event as soon as it returns.
    static bool enter(QWidget& zone, QMimeData* data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(&zone, &event);
        return event.isAccepted();
    }
    static bool drop(QWidget& zone, QMimeData* data) {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(&zone, &event);
        return event.isAccepted();
    }
    static QString title(const QWidget& zone) { return zone.findChild<QLabel*>(QStringLiteral("dropTitle"))->text(); }
};

TEST_F(DragDropTargetAreaTest, EachDroppedFileArrivesAloneOnALaterTurn) {
    // The zone gets a copy of the fixture's handler, which writes to calls through the captured
    // fixture pointer. The fixture outlives the zone, as the zone is local to the test.
    DragDropTargetArea zone(true, handler);
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/第二.png"))};
    std::unique_ptr<QMimeData> data(files(urls));
    EXPECT_TRUE(enter(zone, data.get()));
    EXPECT_TRUE(zone.isTargeted());
    EXPECT_EQ(title(zone), QStringLiteral("松开鼠标立即发送文件"));
    EXPECT_TRUE(drop(zone, data.get()));
    EXPECT_FALSE(zone.isTargeted());
    EXPECT_EQ(title(zone), QStringLiteral("将文件拖拽至此处快速发送"));
    // Still empty right after the drop: the handler must not run inside the delivery of the event.
    EXPECT_TRUE(calls.isEmpty());
    ASSERT_TRUE(test::waitFor([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[0], QList<QUrl>{urls[0]});
    EXPECT_EQ(calls[1], QList<QUrl>{urls[1]});
}

TEST_F(DragDropTargetAreaTest, ADisabledZoneRefusesAndKeepsItsPlainLook) {
    DragDropTargetArea zone(false, handler);
    std::unique_ptr<QMimeData> data(files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));
    EXPECT_FALSE(enter(zone, data.get()));
    EXPECT_FALSE(zone.isTargeted());
    EXPECT_EQ(title(zone), QStringLiteral("将文件拖拽至此处快速发送"));
    // This drop comes without an accepted enter before it, so the zone has to refuse it by itself.
    EXPECT_FALSE(drop(zone, data.get()));
    // Gives a call queued by mistake the chance to arrive before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(DragDropTargetAreaTest, OnlyFileUrlsAreTaken) {
    DragDropTargetArea zone(true, handler);
    std::unique_ptr<QMimeData> web(files({QUrl(QStringLiteral("https://example.com/a.txt"))}));
    EXPECT_FALSE(enter(zone, web.get()));
    std::unique_ptr<QMimeData> text(new QMimeData);
    // Text that merely looks like a path carries no URL and is refused.
    text->setText(QStringLiteral("/tmp/a.txt"));
    EXPECT_FALSE(enter(zone, text.get()));
    EXPECT_FALSE(zone.isTargeted());

    // A mixed drag hands over its files and skips the rest.
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    std::unique_ptr<QMimeData> mixed(files({QUrl(QStringLiteral("https://example.com/")), file}));
    EXPECT_TRUE(enter(zone, mixed.get()));
    EXPECT_TRUE(drop(zone, mixed.get()));
    ASSERT_TRUE(test::waitFor([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls[0], QList<QUrl>{file});
}

TEST_F(DragDropTargetAreaTest, DisablingWhileTargetedDropsTheHighlight) {
    DragDropTargetArea zone(true, handler);
    std::unique_ptr<QMimeData> data(files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));
    ASSERT_TRUE(enter(zone, data.get()));
    // No leave event is sent, so disabling alone has to end the targeted state.
    zone.setEnabled(false);
    EXPECT_FALSE(zone.isTargeted());
}

}  // namespace
