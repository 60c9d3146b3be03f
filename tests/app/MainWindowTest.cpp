/*
 * Tests the main window together with its two controllers: sizes, first paint, sidebar state, page
 * changes, hot-key routing, closing and activation. Two facts decide most of it, whether a device
 * is selected and whether a phone is paired, and the tests switch them with setSelected(),
 * pairPhone() and unpairPhone(). The footer, the dots, the shortcuts page and the target of a hot
 * key must all follow, with the phone ahead of the device. Hot-key tests put or expect a marker
 * title in the toast, so an unchanged title shows that a press had no effect.
 */
#include "ShellFixture.h"

#include "app/CompanionView.h"
#include "app/ContentView.h"
#include "app/ShortcutsGuideView.h"
#include "app/Sidebar.h"
#include "app/SidebarPageList.h"
#include "app/SidebarFooter.h"
#include "app/StatusDot.h"
#include "app/components/Palette.h"
#include "WindowManager.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QTimer>

namespace tavrel::test {
namespace {

// The object name is a fixed prefix plus the tab's raw value, and the dot must exist, as the
// result is used without a null check.
QColor dot(const MainWindow& window, NavigationTab tab) {
    return window.findChild<StatusDot*>(QStringLiteral("sidebarDot_") + rawValue(tab))->colour();
}

// Drags the splitter handle between the sidebar and the page by dx, as a mouse would.
void dragSplitter(QSplitter* splitter, int dx) {
    // QSplitter's handle 0 is always hidden; handle 1 is the one between the first and the second
    // widget.
    QWidget* handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    const QPoint to = from + QPoint(dx, 0);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    // The button state of a release describes what is still held afterwards, hence NoButton while
    // the event's own button stays the left one.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST_F(ShellTest, TheWindowOpensAtItsIdealSizeAndHoldsTheSidebarBetweenItsLimits) {
    showWindow();
    EXPECT_EQ(window().size(), QSize(860, 660));
    EXPECT_EQ(window().minimumSize(), QSize(760, 580));
    QWidget* sidebar = window().sidebar();
    EXPECT_EQ(sidebar->width(), 240);

    // From 240, a drag of -200 asks for 40 and stops at 220. The next one asks for 620 and stops
    // at 280.
    dragSplitter(window().splitter(), -200);
    EXPECT_EQ(sidebar->width(), 220);
    dragSplitter(window().splitter(), 400);
    EXPECT_EQ(sidebar->width(), 280);

    // A wider window widens the page, not the sidebar; a smaller one stops at the minimum.
    window().resize(1300, 800);
    ASSERT_TRUE(waitFor([&] { return window().width() == 1300; }));
    EXPECT_EQ(sidebar->width(), 280);
    window().resize(500, 400);
    // 500 x 400 is below the minimum on both sides, so the window ends at 760 x 580.
    ASSERT_TRUE(waitFor([&] { return window().width() == 760; }));
    EXPECT_EQ(window().height(), 580);
    EXPECT_GE(sidebar->width(), 220);
    EXPECT_LE(sidebar->width(), 280);
}

// The page is built after the window was shown, but the window's first frame already holds it.
TEST_F(ShellTest, TheFirstPaintOfTheWindowShowsTheHdcPage) {
    // Records what the window held at the moment of the first paint; later paints are ignored
    // through the painted flag. Returning false lets each event go on to the sidebar, so watching
    // does not change the painting.
    struct FirstPaint : QObject {
        const MainWindow* window = nullptr;
        bool painted = false;
        bool pageShown = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                pageShown = qobject_cast<const ContentView*>(window->page()) && window->page()->isVisible();
            }
            return false;
        }
    } firstPaint;
    firstPaint.window = &window();
    // Must be installed before the window is shown, or the first paint would be missed. The filter
    // is a local object, and QObject takes it off the sidebar when it is destroyed.
    window().sidebar()->installEventFilter(&firstPaint);
    showWindow();
    ASSERT_TRUE(waitFor([&] { return firstPaint.painted; }));
    EXPECT_TRUE(firstPaint.pageShown);
    EXPECT_EQ(model().selected(), fakeDevice);
}

