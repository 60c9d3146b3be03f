#include "PageShots.h"
#include "ShellFixture.h"

#include "app/Sidebar.h"
#include "app/SidebarFooter.h"
#include "app/SidebarPageList.h"
#include "app/StatusDot.h"
#include "app/components/Palette.h"

#include <QImage>

#include <functional>

namespace tavrel::test {
namespace {

// The colour drawn at the centre of a dot, read from a picture of the whole window.
QColor drawnColour(const QImage& picture, const QWidget& window, const QWidget& dot) {
    const QPoint centre = dot.mapTo(&window, dot.rect().center());
    return picture.pixelColor(centre * picture.devicePixelRatio());
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

// A faint grey dot blends with the band beneath it into another grey.
bool grey(const QColor& c) { return std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8; }

// Draws the whole window for each page in each state of the two modes and checks that the
// footer dot comes out in its colour; with TAVREL_WINDOW_SHOTS_DIR set, each picture is kept
// as window-<page>-<state>.png there (scripts/window-screenshots), at TAVREL_SHOT_SIZE.
TEST_F(ShellTest, EachPageInEachStateDrawsTheWholeWindow) {
    const QString folder = qEnvironmentVariable("TAVREL_WINDOW_SHOTS_DIR");
    showWindow();
    window().resize(shotSize());
    ASSERT_TRUE(waitFor([&] { return window().size() == shotSize(); }));
    // Each state's targets are listed before its pictures: the HDC page, shown first, does not
    // refresh again when its row is chosen once more.
    auto listTargets = [&](const QByteArray& lines, const QString& status) {
        setTargets(lines);
        model().refresh();
        ASSERT_TRUE(waitFor([&] { return !model().busy() && model().status() == status; }))
            << model().status().toStdString();
    };
    auto shoot = [&](const char* state, const std::function<bool(const QColor&)>& footerDot) {
        for (NavigationTab tab : allNavigationTabs) {
            window().sidebar()->pageList()->selectTab(tab);
            ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
            QCoreApplication::processEvents();
            const QImage picture = window().grab().toImage();
            const auto* dot = window().findChild<StatusDot*>(QStringLiteral("sidebarFooterDot"));
            EXPECT_TRUE(footerDot(drawnColour(picture, window(), *dot)))
                << state << " " << rawValue(tab).toStdString();
            if (!folder.isEmpty())
                picture.save(QStringLiteral("%1/window-%2-%3.png").arg(folder, rawValue(tab), QString::fromLatin1(state)));
        }
    };
    ASSERT_NO_FATAL_FAILURE(listTargets({}, QStringLiteral("没有连接的设备")));
    ASSERT_TRUE(model().selected().isEmpty());
    shoot("idle", grey);
    ASSERT_NO_FATAL_FAILURE(listTargets(fakeDevice.toUtf8() + '\n', QStringLiteral("已发现 1 台设备")));
    ASSERT_EQ(model().selected(), fakeDevice);
    shoot("hdc", [](const QColor& c) { return near(c, ui::blue()); });
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    shoot("companion", [](const QColor& c) { return near(c, ui::green()); });
    window().sidebar()->pageList()->selectTab(NavigationTab::hdc);
}

}  // namespace
}  // namespace tavrel::test
