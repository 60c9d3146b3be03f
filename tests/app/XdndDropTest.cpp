// Drops from another X client over the real XDND protocol: the drag source helper runs in a
// process of its own, the pointer is driven through XTEST, and the windows under test learn of
// the drag only from the X server.

#include "XdndDragSource.h"

#include "HdcPageFixture.h"
#include "app/CompanionView.h"
#include "app/components/DragDropTargetArea.h"
#include "companion/CompanionFixture.h"

#include <QDropEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

using namespace tavrel;
using namespace tavrel::test;

namespace {

const QString plainTitle = QStringLiteral("将文件拖拽至此处快速发送");
const QString targetedTitle = QStringLiteral("松开鼠标立即发送文件");

QString title(const DragDropTargetArea& zone) { return zone.findChild<QLabel*>(QStringLiteral("dropTitle"))->text(); }

QPoint centreOf(const QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }

QStringList urlArguments(const QList<QUrl>& urls) {
    QStringList arguments;
    for (const QUrl& url : urls) arguments << QStringLiteral("--url") << url.toString(QUrl::FullyEncoded);
    return arguments;
}

// The screen positions at which drag events reached a window: proof that the window has
// handled the drag at a place, whether or not a widget took it.
class DragTrail : public QObject {
public:
    // The filter sits on the native window, ahead of the widgets, so a drag that no widget accepts
    // is recorded too. The window has to exist already, which is why trails are made after show().
    explicit DragTrail(QWindow* window) : window_(window) { window->installEventFilter(this); }

    // Both sides are in screen coordinates, and the widget's place is taken at the time of the
    // call, so the page must not scroll between the drag and this question.
    bool reached(const QWidget& widget) const {
        const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
        return std::any_of(points_.begin(), points_.end(), [&](const QPoint& p) { return area.contains(p); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Enter and move events both derive from QDropEvent, so one cast serves the two.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)
            points_ << window_->mapToGlobal(static_cast<QDropEvent*>(event)->position().toPoint());
        // The event has to travel on, or the zone under test would never see the drag.
        return false;
    }

private:
    QWindow* window_;
    QList<QPoint> points_;
};

// Brings the page's drop zone into the visible part of its scrolling column.
void scrollIntoView(QWidget& page, QWidget& zone) {
    page.findChild<QScrollArea*>()->ensureWidgetVisible(&zone);
    // The pointer is sent to the zone's centre, so that point must be visible and not merely some
    // edge of the zone.
    ASSERT_TRUE(waitFor([&] { return zone.visibleRegion().contains(zone.rect().center()); }));
    // A page lying over the helper's window could take the press that has to start the drag. These
    // assertions leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_FALSE(page.frameGeometry().intersects(XdndDragSource::window));
}

// Starts the helper's drag, carries it onto the middle of the zone and waits until the zone's
// window has handled it there; false when the drag never got that far.
bool hoverOver(XdndDragSource& drag, const QWidget& zone, const DragTrail& trail) {
    // The button must go down in the helper's window before the pointer leaves for the zone. The
    // wait below asks the trail and not isTargeted(), so that it also works for zones that refuse
    // the drag.
    if (!drag.start() || !drag.pickUp()) return false;
    drag.moveTo(centreOf(zone));
    return waitFor([&] { return trail.reached(zone); });
}

// The zone alone in a window of its own, as a page holds it.
class XdndDropTest : public testing::Test {
protected:
    void show(bool enabled) {
        // May be called again within a test: the old window takes its zone with it, since the
        // layout made the zone its child, while calls keeps what it has gathered.
        window = std::make_unique<QWidget>();
        // Spans x from 40 to 559, well left of the helper's window at x = 1200, so that neither
        // covers the other.
        window->setGeometry(40, 40, 520, 160);
        zone = new DragDropTargetArea(enabled, [this](const QList<QUrl>& urls) { calls << urls; });
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(zone);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // windowHandle() is null until the native window has been created, so the trail comes
        // last.
        trail = std::make_unique<DragTrail>(window->windowHandle());
    }

