// The hot keys of companion mode on the whole program, pressed again and again, with the user's
// keys from a keyboard of their own or through XTest from another program.
#include "EndToEndFixture.h"
#include "support/OtherClipboardClients.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace tavrel::test {
namespace {

class CompanionHotKeysTest : public EndToEndTest, public testing::WithParamInterface<KeySource> {
protected:
    CompanionHotKeysTest() : EndToEndTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(EverySource, CompanionHotKeysTest, everyKeySource(), keySourceName);

TEST_P(CompanionHotKeysTest, EveryPushAndEveryRemotePasteReachesItsEnd) {
    ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
    Twin twin(geometry_.size());
    pairPhone(twin);
    if (HasFatalFailure()) return;

    for (const QString& text : {QStringLiteral("推送一"), QStringLiteral("推送二"), QStringLiteral("推送三")}) {
        // Another program copies the text, as the user's copies come; this process's own X time
        // would lag behind the program's latest take of the clipboard.
        const auto owner = OtherClipboardOwner::xclipText(text);
        ASSERT_TRUE(owner->owns());
        user_.chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_k);
        const QJsonObject pushed = phone_.command({{"cmd", "receiveClipboard"}, {"conn", "phone"}});
        EXPECT_EQ(QString::fromUtf8(FakePhone::payloadOf(pushed)), text) << QJsonDocument(pushed).toJson().toStdString();
        // The program takes the phone's frames in order: once it has answered a text sent after
        // the acknowledgement, it has taken that too, and the push is over. Once that text is on
        // the clipboard, the next copy is not overwritten by it.
        const QJsonObject behind = phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", "同步"}});
        EXPECT_TRUE(behind.value("ack").toObject().value("ok").toBool()) << QJsonDocument(behind).toJson().toStdString();
        EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("同步"); }));
    }

    QLineEdit target;
    target.setWindowTitle(QStringLiteral("another program"));
    target.resize(400, 40);
    target.show();
    target.activateWindow();
    ASSERT_TRUE(waitFor([&] { return TavrelProcess::inputFocus() == target.winId() && target.hasFocus(); }));
    QString expected;
    for (const QString& text : {QStringLiteral("手机一"), QStringLiteral("手机二"), QStringLiteral("手机三")}) {
        user_.pressRemotePaste();
        const QJsonObject answered =
            phone_.command({{"cmd", "answerClipboardRequest"}, {"conn", "phone"}, {"payload", text}});
        EXPECT_TRUE(answered.value("ack").toObject().value("ok").toBool())
            << QJsonDocument(answered).toJson().toStdString();
        expected += text;
        EXPECT_TRUE(waitFor([&] { return target.text() == expected; })) << target.text().toStdString();
    }
    EXPECT_TRUE(waitFor([&] { return user_.keyboard().nothingHeld(); })) << user_.keyboard().heldKeys();
}

}  // namespace
}  // namespace tavrel::test