// Steps through the four combinations of device and phone and ends where the second step was, with
// neither. Each dot depends on its own controller alone, while the footer shows the phone's mode
// whenever one is paired: with both present it reads the same as with the phone alone.
TEST_F(ShellTest, FooterAndDotsFollowTheControllersByTheTable) {
    showWindow();
    // An idle dot is fainter than the idle footer dot, 0.3 against 0.4 opacity, so the two colours
    // must not be swapped.
    const QColor idle = ui::withOpacity(ui::secondary(), 0.3);
    SidebarFooter* footer = window().sidebar()->footer();
    auto expectState = [&](const char* text, const QColor& footerDot, const QColor& hdcDot,
                           const QColor& companionDot, const char* step) {
        EXPECT_EQ(footer->text(), QString::fromUtf8(text)) << step;
        EXPECT_EQ(footer->dotColour(), footerDot) << step;
        EXPECT_EQ(dot(window(), NavigationTab::hdc), hdcDot) << step;
        EXPECT_EQ(dot(window(), NavigationTab::companion), companionDot) << step;
    };
    // The HDC page's refresh at launch has selected the fake's target.
    EXPECT_EQ(model().selected(), fakeDevice);
    expectState("当前快捷键：HDC 模式生效", ui::blue(), ui::green(), idle, "device selected");
    model().setSelected(QString());
    expectState("快捷键就绪 (等待连接设备)", ui::withOpacity(ui::secondary(), 0.4), idle, idle, "no device");
    model().setSelected(fakeDevice);
    // pairPhone() can fail with a fatal assertion, which only leaves the helper; the wrapper stops
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    expectState("当前快捷键：配套模式生效", ui::green(), ui::green(), ui::green(), "both");
    model().setSelected(QString());
    expectState("当前快捷键：配套模式生效", ui::green(), idle, ui::green(), "phone alone");
    ASSERT_NO_FATAL_FAILURE(unpairPhone());
    expectState("快捷键就绪 (等待连接设备)", ui::withOpacity(ui::secondary(), 0.4), idle, idle, "nothing");
}

TEST_F(ShellTest, HotKeysFollowTheCompanionLinkWhileADeviceIsSelected) {
    showWindow();
    model().setSelected(fakeDevice);
    pressRemotePaste();
    EXPECT_TRUE(hdcTookRemotePaste()) << toastTitle().toStdString();

    ASSERT_NO_FATAL_FAILURE(pairPhone());
    markToast();
    pressRemotePaste();
    // The device is still selected here, so a request arriving at the phone shows that the link
    // takes the press away from hdc.
    const QJsonObject asked = phone_.receive(QStringLiteral("phone"));
    EXPECT_EQ(FakePhone::headerOf(asked).value("type").toString(), QStringLiteral("clipboard.request"));
    EXPECT_EQ(toastMessage(), QStringLiteral("正在向手机请求剪贴板内容…"));

    ASSERT_NO_FATAL_FAILURE(unpairPhone());
    // The paste started by the first press may still be running; the next press needs an idle
    // controller to be taken.
    ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
    pressRemotePaste();
    EXPECT_TRUE(hdcTookRemotePaste()) << toastTitle().toStdString();

    // No device and no phone: the press goes nowhere.
    ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
    model().setSelected(QString());
    // Puts a known title in place of the last paste's toast, so that any new toast would show in
    // the comparison below.
    markToast();
    pressRemotePaste();
    EXPECT_EQ(toastTitle(), markTitle());
}

