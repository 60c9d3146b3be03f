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
#include "support/ZbarImg.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>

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
    const ZbarReading reading = readQrCodes(file);
    return reading.finished && reading.exitCode == 0 ? reading.text : QByteArray();
}

// The user at the keyboard and the mouse, through XTEST.
class User {
public:
    bool ready() const { return keyboard_.isOpen(); }

    // Returns once the server has passed the click on to the window under the pointer (the
    // window manager holds it first, see XTestKeyboard::buttonsUp): keys typed before that
    // overtake it and reach the control that had the focus.
    void click(QPoint at) {
        keyboard_.click(at.x(), at.y());
        EXPECT_TRUE(waitFor([&] { return keyboard_.buttonsUp(); })) << "the click is still held in the X server";
    }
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
    // Whether the focused field holds `text`, as select-all and copy put it on the X clipboard
    // within the time; the clipboard first holds text of its own, so only this copy counts.
    bool focusedTextIs(const QString& text, std::chrono::milliseconds timeout) {
        QGuiApplication::clipboard()->setText(QUuid::createUuid().toString());
        chord({XTestKeyboard::controlL}, XK_a);
        chord({XTestKeyboard::controlL}, XK_c);
        return waitFor([&] { return QGuiApplication::clipboard()->text() == text; }, timeout);
    }
    void pressReturn() { chord({}, XK_Return); }
    void pressRemotePaste() { chord({XTestKeyboard::superL, XTestKeyboard::controlL}, XK_v); }
    // Turns the wheel at the point by this many notches, down the page (or up when negative).
    void turnWheel(QPoint at, int notches) {
        keyboard_.moveTo(at.x(), at.y());
        keyboard_.turnWheel(notches);
        EXPECT_TRUE(waitFor([&] { return keyboard_.buttonsUp(); })) << "the wheel is still held in the X server";
    }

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

    // The part of the control with this object name that is on screen, in window coordinates.
    std::optional<QRect> rectOf(const QString& objectName) {
        for (QWidget* widget : window().findChildren<QWidget*>(objectName)) {
            const QRect shown = widget->visibleRegion().boundingRect();
            if (widget->isVisible() && !shown.isEmpty()) return shown.translated(widget->mapTo(&window(), QPoint()));
        }
        return std::nullopt;
    }

    // Scrolls the page to its end or back to its top, where the wheel stops too.
    void scrollPage(bool toEnd) {
        QScrollBar* bar = pageScroll()->verticalScrollBar();
        bar->setValue(toEnd ? bar->maximum() : bar->minimum());
        settle();
    }

    // A point where the wheel turns the page and the pointer rests on no control (which would
    // look hovered): the page's right margin, halfway down.
    QPoint pageMargin() {
        QWidget* viewport = pageScroll()->viewport();
        return viewport->mapTo(&window(), QPoint(viewport->width() - 8, viewport->height() / 2));
    }

private:
    QScrollArea* pageScroll() {
        for (QScrollArea* area : window().findChildren<QScrollArea*>(QStringLiteral("pageScroll")))
            if (area->isVisible()) return area;
        return nullptr;
    }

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

    // Whether the real window shows in this rectangle (its own coordinates) the same pixels as
    // the twin: the control is on screen there, drawn in the state the twin has.
    bool windowShows(Twin& twin, QRect area) const {
        const QImage expected = twin.window().grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage actual = QGuiApplication::primaryScreen()
                                  ->grabWindow(WId(window_), area.x(), area.y(), area.width(), area.height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        return actual == expected;
    }

    // Does `act` again until the real window shows the area as the twin does: a click or a
    // turn of the wheel that came before the window was ready to take it is made again.
    bool untilWindowShows(Twin& twin, QRect area, const std::function<void()>& act) {
        for (QDeadlineTimer deadline(std::chrono::seconds(30)); !deadline.hasExpired();) {
            act();
            if (waitFor([&] { return windowShows(twin, area); }, std::chrono::seconds(5))) return true;
        }
        return false;
    }

    // Runs `answer` once a second window of tavrel (a file dialog) is mapped and has the
    // keyboard focus, while the caller waits for something else (the event loop keeps running
    // in the fake phone's waits). The window manager focuses a new window a moment after it
    // maps it; keys before that go to the main window.
    void whenDialogOpens(std::function<void()> answer) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer] {
            const unsigned long dialog = tavrel_.findWindow("DIALOG");
            if (!dialog || TavrelProcess::inputFocus() != dialog) return;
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

TEST_F(EndToEndTest, PairsPastesSendsFilesBothWaysAndFallsBackToHdc) {
    tavrel_.start();
    window_ = tavrel_.waitForWindow();
    ASSERT_NE(window_, 0u) << tavrel_.process().readAllStandardError().toStdString();
    geometry_ = TavrelProcess::screenGeometry(window_);
    EXPECT_EQ(geometry_.size(), QSize(860, 660));
    Twin twin(geometry_.size());

    // The companion page, its address field set to loopback, and the pairing button. A page is
    // made when its row is clicked but shown and laid out only a moment later: a click that
    // comes before that lands on the page before it, and the keys then go to the page list. So
    // the field is clicked once the page is on screen, and the address is typed again until it
    // reads back from the field.
    twin.showPage(NavigationTab::companion);
    const auto address = twin.rectOf(QStringLiteral("addressField"));
    const auto pairButton = twin.rectOf(QStringLiteral("pairButton"));
    ASSERT_TRUE(address && pairButton);
    ASSERT_TRUE(untilWindowShows(twin, *pairButton, [&] { user_.click(onScreen(twin.rowCentre(NavigationTab::companion))); }))
        << "the companion page does not show";
    const QString loopback = QStringLiteral("127.0.0.1");
    bool typed = false;
    for (QDeadlineTimer deadline(std::chrono::seconds(30)); !typed && !deadline.hasExpired();) {
        user_.click(onScreen(address->center()));
        user_.typeNumber(loopback);
        typed = user_.focusedTextIs(loopback, std::chrono::seconds(3));
    }
    ASSERT_TRUE(typed) << "the address field does not take the typed address";
    user_.click(onScreen(pairButton->center()));
    QJsonObject offer;
    waitFor(
        [&] {
            offer = QJsonDocument::fromJson(qrCodeOnScreen(files_.path())).object();
            return !offer.isEmpty();
        },
        std::chrono::seconds(30));
    ASSERT_EQ(offer.value("host").toString(), loopback) << "no QR code for loopback on the screen";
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
