#include "desktop/GlobalToastHUD.h"
#include "desktop/ToastHUDView.h"
#include "platform/PrivateTempDir.h"

#include "support/WaitFor.h"
#include "Compositor.h"
#include "HelperProgram.h"
#include "OtherProgramWindow.h"
#include "PrivateDisplay.h"
#include "WindowManager.h"
#include "UserKeyboard.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavrel;

namespace {

using std::chrono::milliseconds;

bool cardSettles(GlobalToastHUD& hud) {
    return test::waitFor([&] {
        return hud.panel() && hud.panel()->isVisible() && !hud.panel()->isAnimating() &&
               QTest::qWaitForWindowExposed(hud.panel(), 1);
    });
}

class ToastTest : public testing::Test {
protected:
    GlobalToastHUD& hud = GlobalToastHUD::shared();

    void TearDown() override {
        // Leave the panel hidden for the next test in this process.
        hud.show({}, {}, ToastType::info, 0);
        test::waitFor([&] { return !hud.panel()->isVisible(); });
    }

    static bool waitUntil(const QElapsedTimer& clock, milliseconds elapsed) {
        return test::waitFor([&] { return clock.elapsed() >= elapsed.count(); }, elapsed + std::chrono::seconds(5));
    }

    bool waitForSettledCard() { return cardSettles(hud); }
};

TEST_F(ToastTest, IsPlacedAtTheTopRightOfTheAvailableAreaAndNeverTakesInput) {
    hud.show(QStringLiteral("已复制"), QStringLiteral("手机剪贴板已复制并粘贴到 Mac"));
    ASSERT_NE(hud.panel(), nullptr);
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.type(), ToastType::info);
    ASSERT_TRUE(waitForSettledCard());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(hud.panel()->geometry(),
              QRect(area.x() + area.width() - 360, area.y() + 20, 340, 76));
    const Qt::WindowFlags flags = hud.panel()->windowFlags();
    for (const auto flag : {Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                            Qt::WindowTransparentForInput, Qt::FramelessWindowHint})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(hud.panel()->testAttribute(Qt::WA_ShowWithoutActivating));

    EXPECT_EQ(hud.panel()->objectName(), "toast");
    EXPECT_EQ(hud.panel()->accessibleName(), "已复制");
    EXPECT_EQ(hud.panel()->accessibleDescription(), "手机剪贴板已复制并粘贴到 Mac");

    // The panel is made once and kept, and names what it shows now.
    ToastHUDView* const first = hud.panel();
    hud.show(QStringLiteral("第二条"), QString(), ToastType::error);
    EXPECT_EQ(hud.panel(), first);
    EXPECT_EQ(hud.panel()->accessibleName(), "第二条");
    EXPECT_EQ(hud.panel()->accessibleDescription(), "");
}

TEST_F(ToastTest, ANewToastReplacesTheVisibleOneAndRestartsTheFullDuration) {
    QElapsedTimer clock;
    clock.start();
    hud.show(QStringLiteral("第一条"), QStringLiteral("旧消息"), ToastType::info, 0.6);
    ASSERT_TRUE(waitUntil(clock, milliseconds(300)));
    // Read before show: the timers start inside it, and elapsed() counts whole milliseconds.
    const qint64 second = clock.elapsed();
    hud.show(QStringLiteral("第二条"), QStringLiteral("新消息"), ToastType::success, 0.6);
    EXPECT_EQ(hud.title(), QStringLiteral("第二条"));
    EXPECT_EQ(hud.message(), QStringLiteral("新消息"));
    EXPECT_EQ(hud.type(), ToastType::success);

    // Past the first toast's end (0.6 s + 0.25 s fade) the card is still there.
    ASSERT_TRUE(waitUntil(clock, milliseconds(950)));
    if (clock.elapsed() < second + 600) {
        EXPECT_TRUE(hud.isVisible());
        EXPECT_TRUE(hud.panel()->isVisible());
    }
    ASSERT_TRUE(test::waitFor([&] { return !hud.isVisible(); }));
    EXPECT_GE(clock.elapsed(), second + 600);
    EXPECT_TRUE(hud.panel()->isVisible()) << "fading, not yet ordered out";
    ASSERT_TRUE(test::waitFor([&] { return !hud.panel()->isVisible(); }));
    EXPECT_GE(clock.elapsed(), second + 850);
}

