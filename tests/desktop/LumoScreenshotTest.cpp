#include "desktop/LumoScreenshot.h"

#include "platform/PrivateTempDir.h"

#include "support/ScopedEnvironment.h"
#include "HelperProgram.h"
#include "PrivateDisplay.h"
#include "UserKeyboard.h"
#include "support/AwaitTask.h"
#include "support/ErrnoOf.h"
#include "support/FileSizeLimit.h"
#include "support/LumoErrorOf.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace tavrel;

namespace {

// Runs one capture to its end, with a deadline, and hands back its result or its error.
LumoCapturedScreenshot capture() {
    return test::await(LumoScreenshot::capture(), std::chrono::seconds(10));
}

// Every capture of a test goes to a temporary directory of the test's own.
class LumoScreenshotTest : public testing::Test {
protected:
    PrivateTempDir temp = PrivateTempDir::create(QStringLiteral("tavrel-screen-tests-"));
    ScopedEnvironment tmpdir{"TMPDIR", QFile::encodeName(temp.path())};

    QStringList captureDirectories() const {
        return QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(LumoScreenshotTest, CapturesThePrimaryScreenAtItsPixelSizeIntoAPrivateDirectory) {
    QWidget marker;
    marker.setStyleSheet(QStringLiteral("background: #ff0000;"));
    marker.setGeometry(300, 200, 160, 120);
    marker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marker));
    UserKeyboard pointer;
    ASSERT_TRUE(pointer.isOpen());
    pointer.moveTo(380, 260);

    const LumoCapturedScreenshot shot = capture();
    const QFileInfo directory(shot.directory);
    EXPECT_EQ(directory.absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tavrel-screen-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(directory.fileName())
                    .hasMatch())
        << directory.fileName().toStdString();
    EXPECT_EQ(shot.file, QDir(shot.directory).filePath(QStringLiteral("screenshot.png")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(shot.directory).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(shot.directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("screenshot.png")});

    const QImage image(shot.file, "PNG");
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(image.size(), screen->geometry().size() * screen->devicePixelRatio());
    // The marker's own pixels, without the pointer that stands over its middle.
    for (int y = 250; y < 290; ++y)
        for (int x = 370; x < 410; ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(255, 0, 0)) << x << ',' << y;
    PrivateTempDir::removeTree(shot.directory);
}

TEST_F(LumoScreenshotTest, TwoCapturesMakeTwoDirectories) {
    const LumoCapturedScreenshot first = capture();
    const LumoCapturedScreenshot second = capture();
    EXPECT_NE(first.directory, second.directory);
    EXPECT_EQ(captureDirectories().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(first.file));
    EXPECT_TRUE(QFileInfo::exists(second.file));
}

TEST_F(LumoScreenshotTest, AFailedWriteLeavesNoDirectoryBehind) {
    {
        // Files may not grow past one byte: the PNG cannot be written.
        const test::FileSizeLimit limit(1);
        EXPECT_EQ(test::errnoOf([] { capture(); }), EFBIG) << "the error of writing the PNG";
    }
    EXPECT_TRUE(captureDirectories().isEmpty()) << captureDirectories().join(u' ').toStdString();
}

// Qt keeps a scaled screen's top-left corner in device pixels and divides only its size,
// rounded to whole points. The capture still takes exactly the primary screen's pixels: at
// 150 % on a 1366-pixel screen, whose 910.67 points round up, and on a 200 % primary screen
// that lies right of another one.
TEST_F(LumoScreenshotTest, ScaledScreensAreCapturedExactlyWhereTheyLie) {
    const struct {
        const char* name;
        QSize display;
        QString platform;
        QString scaleFactor;
        QRect primary;  // in the display's pixels
    } cases[] = {
        {"150 %", {1366, 768}, QStringLiteral("xcb"), QStringLiteral("1.5"), {0, 0, 1366, 768}},
        {"primary on the right", {1920, 600}, sideBySideScreens(temp.path(), true), {}, {960, 0, 960, 600}},
    };
    for (const auto& c : cases) {
        PrivateDisplay display(c.display);
        ASSERT_FALSE(display.name().isEmpty()) << c.name;
        const QString answer = runHelper(QStringLiteral(TAVREL_SCREEN_CAPTURE), display.name(), c.platform, c.scaleFactor);
        ASSERT_TRUE(answer.startsWith(u"file ")) << c.name << ": " << answer.toStdString();

        const QImage image(answer.mid(5), "PNG");
        ASSERT_EQ(image.size(), c.primary.size()) << c.name;
        int wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != (display.isRedAt(c.primary.x() + x) ? qRgb(255, 0, 0) : qRgb(0, 0, 0)))
                    ++wrong;
        EXPECT_EQ(wrong, 0) << c.name;
        PrivateTempDir::removeTree(QFileInfo(answer.mid(5)).path());
    }
}

TEST_F(LumoScreenshotTest, NoReachableDisplayIsNoScreenToCapture) {
    ScopedEnvironment display("DISPLAY", ":4999");
    EXPECT_EQ(test::lumoErrorOf([] { capture(); }), QStringLiteral("找不到可截取的屏幕"));
    EXPECT_TRUE(captureDirectories().isEmpty());
}

}  // namespace
