#include "EndToEndFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tavrel::test {
namespace {

TEST_F(EndToEndTest, PairsPastesSendsFilesBothWaysAndFallsBackToHdc) {
    ASSERT_TRUE(startWindow()) << tavrel_.process().readAllStandardError().toStdString();
    EXPECT_EQ(geometry_.size(), QSize(860, 660));
    Twin twin(geometry_.size());
    pairPhone(twin);
    if (HasFatalFailure()) return;

    // Clipboard text from the phone lands on the X clipboard.
    const QString pushed = QStringLiteral("手机推来的文字 e2e ✓");
    const QJsonObject pushedAck =
        phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"}, {"payload", pushed}});
    EXPECT_TRUE(pushedAck.value("ack").toObject().value("ok").toBool()) << QJsonDocument(pushedAck).toJson().toStdString();
    EXPECT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == pushed; }))
        << QGuiApplication::clipboard()->text().toStdString();

    // The remote-paste hot key brings the phone's clipboard into another program's line edit.
    QLineEdit target;
    target.setWindowTitle(QStringLiteral("e2e target"));
    target.resize(400, 40);
    target.show();
    target.activateWindow();
    ASSERT_TRUE(waitFor([&] { return target.hasFocus() && target.isActiveWindow(); }));
    const QString phoneClipboard = QStringLiteral("手机剪贴板 'x' $HOME");
    user_.pressRemotePaste();
    const QJsonObject answered =
        phone_.command({{"cmd", "answerClipboardRequest"}, {"conn", "phone"}, {"payload", phoneClipboard}});
    EXPECT_TRUE(answered.value("ok").toBool()) << QJsonDocument(answered).toJson().toStdString();
    EXPECT_TRUE(waitFor([&] { return target.text() == phoneClipboard; })) << target.text().toStdString();
    target.hide();

    // A file from the phone, saved where the user says in the save dialog.
    const QByteArray fromPhone = randomBytes(700 * 1024);
    const QString saved = files_.filePath(QStringLiteral("from-phone.bin"));
    whenDialogOpens([&] {
        user_.replaceFocusedText(saved);
        user_.pressReturn();
    });
    const QJsonObject sent = phone_.command({{"cmd", "sendFile"},
                                             {"conn", "phone"},
                                             {"name", "from-phone.bin"},
                                             {"payloadBase64", QString::fromLatin1(fromPhone.toBase64())}},
                                            60);
    EXPECT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
    EXPECT_TRUE(waitFor([&] { return readFile(saved) == fromPhone; })) << "the saved file differs";

    // A file to the phone, chosen in the open dialog behind the file card's button; the twin
    // pairs with a phone of its own so it lays out the connected page.
    const DecodedPairingCode twinCode = [&] {
        twin.companion().startPairing();
        EXPECT_TRUE(waitFor([&] { return !twin.companion().pairingCode().isNull(); }, std::chrono::seconds(30)));
        return decodePairingCode(twin.companion().pairingCode(), files_.path());
    }();
    ASSERT_TRUE(phone_.connect(QStringLiteral("twin"), quint16(twinCode.json.value("port").toInt()),
                               twinCode.json.value("certificate").toString())
                    .value("ok")
                    .toBool());
    ASSERT_TRUE(phone_.pair(QStringLiteral("twin"), twinCode.json.value("token").toString()).contains("frame"));
    ASSERT_TRUE(waitFor([&] { return twin.companion().connected(); }));
    Twin::settle();
    // The file card is below the fold: the page is scrolled to its end, in both windows.
    twin.scrollPage(true);
    const auto browse = twin.rectOf(QStringLiteral("browseButton"));
    ASSERT_TRUE(browse);
    ASSERT_TRUE(untilWindowShows(twin, *browse, [&] { user_.turnWheel(onScreen(twin.pageMargin()), 30); }))
        << "the file card does not scroll into view";

    const QByteArray toPhone = randomBytes(900 * 1024).toBase64();
    const QString chosen = files_.filePath(QStringLiteral("to-phone.txt"));
    ASSERT_TRUE(writeFile(chosen, toPhone));
    bool answeredOpen = false;
    whenDialogOpens([&] {
        user_.replaceFocusedText(chosen);
        user_.pressReturn();
        answeredOpen = true;
    });
    user_.click(onScreen(browse->center()));
    ASSERT_TRUE(waitFor([&] { return answeredOpen; }, std::chrono::seconds(30))) << "no open dialog";
    const QString received = files_.filePath(QStringLiteral("received-on-phone"));
    const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", received}}, 60);
    EXPECT_TRUE(got.value("ok").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(readFile(received), toPhone);

    // Disconnected, the same hot key goes to HDC mode: the fake hdc's clipboard text arrives.
    // The disconnect button is in the page's header, back at the top.
    twin.scrollPage(false);
    const auto disconnect = twin.rectOf(QStringLiteral("disconnectButton"));
    ASSERT_TRUE(disconnect);
    ASSERT_TRUE(untilWindowShows(twin, *disconnect, [&] { user_.turnWheel(onScreen(twin.pageMargin()), -30); }))
        << "the page does not scroll back to its header";
    user_.click(onScreen(disconnect->center()));
    EXPECT_TRUE(phone_.waitClosed(QStringLiteral("phone")).value("ok").toBool());
    target.clear();
    target.show();
    target.activateWindow();
    ASSERT_TRUE(waitFor([&] { return target.hasFocus() && target.isActiveWindow(); }));
    user_.pressRemotePaste();
    EXPECT_TRUE(waitFor([&] { return target.text() == QString::fromUtf8(hdcClipboard); }))
        << target.text().toStdString();

    ASSERT_TRUE(tavrel_.terminate());
    EXPECT_EQ(tavrel_.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavrel_.process().exitCode(), 0) << tavrel_.process().readAllStandardError().toStdString();
    EXPECT_TRUE(QDir(tavrel_.tempPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << QDir(tavrel_.tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    twin.companion().stop();
}

}  // namespace
}  // namespace tavrel::test
