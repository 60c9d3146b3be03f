#include "TavrelProcess.h"
#include "WindowManager.h"
#include "XTestKeyboard.h"

#include "app/MainWindow.h"
#include "app/Sidebar.h"
#include "app/SidebarPageList.h"
#include "app/TavrelApp.h"
#include "companion/CompanionFixture.h"
#include "companion/CompanionModel.h"
#include "support/FakePhone.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <functional>

namespace tavrel::test {
namespace {

const QString device = QStringLiteral("FAKE0001");
const QByteArray hdcClipboard = QByteArrayLiteral("来自 hdc 的文字 'x' $HOME");

QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261216);
    for (char& b : bytes) b = char(generator.generate() & 0xff);
    return bytes;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What zbarimg reads off a picture of the whole screen; empty while no code is on it.
QByteArray qrCodeOnScreen(const QString& folder) {
    const QString file = folder + QStringLiteral("/screen.png");
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG")) return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) return {};
    QByteArray text = zbar.readAllStandardOutput();
    if (text.endsWith('\n')) text.chop(1);
    return text;
}

// The user at the keyboard and the mouse, through XTEST.
class User {
public:
    bool ready() const { return keyboard_.isOpen(); }

    void click(QPoint at) { keyboard_.click(at.x(), at.y()); }
    void chord(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key) { keyboard_.chord(modifiers, key); }
    // Replaces the text of the focused field with `text`, pasted from the clipboard as a user
    // would, so no keyboard layout stands between the test and the text.
    void replaceFocusedText(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        chord({XTestKeyboard::controlL}, XK_a);
        chord({XTestKeyboard::controlL}, XK_v);
    }
    // Types digits and dots key by key; other characters are not on every layout's first level.
    void typeNumber(const QString& text) {
        chord({XTestKeyboard::controlL}, XK_a);
        for (QChar c : text) chord({}, c == u'.' ? XK_period : std::uint32_t(c.unicode()));
    }
    void pressReturn() { chord({}, XK_Return); }
    void pressRemotePaste() { chord({XTestKeyboard::superL, XTestKeyboard::controlL}, XK_v); }

private:
    XTestKeyboard keyboard_;
};

// The same window, laid out off screen in this process with the same fonts and size, tells
// where the controls of the real one are; its controllers are this process's own.
class Twin {
public:
    explicit Twin(QSize size) {
        window().setAttribute(Qt::WA_DontShowOnScreen);
        window().resize(size);
        window().show();
        app_.companion().setAddress(QStringLiteral("127.0.0.1"));
    }

    MainWindow& window() { return app_.window(); }
    CompanionModel& companion() { return app_.companion(); }

    void showPage(NavigationTab tab) {
        window().sidebar()->pageList()->selectTab(tab);
        settle();
    }

    // Lays out what changed: layouts ask for it in posted events, one level at a time.
    static void settle() {
        for (int pass = 0; pass < 8; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // The centre of a page-list row, in window coordinates.
    QPoint rowCentre(NavigationTab tab) {
        SidebarPageList* list = window().sidebar()->pageList();
        const QRect row = list->visualItemRect(list->item(int(tab)));
        return list->viewport()->mapTo(&window(), row.center());
    }

    // The centre of the part of the control with this object name that is on screen, in
    // window coordinates.
    std::optional<QPoint> centreOf(const QString& objectName) {
        for (QWidget* widget : window().findChildren<QWidget*>(objectName)) {
            const QRect shown = widget->visibleRegion().boundingRect();
            if (widget->isVisible() && !shown.isEmpty()) return widget->mapTo(&window(), shown.center());
        }
        return std::nullopt;
    }

private:
    TavrelApp app_;
};

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(user_.ready()) << "the suite needs an X server";
        ASSERT_TRUE(manager_.waitUntilRunning());
        QDir root(fakeHdc_.path());
        for (const char* folder : {"bin", "switches", "phone/data/local/tmp"})
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(QFile::link(QStringLiteral(TAVREL_TEST_SUPPORT_DIR "/fake_hdc"), fakeHdc_.filePath("bin/hdc")));
        ASSERT_TRUE(writeFile(fakeHdc_.filePath("targets"), device.toUtf8() + '\n'));
        ASSERT_TRUE(writeFile(fakeHdc_.filePath("pasteboard"), hdcClipboard));
        auto& environment = tavrel_.environment();
        environment.insert(QStringLiteral("PATH"), fakeHdc_.filePath("bin") + u':' + environment.value("PATH"));
        environment.insert(QStringLiteral("FAKE_HDC_STATE"), fakeHdc_.path());
    }