TEST_F(ToastTest, AToastDuringTheFadeComesBackWithoutBeingOrderedOut) {
    hud.show(QStringLiteral("第一条"), QString(), ToastType::info, 0.05);
    ASSERT_TRUE(test::waitFor([&] { return !hud.isVisible(); }));
    ASSERT_TRUE(hud.panel()->isVisible());
    int hides = 0;
    struct HideCounter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) ++*count;
            return false;
        }
    } counter;
    counter.count = &hides;
    hud.panel()->installEventFilter(&counter);
    hud.show(QStringLiteral("第二条"), QStringLiteral("新消息"), ToastType::warning, 0.4);
    EXPECT_TRUE(hud.isVisible());
    ASSERT_TRUE(test::waitFor([&] { return !hud.isVisible(); }));
    EXPECT_EQ(hides, 0);
    ASSERT_TRUE(test::waitFor([&] { return !hud.panel()->isVisible(); }));
    EXPECT_EQ(hides, 1);
    hud.panel()->removeEventFilter(&counter);
}

TEST_F(ToastTest, DurationsThatNoTimerCanCountAreHandled) {
    // Hidden at once: well before the default duration would have run out.
    for (const double duration : {std::nan(""), -1.0}) {
        hud.show(QStringLiteral("标题"), QString(), ToastType::info, duration);
        EXPECT_TRUE(test::waitFor([&] { return !hud.panel()->isVisible(); }, milliseconds(2000))) << duration;
    }
    // Kept until the next toast: nothing hides it meanwhile.
    for (const double duration : {std::numeric_limits<double>::infinity(), 1e300}) {
        hud.show(QStringLiteral("标题"), QString(), ToastType::info, duration);
        EXPECT_FALSE(test::waitFor([&] { return !hud.isVisible(); }, milliseconds(400))) << duration;
        EXPECT_TRUE(hud.panel()->isVisible()) << duration;
    }
}

TEST_F(ToastTest, AFocusedLineEditKeepsTheKeyboard) {
    // A window manager is what would hand the keyboard to a newly mapped window.
    WindowManager manager;
    ASSERT_TRUE(manager.waitUntilRunning());
    UserKeyboard keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    QWidget window;
    auto* edit = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(edit);
    window.setGeometry(100, 100, 400, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The way a user gives the window the keyboard: a click into the line edit.
    const QPoint inEdit = edit->mapToGlobal(edit->rect().center());
    keyboard.click(inEdit.x(), inEdit.y());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(test::waitFor([&] { return edit->hasFocus(); }));

    hud.show(QStringLiteral("已推送"), QStringLiteral("Mac 剪贴板已推送到手机"), ToastType::success);
    ASSERT_TRUE(waitForSettledCard());
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_TRUE(edit->hasFocus());
    // The display's keyboard focus stayed too: typed keys still reach the line edit.
    keyboard.chord({}, 'x');
    ASSERT_TRUE(test::waitFor([&] { return edit->text() == u"x"; }));
}

TEST_F(ToastTest, IsDrawnOverAnotherProgramInFullScreenWhichKeepsTheKeyboard) {
    WindowManager manager;
    ASSERT_TRUE(manager.waitUntilRunning());
    OtherProgramWindow player(QRect(0, 0, 640, 480), OtherProgramWindow::Look::fullScreen);
    ASSERT_TRUE(player.waitUntilFullScreenInFront());
    hud.show(QStringLiteral("已复制"), QStringLiteral("手机剪贴板已复制并粘贴到 Mac"), ToastType::success, 30);
    ASSERT_TRUE(waitForSettledCard());
    const QRect card = hud.panel()->cardGeometry();
    // The card is light; the player under it is black.
    EXPECT_TRUE(test::waitFor([&] {
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, card.x(), card.y(), card.width(), card.height()).toImage();
        return qGray(image.pixel(card.width() / 2, 8)) > 200;
    })) << "the card is hidden under the full-screen window";
    EXPECT_TRUE(player.waitUntilFullScreenInFront()) << "the player lost the keyboard";
}

