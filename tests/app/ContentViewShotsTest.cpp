/*
 * Takes one HDC page through its visible states in a single run and has a checked picture taken of
 * each: no target, busy, connected, failed, paste refused and clipboard unanswered. Each state is
 * set up through the fake hdc's files or directly on the controller, then waited for, and only
 * then shot. The steps build on each other, because the device selected for the connected picture
 * is not selected again for the paste and the push.
 */
#include "HdcPageFixture.h"
#include "PageShots.h"

#include "UserKeyboard.h"
#include "support/OtherClipboardClients.h"
#include "link/LumoError.h"

#include <QCoroTimer>

using namespace tavrel;
using namespace tavrel::test;

namespace {

using ContentViewShots = HdcPageTest;

TEST_F(ContentViewShots, EachStateFitsTheWindow) {
    writeState(QStringLiteral("targets"), {});
    showPage();
    checkAndShoot(*view, QStringLiteral("hdc-idle"));

    // The switch is written before refresh(), so the listing hangs and the page stays busy for as
    // long as the picture takes.
    setSwitch(QStringLiteral("hang"), "list targets");
    model->refresh();
    ASSERT_TRUE(model->busy());
    checkAndShoot(*view, QStringLiteral("hdc-busy"));
    setSwitch(QStringLiteral("release"));
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, std::chrono::seconds(30)));
    // With both switch files gone, the listings further down run without a hang.
    QFile::remove(state_.filePath(QStringLiteral("switches/hang")));
    QFile::remove(state_.filePath(QStringLiteral("switches/release")));

    writeState(QStringLiteral("targets"), "FAKE0001\n");
    model->setDeviceName(QStringLiteral("mate"));
    model->resolveNamedDevice();
    ASSERT_TRUE(waitFor([&] { return !model->resolvedIP().isEmpty() && !model->resolvingDevice(); }, std::chrono::seconds(30)));
    // The found phone is connected and selected: a picture before that shows the USB target.
    const QString endpoint = model->resolvedIP() + u':' + model->devicePort();
    ASSERT_TRUE(waitFor([&] { return model->selected() == endpoint && !model->busy(); }, std::chrono::seconds(30)))
        << model->selected().toStdString();
    model->refresh();
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, std::chrono::seconds(30)));
    checkAndShoot(*view, QStringLiteral("hdc-connected"));
    scrollToEnd(*view);
    checkAndShoot(*view, QStringLiteral("hdc-connected-end"));

    // A task that throws goes through run() like a real action, so the failure look needs no
    // failing hdc command.
    model->run([]() -> QCoro::Task<QString> { throw LumoError::message(QStringLiteral("[Fail]Not match target founded, check connect-key please")); });
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    checkAndShoot(*view, QStringLiteral("hdc-failure"));

    // The phone's text came, but another program holds the keyboard (an open menu).
    writeState(QStringLiteral("pasteboard"), "手机的文字");
    UserKeyboard menu;
    // The paste may start only once the keyboard is held, since the status expected below is the
    // refusal.
    ASSERT_TRUE(waitFor([&] { return menu.grabKeyboard(); }));
    model->readTextAndPaste();
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    menu.ungrabKeyboard();
    ASSERT_EQ(model->status(), u"手机剪贴板文字已复制到剪贴板；键盘正被其他程序占用，无法发送 Mac 快捷键");
    checkAndShoot(*view, QStringLiteral("hdc-paste-refused"));

    // Another program owns the clipboard and never answers: the push ends with the reason.
    const auto silent = OtherClipboardOwner::peer(QStringLiteral(TAVREL_CLIPBOARD_PEER), {QStringLiteral("silent")});
    ASSERT_TRUE(silent->owns());
    model->sendText();
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    ASSERT_EQ(model->status(), u"操作失败：拥有剪贴板的程序没有应答");
    checkAndShoot(*view, QStringLiteral("hdc-clipboard-unanswered"));
}

}  // namespace
