#pragma once

#include "TavrelProcess.h"
#include "WindowManager.h"
#include "UserKeyboard.h"

#include "app/MainWindow.h"
#include "app/Sidebar.h"
#include "app/SidebarPageList.h"
#include "app/TavrelApp.h"
#include "companion/CompanionFixture.h"
#include "companion/CompanionModel.h"
#include "hdc/LumoModel.h"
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

inline const QString device = QStringLiteral("FAKE0001");
inline const QByteArray hdcClipboard = QByteArrayLiteral("来自 hdc 的文字 'x' $HOME");

inline QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261216);
    for (char& b : bytes) b = char(generator.generate() & 0xff);
    return bytes;
}

// Runs a test with the user's keys from each source.
inline auto everyKeySource() {
    return testing::Values(KeySource::ownKeyboard, KeySource::xtest);
}
inline std::string keySourceName(const testing::TestParamInfo<KeySource>& info) { return nameOf(info.param); }

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What zbarimg reads off a picture of the whole screen; empty while no code is on it.
inline QByteArray qrCodeOnScreen(const QString& folder) {
    const QString file = folder + QStringLiteral("/screen.png");
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG")) return {};
    const ZbarReading reading = readQrCodes(file);
    return reading.finished && reading.exitCode == 0 ? reading.text : QByteArray();
}

// The user at the keyboard and the mouse (see UserKeyboard), with keys from the given source.
class User {
public:
    explicit User(KeySource source = KeySource::ownKeyboard) : keyboard_(source) {}

    bool ready() const { return keyboard_.isOpen(); }

    // Returns once the server has passed the click on to the window under the pointer (the
    // window manager holds it first, see UserKeyboard::buttonsUp): keys typed before that
    // overtake it and reach the control that had the focus.
    void click(QPoint at) {
        keyboard_.click(at.x(), at.y());
        EXPECT_TRUE(waitFor([&] { return keyboard_.buttonsUp(); })) << "the click is still held in the X server";
    }
    void chord(std::initializer_list<std::uint32_t> modifiers, std::uint32_t key) { keyboard_.chord(modifiers, key); }
    void press(std::initializer_list<std::uint32_t> keys) {
        for (const auto key : keys) keyboard_.press(key);
    }
    // Lets go of the keys, the last one first.
    void release(std::initializer_list<std::uint32_t> keys) {
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) keyboard_.release(*key);
    }
    UserKeyboard& keyboard() { return keyboard_; }
    // Replaces the text of the focused field with `text`, pasted from the clipboard as a user
    // would, so no keyboard layout stands between the test and the text.
    void replaceFocusedText(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        chord({UserKeyboard::controlL}, XK_a);
        chord({UserKeyboard::controlL}, XK_v);
    }
    // Types over the focused field's text, key by key, lower-case letters, digits, dots and
    // slashes: all on the first level of the test server's US layout (their keysyms are their
    // ASCII codes). Unlike a paste, nothing here is fetched later from a clipboard that may
    // have changed meanwhile.
    void typeKeys(const QString& text) {
        chord({UserKeyboard::controlL}, XK_a);
        for (QChar c : text) chord({}, std::uint32_t(c.unicode()));
    }
    // Clicks the field at `at` and types `text` there until the field reads it back: a page is
    // shown and laid out a moment after its row is clicked, and a click that comes before that
    // lands on the page before it.
    bool typeInto(QPoint at, const QString& text) {
        for (QDeadlineTimer deadline(std::chrono::seconds(30)); !deadline.hasExpired();) {
            click(at);
            typeKeys(text);
            if (focusedTextIs(text, std::chrono::seconds(3))) return true;
        }
        return false;
    }
    // Whether the focused field holds `text`, as select-all and copy put it on the X clipboard
    // within the time; the clipboard first holds text of its own, so only this copy counts.
    bool focusedTextIs(const QString& text, std::chrono::milliseconds timeout) {
        QGuiApplication::clipboard()->setText(QUuid::createUuid().toString());
        chord({UserKeyboard::controlL}, XK_a);
        chord({UserKeyboard::controlL}, XK_c);
        return waitFor([&] { return QGuiApplication::clipboard()->text() == text; }, timeout);
    }
    void pressReturn() { chord({}, XK_Return); }
    void pressRemotePaste() { chord({UserKeyboard::superL, UserKeyboard::controlL}, XK_v); }
    // Turns the wheel at the point by this many notches, down the page (or up when negative).
    void turnWheel(QPoint at, int notches) {
        keyboard_.moveTo(at.x(), at.y());
        keyboard_.turnWheel(notches);
        EXPECT_TRUE(waitFor([&] { return keyboard_.buttonsUp(); })) << "the wheel is still held in the X server";
    }

private:
    UserKeyboard keyboard_;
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
    LumoModel& model() { return app_.model(); }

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
    explicit EndToEndTest(KeySource source = KeySource::ownKeyboard) : user_(source) {}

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


    // Starts the program and waits for its main window; false when it does not come.
    bool startWindow() {
        tavrel_.start();
        window_ = tavrel_.waitForWindow();
        if (!window_) return false;
        geometry_ = TavrelProcess::screenGeometry(window_);
        return true;
    }

    // Pairs the fake phone, as connection `conn`, through the companion page of the real
    // window: the address field set to loopback, the pairing button, the QR code on the screen.
    // A page is made when its row is clicked but shown and laid out only a moment later: a
    // click that comes before that lands on the page before it, and the keys then go to the
    // page list. So the field is clicked once the page is on screen, and the address is typed
    // again until it reads back from the field.
    void pairPhone(Twin& twin, const QString& conn = QStringLiteral("phone")) {
        twin.showPage(NavigationTab::companion);
        const auto address = twin.rectOf(QStringLiteral("addressField"));
        const auto pairButton = twin.rectOf(QStringLiteral("pairButton"));
        ASSERT_TRUE(address && pairButton);
        ASSERT_TRUE(untilWindowShows(twin, *pairButton,
                                     [&] { user_.click(onScreen(twin.rowCentre(NavigationTab::companion))); }))
            << "the companion page does not show";
        const QString loopback = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(user_.typeInto(onScreen(address->center()), loopback))
            << "the address field does not take the typed address";
        user_.click(onScreen(pairButton->center()));
        QJsonObject offer;
        waitFor(
            [&] {
                offer = QJsonDocument::fromJson(qrCodeOnScreen(files_.path())).object();
                return !offer.isEmpty();
            },
            std::chrono::seconds(30));
        ASSERT_EQ(offer.value("host").toString(), loopback) << "no QR code for loopback on the screen";
        ASSERT_TRUE(
            phone_.connect(conn, quint16(offer.value("port").toInt()), offer.value("certificate").toString())
                .value("ok")
                .toBool());
        ASSERT_TRUE(phone_.pair(conn, offer.value("token").toString()).contains("frame"));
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

}  // namespace tavrel::test
