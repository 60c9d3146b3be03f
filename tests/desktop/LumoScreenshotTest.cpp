#include "desktop/LumoScreenshot.h"

#include "link/LumoError.h"
#include "platform/PrivateTempDir.h"

#include "support/ScopedEnvironment.h"
#include "XTestKeyboard.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>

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
    XTestKeyboard pointer;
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
    // Files may not grow past one byte: the PNG cannot be written.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tiny = previous;
    tiny.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    try {
        capture();
        ADD_FAILURE() << "the capture should have failed";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EFBIG);
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(captureDirectories().isEmpty()) << captureDirectories().join(u' ').toStdString();
}

TEST_F(LumoScreenshotTest, NoReachableDisplayIsNoScreenToCapture) {
    ScopedEnvironment display("DISPLAY", ":4999");
    try {
        capture();
        ADD_FAILURE() << "the capture should have failed";
    } catch (const LumoError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("找不到可截取的屏幕"));
    }
    EXPECT_TRUE(captureDirectories().isEmpty());
}

}  // namespace