// The hot keys work from any program: the toast goes to the screen of the window in front,
// even when it is another program's. Here two screens at 200 % lie side by side, and the
// window with the keyboard is on the right one, which is not the primary one.
TEST_F(ToastTest, GoesToTheScreenOfAnotherProgramsWindowInFront) {
    const PrivateTempDir temp = PrivateTempDir::create(QStringLiteral("tavrel-toast-tests-"));
    PrivateDisplay display({1920, 600});
    ASSERT_FALSE(display.name().isEmpty());
    const QString answer = runHelper(QStringLiteral(TAVREL_TOAST_PLACEMENT), display.name(),
                                     sideBySideScreens(temp.path(), false));
    // The right screen spans 480 × 300 points from x 960: the card sits 20 inside its corner.
    EXPECT_EQ(answer, QStringLiteral("card 1080 20 340 76"));
}

class ClickRecorder : public QWidget {
public:
    std::vector<QPoint> clicks;

protected:
    void mousePressEvent(QMouseEvent* event) override { clicks.push_back(event->globalPosition().toPoint()); }
};

TEST_F(ToastTest, AClickOnTheCardReachesTheWindowBelow) {
    UserKeyboard pointer;
    ASSERT_TRUE(pointer.isOpen());
    ClickRecorder below;
    below.setGeometry(QGuiApplication::primaryScreen()->geometry());
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    hud.show(QStringLiteral("标题"), QStringLiteral("消息"), ToastType::info, 30);
    ASSERT_TRUE(waitForSettledCard());
    const QPoint centre = hud.panel()->geometry().center();
    pointer.click(centre.x(), centre.y());
    ASSERT_TRUE(test::waitFor([&] { return !below.clicks.empty(); }));
    EXPECT_EQ(below.clicks.front(), centre);
}

// Shows each kind over a backdrop, checks that the card is drawn where it belongs, and writes
// the picture, named with the prefix, to $TAVREL_TOAST_SHOTS_DIR when set (scripts/toast-screenshots).
void drawEachKind(GlobalToastHUD& hud, const QString& prefix) {
    QWidget backdrop;
    backdrop.setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #5b7a99, stop:1 #c9d6e3);"));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QString shots = qEnvironmentVariable("TAVREL_TOAST_SHOTS_DIR");
    const struct {
        ToastType type;
        const char* name;
        const char* title;
        const char* message;
    } kinds[] = {
        {ToastType::info, "info", "正在请求手机剪贴板", "等待手机返回剪贴板内容…"},
        {ToastType::success, "success", "已复制并粘贴", "手机剪贴板已复制并粘贴到 Mac"},
        {ToastType::warning, "warning", "自动粘贴失败",
         "文字已在 Mac 剪贴板中，请手动粘贴。请在系统设置中允许 Tavrel 控制电脑，才能自动执行系统粘贴"},
        {ToastType::error, "error", "操作未完成，这是一个很长很长很长很长很长很长的标题",
         "[Fail] 设备未连接。第一行说明文字很长，会折到第二行；第二行之后的文字不再显示，而是以省略号结束，这一段不应出现在卡片上。"},
    };
    for (const auto& kind : kinds) {
        hud.show(QString::fromUtf8(kind.title), QString::fromUtf8(kind.message), kind.type, 30);
        ASSERT_TRUE(cardSettles(hud));
        const QRect card = hud.panel()->cardGeometry();
        QImage image;
        ASSERT_TRUE(test::waitFor([&] {
            image = QGuiApplication::primaryScreen()
                        ->grabWindow(0, card.x() - 40, card.y() - 20, card.width() + 60, card.height() + 60)
                        .toImage();
            // The card is light; the backdrop under it is not.
            return qGray(image.pixel(40 + card.width() / 2, 20 + 8)) > 200;
        })) << kind.name;
        EXPECT_LT(qGray(image.pixel(10, 10)), 200) << kind.name;
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(prefix + QLatin1String(kind.name) + QStringLiteral(".png")));
    }
}

TEST_F(ToastTest, EachKindDrawsItsCard) { drawEachKind(hud, QStringLiteral("toast-")); }

TEST_F(ToastTest, EachKindDrawsItsCardUnderACompositor) {
    Compositor compositor;
    ASSERT_TRUE(compositor.waitUntilRunning());
    drawEachKind(hud, QStringLiteral("toast-composited-"));
}

// Two colours meet under the card's middle, so that the card shows which one lies below it.
class SplitBackdrop : public QWidget {
public:
    int split = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, split, height()), QColor(255, 60, 60));
        painter.fillRect(QRect(split, 0, width() - split, height()), QColor(60, 60, 255));
    }
};

