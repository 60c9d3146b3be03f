/*
 * Runs the real program in child processes and checks two kinds of start: one without a reachable
 * X server, which must end with status 1 and one line on standard error, and one with damaged
 * settings and a taken hot key, which must still show a window and end with status 0 on SIGTERM.
 * Each case takes a fresh TavrelProcess and prepares its environment or settings file before
 * start(), since the child sees only what is in place by then.
 */
#include "TavrelProcess.h"
#include "UserKeyboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

// A display number that no server on this machine answers.
QString unusedDisplay() {
    // A local X server N listens on the socket XN in this folder, so a missing file marks a free
    // number: with X90 there and X91 not, the result is ":91".
    for (int n = 90; n < 190; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) return QStringLiteral(":%1").arg(n);
    return QStringLiteral(":189");
}

TEST(TavrelStartup, WithoutAnXDisplayItSaysSoOnOneLineAndExitsWithStatusOne) {
    struct Case {
        const char* name;
        // No value removes DISPLAY from the child's environment, while an empty string leaves it
        // set to nothing.
        std::optional<QString> display;
    };
    const Case cases[] = {{"unreachable display", unusedDisplay()}, {"no DISPLAY", std::nullopt},
                          {"empty DISPLAY", QString()}};
    for (const Case& c : cases) {
        TavrelProcess tavrel;
        if (c.display)
            tavrel.environment().insert(QStringLiteral("DISPLAY"), *c.display);
        else
            tavrel.environment().remove(QStringLiteral("DISPLAY"));
        // The child inherits the environment of the test run, so a Wayland session named there
        // would otherwise still be on offer.
        tavrel.environment().remove(QStringLiteral("WAYLAND_DISPLAY"));
        tavrel.start();
        ASSERT_TRUE(tavrel.process().waitForFinished(30000)) << c.name;
        EXPECT_EQ(tavrel.process().exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(tavrel.process().exitCode(), 1) << c.name;
        const QString error = QString::fromUtf8(tavrel.process().readAllStandardError());
        EXPECT_TRUE(error.endsWith(u'\n')) << c.name;
        // With the check above, exactly one line break means exactly one line: a further message
        // from Qt would raise the count.
        EXPECT_EQ(error.count(u'\n'), 1) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("需要 X11 图形显示"))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(tavrel.process().readAllStandardOutput().isEmpty()) << c.name;
    }
}

// A settings file that is not one, and a hot key that another program holds already: the
// program still starts, shows its window and ends cleanly.
TEST(TavrelStartup, ACorruptSettingsFileAndATakenHotKeyDoNotStopIt) {
    UserKeyboard other;
    ASSERT_TRUE(other.isOpen());
    ASSERT_TRUE(other.grab('a', UserKeyboard::superMask | UserKeyboard::controlMask));
    // The JSON of the first entry breaks off before its closing braces; that of the second is well
    // formed but holds a key code of 4000000, and its port is no number. QByteArrayLiteral takes
    // the length from the literal, so the leading zero byte does not cut the first one short.
    const QByteArray garbage[] = {
        QByteArrayLiteral("\x00\xff\xfe[General]\nglobalShortcutBindings_v3=@ByteArray({\"1\":{\"keyCode\":\"x\"\n"),
        QByteArrayLiteral("[General]\nglobalShortcutBindings_v3=@ByteArray({\"1\":{\"keyCode\":4000000,\"modifiers\":"
                          "4352,\"display\":\"?\"},\"2\":{\"keyCode\":0,\"modifiers\":4352,\"display\":\"\xe2\x8c\x98\"}})\n"
                          "hdcDevicePort=not a port\n")};
    for (const QByteArray& settings : garbage) {
        TavrelProcess tavrel;
        // The home is new and QFile creates no missing folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tavrel.settingsFile()).path()));
        QFile file(tavrel.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        tavrel.start();
        const unsigned long window = tavrel.waitForWindow();
        ASSERT_NE(window, 0u) << tavrel.process().readAllStandardError().toStdString();
        EXPECT_EQ(TavrelProcess::screenGeometry(window).size(), QSize(860, 660));
        ASSERT_TRUE(tavrel.terminate());
        EXPECT_EQ(tavrel.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tavrel.process().exitCode(), 0);
        EXPECT_TRUE(QDir(tavrel.tempPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

}  // namespace
}  // namespace tavrel::test