    std::unique_ptr<QWidget> window;
    DragDropTargetArea* zone = nullptr;
    std::unique_ptr<DragTrail> trail;
    // One entry for each call of the zone's handler, which tells three calls with one file from
    // one call with three.
    QList<QList<QUrl>> calls;
};

TEST_F(XdndDropTest, FilesFromAnotherClientArriveOneByOneInOrder) {
    show(true);
    // The names try a space with non-ASCII letters, the URL characters # and %, and a name without
    // a suffix.
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/报告 一.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/a#b%c.png")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/third"))};
    XdndDragSource drag(urlArguments(urls));
    ASSERT_TRUE(hoverOver(drag, *zone, *trail)) << drag.lines().join(' ').toStdString();
    // The source hears that a copy is welcome, and the zone shows it.
    ASSERT_TRUE(waitFor([&] { return drag.said("action copy"); })) << drag.lines().join(' ').toStdString();
    EXPECT_TRUE(zone->isTargeted());
    EXPECT_EQ(title(*zone), targetedTitle);

    EXPECT_EQ(drag.drop(), "copy");
    // The source may have its result before the handler has run for each file, so the count is
    // awaited before the entries are compared.
    ASSERT_TRUE(waitFor([&] { return calls.size() == urls.size(); }));
    for (qsizetype i = 0; i < urls.size(); ++i) {
        ASSERT_EQ(calls[i].size(), 1) << i;
        EXPECT_EQ(calls[i][0].toString().toStdString(), urls[i].toString().toStdString()) << i;
    }
    EXPECT_FALSE(zone->isTargeted());
    EXPECT_EQ(title(*zone), plainTitle);
}

TEST_F(XdndDropTest, ADragThatMovesOnLeavesThePlainLookAndDeliversNothing) {
    show(true);
    XdndDragSource drag(urlArguments({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));
    ASSERT_TRUE(hoverOver(drag, *zone, *trail));
    ASSERT_TRUE(waitFor([&] { return zone->isTargeted() && drag.said("action copy"); }));

    // Onto the window's margin, outside the zone.
    drag.moveTo(window->mapToGlobal(QPoint(8, 8)));
    // The point (8, 8) is inside the layout's 24-pixel margin, so the drag leaves the zone but not
    // the window. Waiting for the source's line as well keeps the release from overtaking the
    // refusal.
    ASSERT_TRUE(waitFor([&] { return !zone->isTargeted() && drag.said("action ignore"); }))
        << drag.lines().join(' ').toStdString();
    EXPECT_EQ(title(*zone), plainTitle);
    EXPECT_EQ(drag.drop(), "ignore");
    // Gives a handler call that the drop might have queued its chance to run before the check that
    // none came.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
}

// The first three cases bring an enabled zone something other than a local file; the last brings
// local files to a disabled zone, so each refusal has a single cause.
TEST_F(XdndDropTest, WhatIsNoFileOrFindsTheZoneDisabledIsRefused) {
    struct Case {
        const char* what;
        QStringList data;
        bool enabled;
    };
    const Case cases[] = {
        {"plain text", {QStringLiteral("--text"), QStringLiteral("/tmp/a.txt")}, true},
        {"a web address", {QStringLiteral("--url"), QStringLiteral("https://example.com/a.txt")}, true},
        {"a web address with its text", {QStringLiteral("--url"), QStringLiteral("http://example.com/"),
                                          QStringLiteral("--text"), QStringLiteral("http://example.com/")}, true},
        {"files on a disabled zone", urlArguments({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                                                   QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.enabled);
        // Lives for one turn of the loop, so this helper is gone before the next case puts its own
        // window in the same place.
        XdndDragSource drag(c.data);
        // Without proof that the drag arrived, the checks for the plain look would also pass for a
        // drag still on its way.
        ASSERT_TRUE(hoverOver(drag, *zone, *trail)) << drag.lines().join(' ').toStdString();
        EXPECT_FALSE(zone->isTargeted());
        EXPECT_EQ(title(*zone), plainTitle);
        EXPECT_EQ(drag.drop(), "ignore");
        QCoreApplication::processEvents();
        EXPECT_TRUE(calls.isEmpty());
        // Looks through all lines reported so far, so a copy that was offered briefly and then
        // withdrawn would show here.
        EXPECT_FALSE(drag.said("action copy"));
    }
}

using XdndHdcPageTest = HdcPageTest;

TEST_F(XdndHdcPageTest, TwoFilesFromAnotherClientSendTheFirstAndARefusalWithoutTarget) {
    showPage();
    ASSERT_FALSE(model->selected().isEmpty());
    writeFile(macPath(QStringLiteral("first.txt")), "one");
    writeFile(macPath(QStringLiteral("second.txt")), "two");
    const QList<QUrl> files{QUrl::fromLocalFile(macPath(QStringLiteral("first.txt"))),
                            QUrl::fromLocalFile(macPath(QStringLiteral("second.txt")))};
    auto* zone = find<DragDropTargetArea>(QStringLiteral("dropZone"));
    ASSERT_NO_FATAL_FAILURE(scrollIntoView(*view, *zone));
    DragTrail trail(view->windowHandle());
    const auto sends = [&] {
        int n = 0;
        // Each recorded command holding both "file" and "send" adds 1 to the count.
        for (const QStringList& call : calls()) n += call.contains(QStringLiteral("file")) && call.contains(QStringLiteral("send"));
        return n;
    };
    {
        // The enclosing block ends this helper before the second drag starts another at the same
        // screen position.
        XdndDragSource drag(urlArguments(files));
        ASSERT_TRUE(hoverOver(drag, *zone, trail));
        ASSERT_TRUE(waitFor([&] { return zone->isTargeted() && drag.said("action copy"); }));
        EXPECT_EQ(title(*zone), targetedTitle);
        EXPECT_EQ(drag.drop(), "copy");
        // The count alone could be reached while the transfer is still running; the phone's copy
        // is read only after the model is idle.
        ASSERT_TRUE(waitFor([&] { return sends() == 1 && !model->busy(); }, std::chrono::seconds(30)));
        QCoreApplication::processEvents();
        EXPECT_EQ(readFile(phonePath(QStringLiteral("/data/local/tmp/first.txt"))), QByteArray("one"));
        EXPECT_FALSE(QFile::exists(phonePath(QStringLiteral("/data/local/tmp/second.txt"))));
        // Counted again after the events have run, to catch a send for the second file that
        // started late.
        EXPECT_EQ(sends(), 1);
    }

    // With no target selected the same zone must refuse a file, and the count of sends must stay
    // at 1.
    model->setSelected(QString());
    XdndDragSource drag(urlArguments({files[1]}));
    ASSERT_TRUE(hoverOver(drag, *zone, trail));
    EXPECT_FALSE(zone->isTargeted());
    EXPECT_EQ(title(*zone), plainTitle);
    EXPECT_EQ(drag.drop(), "ignore");
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(sends(), 1);
}

class XdndCompanionPageTest : public CompanionTest {
protected:
    void TearDown() override {
        // The view was given the model of the base fixture, so it has to go before the base tears
        // down.
        view.reset();
        CompanionTest::TearDown();
    }
    std::unique_ptr<CompanionView> view;
};

TEST_F(XdndCompanionPageTest, TwoFilesFromAnotherClientStartOneTransfer) {
    view = std::make_unique<CompanionView>(model_.get());
    view->resize(860, 660);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    pair();
    QList<QUrl> files;
    for (const char* name : {"first.txt", "second.txt"}) {
        QFile file(scratch_.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
        // The file closes when it leaves the scope at the end of each turn, which writes its
        // contents out before the drag.
        files << QUrl::fromLocalFile(file.fileName());
    }
    auto* zone = view->findChild<DragDropTargetArea*>(QStringLiteral("dropZone"));
    ASSERT_NE(zone, nullptr);
    // A disabled zone refuses files, so the drag must not start until pairing has enabled it.
    ASSERT_TRUE(waitFor([&] { return zone->isEnabled() && zone->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(scrollIntoView(*view, *zone));
    DragTrail trail(view->windowHandle());

    XdndDragSource drag(urlArguments(files));
    ASSERT_TRUE(hoverOver(drag, *zone, trail));
    ASSERT_TRUE(waitFor([&] { return zone->isTargeted() && drag.said("action copy"); }));
    EXPECT_EQ(title(*zone), targetedTitle);
    EXPECT_EQ(drag.drop(), "copy");

    ASSERT_TRUE(waitFor([&] { return model_->sendingFile(); }));
    const QJsonObject offer = phone_.receive(QStringLiteral("phone"));
    EXPECT_EQ(FakePhone::headerOf(offer).value("type").toString(), QStringLiteral("file.offer"));
    // The offered name shows which of the two dropped files was taken: the first in the list.
    EXPECT_EQ(QJsonDocument::fromJson(FakePhone::payloadOf(offer)).object().value("name").toString(),
              QStringLiteral("first.txt"));
    // The test sends no answer to the offer, so the transfer is still pending while the zone is
    // checked.
    EXPECT_FALSE(zone->isEnabled());
    // A second transfer would have been offered before the cancellation of the first.
    model_->cancelFile();
    EXPECT_EQ(FakePhone::headerOf(phone_.receive(QStringLiteral("phone"))).value("type").toString(),
              QStringLiteral("file.cancel"));
}

}  // namespace