// What the card makes of the colour below it: its fill, laid over at the material's opacity.
QRgb throughTheCard(QColor fill, QRgb below) {
    constexpr double opacity = 0.75;
    const auto mix = [&](int card, int under) { return int(std::lround(opacity * card + (1 - opacity) * under)); };
    return qRgb(mix(fill.red(), qRed(below)), mix(fill.green(), qGreen(below)), mix(fill.blue(), qBlue(below)));
}

bool near(QRgb actual, QRgb expected) {
    constexpr int tolerance = 6;
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

QString rgbText(QRgb colour) { return QColor(colour).name(); }

TEST_F(ToastTest, UnderACompositorTheCardCastsItsShadowAndShowsWhatLiesBelow) {
    Compositor compositor;
    ASSERT_TRUE(compositor.waitUntilRunning());
    hud.show(QStringLiteral("标题"), QStringLiteral("消息"), ToastType::info, 30);
    ASSERT_TRUE(cardSettles(hud));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect card = hud.panel()->cardGeometry();
    EXPECT_EQ(card, QRect(area.x() + area.width() - 360, area.y() + 20, 340, 76)) << "the card, not the window, is placed";
    EXPECT_TRUE(hud.panel()->geometry().contains(card.adjusted(-16, -10, 16, 22)));

    // Mapped after the card, the backdrop covers it until the card is raised again.
    SplitBackdrop backdrop;
    backdrop.split = card.center().x() - area.x();
    backdrop.setGeometry(area);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QPoint origin = card.topLeft() - QPoint(40, 40);
    const auto grab = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), card.width() + 80, card.height() + 80).toImage();
    };
    // Points in the card's coordinates.
    const auto at = [](const QImage& image, int x, int y) { return image.pixel(x + 40, y + 40); };
    const QPoint overRed(card.width() / 2 - 80, 6);
    const QPoint overBlue(card.width() / 2 + 80, 6);
    const QPoint belowCard(60, card.height() + 3);
    const QPoint farBelow(60, card.height() + 38);
    const QPoint above(60, -3);
    QImage bare;
    ASSERT_TRUE(test::waitFor([&] {
        bare = grab();
        return at(bare, overRed.x(), overRed.y()) == QColor(255, 60, 60).rgb() &&
               at(bare, overBlue.x(), overBlue.y()) == QColor(60, 60, 255).rgb() &&
               at(bare, farBelow.x(), farBelow.y()) == QColor(255, 60, 60).rgb();
    })) << "the backdrop is not drawn over the card's place";

    hud.panel()->raise();
    const QColor fill = hud.panel()->palette().color(QPalette::Window);
    const QRgb expectedOverRed = throughTheCard(fill, at(bare, overRed.x(), overRed.y()));
    const QRgb expectedOverBlue = throughTheCard(fill, at(bare, overBlue.x(), overBlue.y()));
    QImage image;
    const bool shown = test::waitFor([&] {
        image = grab();
        return near(at(image, overRed.x(), overRed.y()), expectedOverRed) &&
               near(at(image, overBlue.x(), overBlue.y()), expectedOverBlue) &&
               at(image, belowCard.x(), belowCard.y()) != at(bare, belowCard.x(), belowCard.y());
    });
    // The card's fill over each half is its tint laid over what lies below it there.
    EXPECT_TRUE(shown) << "over red " << rgbText(at(image, overRed.x(), overRed.y())).toStdString() << " (expected "
                       << rgbText(expectedOverRed).toStdString() << "), over blue "
                       << rgbText(at(image, overBlue.x(), overBlue.y())).toStdString() << " (expected "
                       << rgbText(expectedOverBlue).toStdString() << ")";
    EXPECT_GT(qRed(at(image, overRed.x(), overRed.y())) - qRed(at(image, overBlue.x(), overBlue.y())), 30)
        << "the material shows nothing of what lies below";
    EXPECT_GT(qBlue(at(image, overBlue.x(), overBlue.y())) - qBlue(at(image, overRed.x(), overRed.y())), 30);
    // Just below the card it is darker than further down; above and beside it, where the
    // shadow falls less, less so.
    const int belowLeft = qGray(at(image, belowCard.x(), belowCard.y()));
    EXPECT_LT(belowLeft + 5, qGray(at(image, farBelow.x(), farBelow.y()))) << "no shadow below the card";
    EXPECT_LT(belowLeft, qGray(at(image, above.x(), above.y()))) << "the shadow falls down";
}

}  // namespace