TEST_F(ShellTest, APageLeftAndShownAgainFindsItsControllerUnchanged) {
    showWindow();
    SidebarPageList* pages = window().sidebar()->pageList();
    pages->selectTab(NavigationTab::companion);
    auto* field = window().page()->findChild<QLineEdit*>(QStringLiteral("addressField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("127.0.0.1"));
    QTest::keyClicks(field, QStringLiteral("5"));
    EXPECT_EQ(companion().address(), QStringLiteral("127.0.0.15"));
    const QWidget* before = window().page();

    pages->selectTab(NavigationTab::shortcuts);
    EXPECT_NE(qobject_cast<ShortcutsGuideView*>(window().page()), nullptr);
    pages->selectTab(NavigationTab::companion);
    // Coming back builds a new page. The old pointer is only compared and never followed, since
    // its page may be gone.
    EXPECT_NE(window().page(), before);
    ASSERT_NE(qobject_cast<CompanionView*>(window().page()), nullptr);
    // The field has to be looked up again because the earlier one belonged to the page that was
    // left. Its text now comes from the controller.
    field = window().page()->findChild<QLineEdit*>(QStringLiteral("addressField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("127.0.0.15"));

    pages->selectTab(NavigationTab::hdc);
    EXPECT_NE(qobject_cast<ContentView*>(window().page()), nullptr);
    ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
}

// The shortcuts page holds the two facts as plain values: the window hands it fresh ones on
// every change while it is on screen.
TEST_F(ShellTest, TheShortcutsPageMarksTheRoutingRuleAsTheModesChange) {
    showWindow();
    window().sidebar()->pageList()->selectTab(NavigationTab::shortcuts);
    ASSERT_NE(qobject_cast<ShortcutsGuideView*>(window().page()), nullptr);
    // The marker's object name is the rule's name plus "Marker", such as "hdcRuleMarker".
    // isVisible() is true only if the page and the window are visible too.
    auto marked = [&](const char* rule) {
        return window().page()->findChild<QLabel*>(QString::fromLatin1(rule) + QStringLiteral("Marker"))->isVisible();
    };
    EXPECT_FALSE(marked("companionRule"));
    EXPECT_TRUE(marked("hdcRule"));
    model().setSelected(QString());
    EXPECT_FALSE(marked("hdcRule"));
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    EXPECT_TRUE(marked("companionRule"));
    // With a phone paired, selecting a device must not move the mark: at most one rule is marked,
    // and the phone's comes first.
    model().setSelected(fakeDevice);
    EXPECT_TRUE(marked("companionRule"));
    EXPECT_FALSE(marked("hdcRule"));
    ASSERT_NO_FATAL_FAILURE(unpairPhone());
    EXPECT_FALSE(marked("companionRule"));
    EXPECT_TRUE(marked("hdcRule"));
}

// A selected device is not enough for a hot key to work: until the window is first shown, the
// press reaches neither the device nor the toast.
TEST_F(ShellTest, AHotKeyBeforeTheWindowIsFirstShownDoesNothing) {
    model().setSelected(fakeDevice);
    pressRemotePaste();
    EXPECT_EQ(toastTitle(), markTitle());
    EXPECT_FALSE(model().busy());

    showWindow();
    pressRemotePaste();
    EXPECT_TRUE(hdcTookRemotePaste()) << toastTitle().toStdString();
    ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
}

TEST_F(ShellTest, ChangesWhileTheWindowIsHiddenWaitForItsNextShow) {
    showWindow();
    // Clearing the selection while the window is visible makes "no device" the last state passed
    // on. The device chosen after hide() is therefore not known to the hot keys yet, and the press
    // does nothing.
    model().setSelected(QString());
    window().hide();
    model().setSelected(fakeDevice);
    pressRemotePaste();
    EXPECT_EQ(toastTitle(), markTitle());
    // Shown again, the window sends the flags as they are now.
    showWindow();
    pressRemotePaste();
    EXPECT_TRUE(hdcTookRemotePaste()) << toastTitle().toStdString();
    ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
}

TEST_F(ShellTest, ClosingTheLastWindowEndsTheEventLoop) {
    app_->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    bool gaveUp = false;
    // A timer of zero fires once exec() runs, so the window closes inside the event loop, where
    // closing the last window can end it.
    QTimer::singleShot(0, &window(), [&] { window().close(); });
    // Keeps a loop that does not end from blocking the run: after 20 seconds it exits with 2
    // instead of 0 and sets the flag, so both checks below fail.
    QTimer::singleShot(std::chrono::seconds(20), qApp, [&] {
        gaveUp = true;
        QCoreApplication::exit(2);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(lastClosed.size(), 1);
}

TEST_F(ShellTest, LaunchBringsTheWindowToTheFrontOverAnotherActiveWindow) {
    WindowManager manager;
    ASSERT_TRUE(manager.waitUntilRunning());
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    // The other window must really be active first; otherwise the launch would have nothing to
    // come in front of and the test would prove nothing.
    ASSERT_TRUE(waitFor([&] { return other.isActiveWindow(); }));
    app_->applicationDidFinishLaunching();
    EXPECT_TRUE(waitFor([&] { return window().isActiveWindow(); }));
}

}  // namespace
}  // namespace tavrel::test
