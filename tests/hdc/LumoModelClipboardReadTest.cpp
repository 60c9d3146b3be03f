// Pushing this computer's clipboard text while another program owns the clipboard and does not
// answer, or goes away in the middle: the window answers, and the action ends within a few
// seconds with the reason.
#include "LumoModelFixture.h"

#include "platform/AtomicFile.h"
#include "support/OtherClipboardClients.h"
#include "support/StallWatch.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

class LumoModelClipboardReadTest : public LumoModelTest {
protected:
    // Another program on the test's display.
    std::unique_ptr<OtherClipboardOwner> peer(const QStringList& arguments) {
        return OtherClipboardOwner::peer(QStringLiteral(TAVREL_CLIPBOARD_PEER), arguments);
    }
};

TEST_F(LumoModelClipboardReadTest, AMisbehavingOwnerEndsThePushWithItsReason) {
    QTemporaryDir scratch;
    const QString text = scratch.filePath(QStringLiteral("text.txt"));
    writeFileAtomically(text, QByteArray(20 * 1024 * 1024, 'a'));
    struct Case {
        const char* name;
        QStringList peer;
        bool copyFirst;
        const char* status;
    };
    const Case cases[] = {
        {"never answers", {"silent"}, false, "操作失败：拥有剪贴板的程序没有应答"},
        {"lists text and never gives it", {"targets-only", "UTF8_STRING"}, true, "操作失败：拥有剪贴板的程序没有应答"},
        {"goes away in the middle of the text", {"vanish", "UTF8_STRING", text}, false,
         "操作失败：拥有剪贴板的程序在传送途中退出"},
    };
    LumoModel& m = connectedModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = peer(c.peer);
        ASSERT_TRUE(owner->owns());
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        const QString status = runToEnd([&] {
            if (c.copyFirst)
                m.handleGlobalShortcut(GlobalShortcutAction::pushClipboard);
            else
                m.sendText();
        });
        EXPECT_EQ(status, QString::fromUtf8(c.status));
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(watch.froze()) << watch.report();
        EXPECT_EQ(toasts.toasts.back().title, u"操作未完成");
    }
    EXPECT_EQ(shellCallsStartingWith(QStringLiteral("testhelper")), 0);
}

}  // namespace