    // Screen position of a point of the real window given in its own coordinates, asked of the
    // server each time: the window manager may still move the window into its frame.
    QPoint onScreen(QPoint inWindow) const { return TavrelProcess::screenGeometry(window_).topLeft() + inWindow; }

    // Runs `answer` once a second window of tavrel (a file dialog) is mapped, while the caller
    // waits for something else (the event loop keeps running in the fake phone's waits).
    void whenDialogOpens(std::function<void()> answer) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer] {
            const unsigned long dialog = tavrel_.findWindow("DIALOG");
            if (!dialog) return;
            poll->deleteLater();
            poll->stop();
            dialogGeometry_ = TavrelProcess::screenGeometry(dialog);
            answer();
        });
        poll->start(100);
    }

    User user_;
    WindowManager manager_;
    PrivateTempDir fakeHdc_ = PrivateTempDir::create(QStringLiteral("tavrel-e2e-hdc-"));
    PrivateTempDir files_ = PrivateTempDir::create(QStringLiteral("tavrel-e2e-files-"));
    TavrelProcess tavrel_;
    FakePhone phone_;
    unsigned long window_ = 0;
    QRect geometry_;
    QRect dialogGeometry_;
};

// Disabled in the suite for now: in about one run of three the address typed into the real
// window's field does not arrive before the pairing button is pressed. Run it by hand with
// --gtest_also_run_disabled_tests.
TEST_F(EndToEndTest, DISABLED_PairsPastesSendsFilesBothWaysAndFallsBackToHdc) {
    tavrel_.start();
    window_ = tavrel_.waitForWindow();
    ASSERT_NE(window_, 0u) << tavrel_.process().readAllStandardError().toStdString();
    geometry_ = TavrelProcess::screenGeometry(window_);
    EXPECT_EQ(geometry_.size(), QSize(860, 660));
    Twin twin(geometry_.size());

    // The companion page, its address field set to loopback, and the pairing button. The real
    // window reports nothing back but the code on the screen, so a round whose clicks came
    // before the page was laid out is done again.
    twin.showPage(NavigationTab::companion);
    const auto address = twin.centreOf(QStringLiteral("addressField"));
    const auto pairButton = twin.centreOf(QStringLiteral("pairButton"));
    ASSERT_TRUE(address && pairButton);
    QJsonObject offer;
    for (int round = 0; round < 3 && offer.value("host").toString() != QStringLiteral("127.0.0.1"); ++round) {
        user_.click(onScreen(twin.rowCentre(NavigationTab::companion)));
        user_.click(onScreen(*address));
        user_.typeNumber(QStringLiteral("127.0.0.1"));
        user_.click(onScreen(*pairButton));
        // The code of an earlier round may still be on the screen for a moment.
        waitFor(
            [&] {
                offer = QJsonDocument::fromJson(qrCodeOnScreen(files_.path())).object();
                return offer.value("host").toString() == QStringLiteral("127.0.0.1");
            },
            std::chrono::seconds(15));
    }
    ASSERT_EQ(offer.value("host").toString(), QStringLiteral("127.0.0.1")) << "no QR code for loopback on the screen";
    ASSERT_TRUE(phone_.connect(QStringLiteral("phone"), quint16(offer.value("port").toInt()),
                               offer.value("certificate").toString())
                    .value("ok")
                    .toBool());
    ASSERT_TRUE(phone_.pair(QStringLiteral("phone"), offer.value("token").toString()).contains("frame"));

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
    const auto browse = twin.centreOf(QStringLiteral("browseButton"));
    const auto disconnect = twin.centreOf(QStringLiteral("disconnectButton"));
    ASSERT_TRUE(browse && disconnect);

    const QByteArray toPhone = randomBytes(900 * 1024).toBase64();
    const QString chosen = files_.filePath(QStringLiteral("to-phone.txt"));
    ASSERT_TRUE(writeFile(chosen, toPhone));
    bool answeredOpen = false;
    whenDialogOpens([&] {
        user_.replaceFocusedText(chosen);
        user_.pressReturn();
        answeredOpen = true;
    });
    user_.click(onScreen(*browse));
    ASSERT_TRUE(waitFor([&] { return answeredOpen; }, std::chrono::seconds(30))) << "no open dialog";
    const QString received = files_.filePath(QStringLiteral("received-on-phone"));
    const QJsonObject got = phone_.command({{"cmd", "receiveFile"}, {"conn", "phone"}, {"path", received}}, 60);
    EXPECT_TRUE(got.value("ok").toBool()) << QJsonDocument(got).toJson().toStdString();
    EXPECT_EQ(readFile(received), toPhone);

    // Disconnected, the same hot key goes to HDC mode: the fake hdc's clipboard text arrives.
    user_.click(onScreen(*disconnect));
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
