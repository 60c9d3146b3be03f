// The remote-paste hot key end to end on a real X server: a key press from another client
// reaches the hot-key coordinator, the controller reads the fake phone's clipboard and pastes
// it into the line edit that has the keyboard in a third client.
#include "LumoModelFixture.h"

#include "desktop/GlobalShortcutCoordinator.h"
#include "platform/UserDefaults.h"

#include "../desktop/UserKeyboard.h"
#include "support/FocusedLineEdit.h"

#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>

#include <cstdio>

using namespace tavrel;
using namespace tavrel::test;

namespace {

const QByteArray phoneText = "你好 'x' $HOME\n第二行";
constexpr const char* childVariable = "TAVREL_PASTE_TARGET_CHILD";

bool onX11() { return QGuiApplication::platformName() == u"xcb"; }

// The other program: a window with a focused line edit that reports when the phone's text has
// arrived in it, exactly.
TEST(RemotePasteTargetChild, ReceivesThePhoneTextInItsFocusedLineEdit) {
    if (qEnvironmentVariableIsEmpty(childVariable)) GTEST_SKIP() << "runs only as the paste target of the next test";
    FocusedLineEdit target;
    ASSERT_NO_FATAL_FAILURE(target.show(QRect(300, 300, 480, 80)));
    QLineEdit* edit = target.edit;
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    const QString expected = QString::fromUtf8(phoneText);
    EXPECT_TRUE(waitFor([&] { return edit->text() == expected; }, std::chrono::seconds(60)))
        << "the line edit holds: " << edit->text().toStdString();
}

class RemotePasteEndToEndTest : public FakeHdcTest {};

TEST_F(RemotePasteEndToEndTest, TheHotKeyPastesThePhoneTextIntoAnotherProgram) {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    UserKeyboard keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    writeState(QStringLiteral("pasteboard"), phoneText);

    QProcess target;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    // The other program keeps its temporary files out of this test's folder.
    environment.remove(QStringLiteral("TMPDIR"));
    target.setProcessEnvironment(environment);
    target.setProcessChannelMode(QProcess::MergedChannels);
    target.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RemotePasteTargetChild.*")});
    QByteArray output;
    const auto stopTarget = qScopeGuard([&] {
        target.kill();
        target.waitForFinished();
    });
    ASSERT_TRUE(waitFor([&] {
        output += target.readAll();
        return output.contains("READY\n") || target.state() == QProcess::NotRunning;
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(output.contains("READY\n")) << output.toStdString();

    openUserDefaults()->remove(QStringLiteral("globalShortcutBindings_v3"));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    LumoModel model(std::make_shared<HDCService>(service()), {}, dialogs);
    model.setSelected(fakeTarget);
    GlobalShortcutCoordinator coordinator;
    coordinator.bind([&](GlobalShortcutAction action) { model.handleGlobalShortcut(action); }, nullptr);
    coordinator.update(false, true);

    keyboard.chord({UserKeyboard::superL, UserKeyboard::controlL}, 'v');
    ASSERT_TRUE(waitFor([&] { return target.state() == QProcess::NotRunning; }, std::chrono::seconds(90)));
    output += target.readAll();
    EXPECT_EQ(target.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_EQ(model.status(), u"手机剪贴板文字已复制并粘贴到 Mac");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(phoneText));
}

}  // namespace
