/*
 * Works the companion page with mouse, keyboard and drop events and compares what it shows with
 * the controller's state. A fake phone plays the other end, so a message that a tile causes is
 * read where it arrives. Tests that need a connection pair first, then act on the page, then read
 * the phone's side. Widgets are looked up by object name, so renaming one in the page breaks the
 * tests that use it.
 */
#include "app/CompanionView.h"
#include "app/components/ConnectionStatusIndicator.h"
#include "app/components/ContentButton.h"
#include "app/components/DragDropTargetArea.h"
#include "app/components/ElidedLabel.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/PillButton.h"
#include "app/components/QrCodeView.h"

#include "companion/CompanionFixture.h"

#include <QDragEnterEvent>
#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Adds a shown page to the base fixture, built on that fixture's controller.
class CompanionViewTest : public CompanionTest {
protected:
    std::unique_ptr<CompanionView> view;

    // The base comes first because it provides model_. The window must be on screen: isVisible()
    // is false for the children of a hidden window, and shownCard() relies on it.
    void SetUp() override {
        CompanionTest::SetUp();
        view = std::make_unique<CompanionView>(model_.get());
        view->resize(860, 660);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // The view goes before the base fixture, since it was built on a pointer to the controller.
    void TearDown() override {
        view.reset();
        CompanionTest::TearDown();
    }

    // The name must belong to a child of type T. A miss is logged with the name and gives null;
    // ASSERT is no choice here, as it works only in functions that return void.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* widget = view->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // Lists the visible cards, joined by commas, so comparing with one name also proves that the
    // others are hidden: two at once would give "pairingSetupCard,pairingCodeCard" and match
    // neither.
    QString shownCard() const {
        QStringList shown;
        for (const char* name : {"pairingSetupCard", "pairingCodeCard", "connectedDashboard"})
            if (find(QString::fromLatin1(name))->isVisible()) shown << QString::fromLatin1(name);
        return shown.join(u',');
    }
    QString indicatorText() const { return find<ConnectionStatusIndicator>(QStringLiteral("connectionIndicator"))->statusText(); }
    // The full text, not the elided one, so the checks don't depend on the width of the window.
    QString footerText() const { return find<ui::ElidedLabel>(QStringLiteral("statusText"))->fullText(); }

    // The phone connects with the code first and then pairs with the token from that same code.
    // The controller may learn of it a little later, hence the wait at the end. A failed ASSERT
    // leaves only this helper.
    void pairThroughThePage() {
        const DecodedPairingCode code = showCode();
        ASSERT_TRUE(connectPhone(QStringLiteral("phone"), code).value("ok").toBool());
        ASSERT_TRUE(phone_.pair(QStringLiteral("phone"), code.json.value("token").toString()).contains("frame"));
        ASSERT_TRUE(waitFor([&] { return model_->connected(); }));
    }
};

TEST_F(CompanionViewTest, IdleShowsTheSetupCardAndTheAddressRuleForThePairingButton) {
    EXPECT_EQ(shownCard(), QStringLiteral("pairingSetupCard"));
    EXPECT_EQ(indicatorText(), QStringLiteral("未连接"));
    EXPECT_EQ(footerText(), QStringLiteral("尚未连接"));
    EXPECT_FALSE(find(QStringLiteral("disconnectButton"))->isVisible());
    auto* field = find<QLineEdit>(QStringLiteral("addressField"));
    auto* pair = find<ui::ContentButton>(QStringLiteral("pairButton"));
    EXPECT_EQ(field->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("局域网 IP 地址"));
    EXPECT_EQ(pair->accessibleName(), QStringLiteral("生成配对二维码"));
    EXPECT_EQ(pair->layout()->contentsMargins(), QMargins(14, 6, 14, 6));

    // A tab counts as blank as well, though it is no space separator, but a line break does not:
    // "\n" alone keeps the button enabled. Blanks around an address don't matter.
    struct Case {
        QString address;
        bool enabled;
    };
    // Every space separator counts as blank: the full-width space of a Chinese input method too.
    const Case cases[] = {{QString(), false},
                          {QStringLiteral("  \t "), false},
                          {QStringLiteral("\u3000\u00a0 \u2009"), false},
                          {QStringLiteral(" 127.0.0.1 "), true},
                          {QStringLiteral("\u3000127.0.0.1"), true},
                          {QStringLiteral("\n"), true},
                          {QStringLiteral("10.0.0.2"), true}};
    for (const Case& c : cases) {
        // The button must follow within the call, since nothing here waits for events.
        model_->setAddress(c.address);
        EXPECT_EQ(pair->isEnabled(), c.enabled) << c.address.toStdString();
    }
    // Typing writes the controller's address at once.
    field->clear();
    // The field was emptied first, so the keys make up the whole address instead of being added to
    // the last case's 10.0.0.2.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(model_->address(), QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(pair->isEnabled());
}

TEST_F(CompanionViewTest, PairingGoesFromBusyToTheCodeAndCancelBringsTheSetupBack) {
    auto* pair = find<ui::ContentButton>(QStringLiteral("pairButton"));
    QTest::mouseClick(pair, Qt::LeftButton);
    // From here to the wait, the checks describe the time before the code exists: the setup card
    // stays, with its input locked so that no second pairing can start from it.
    EXPECT_TRUE(model_->busy());
    EXPECT_EQ(shownCard(), QStringLiteral("pairingSetupCard"));
    EXPECT_TRUE(pair->isSpinning());
    EXPECT_FALSE(pair->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("addressField"))->isEnabled());
    EXPECT_EQ(indicatorText(), QStringLiteral("处理中"));
    EXPECT_TRUE(find(QStringLiteral("statusSpinner"))->isVisible());

    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    EXPECT_EQ(shownCard(), QStringLiteral("pairingCodeCard"));
    EXPECT_TRUE(find(QStringLiteral("disconnectButton"))->isVisible());
    EXPECT_EQ(find<ui::QrCodeView>(QStringLiteral("pairingCodeImage"))->image(), model_->pairingCode());
    // A code on show is neither busy nor connected, so the indicator falls back to its idle text.
    EXPECT_EQ(indicatorText(), QStringLiteral("未连接"));

    // click() runs its handlers before it returns, so the setup card must be back without a wait.
    find<QPushButton>(QStringLiteral("cancelPairingButton"))->click();
    EXPECT_EQ(shownCard(), QStringLiteral("pairingSetupCard"));
    EXPECT_FALSE(find(QStringLiteral("disconnectButton"))->isVisible());
    EXPECT_EQ(footerText(), QStringLiteral("尚未连接"));

    // The header's button stops a pairing in the same way.
    model_->startPairing();
    // A second code also shows that the cancelled pairing left the controller able to start again.
    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    find<ui::PillButton>(QStringLiteral("disconnectButton"))->click();
    EXPECT_EQ(shownCard(), QStringLiteral("pairingSetupCard"));
}

// Pressed from the keyboard, the pairing button turns disabled while the code is made; the
// focus stays in the pairing card then, and moves to the code card's "取消" once it shows,
// instead of running on to the footer's copy button.
TEST_F(CompanionViewTest, AfterThePairingButtonTheFocusStaysInThePairingCard) {
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // would fail in a window that is merely shown.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* pair = find<ui::ContentButton>(QStringLiteral("pairButton"));
    pair->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return pair->hasFocus(); }));
    QTest::keyClick(pair, Qt::Key_Space);
    ASSERT_TRUE(model_->busy());
    // isAncestorOf() is false for the card itself, so a card that holds the focus is checked
    // separately. No focus at all counts as outside.
    const auto focusIn = [](const QWidget* card) {
        const QWidget* focus = QApplication::focusWidget();
        return focus && (focus == card || card->isAncestorOf(focus));
    };
    EXPECT_TRUE(focusIn(find(QStringLiteral("pairingSetupCard"))))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    // Compared with the button itself, not just its card: the Space sent next goes to whatever has
    // the focus and has to press "取消".
    EXPECT_EQ(QApplication::focusWidget(), find(QStringLiteral("cancelPairingButton")))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    // "取消" from the keyboard brings the setup card back with the focus on its button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(shownCard(), QStringLiteral("pairingSetupCard"));
    EXPECT_EQ(QApplication::focusWidget(), pair);
}

// The clipboard request stays unanswered while the screenshot is asked for, so the test also
// covers two exchanges pending at once, and then a disconnect in the middle of both.
TEST_F(CompanionViewTest, AConnectedPhoneGetsTheDashboardWhoseTilesCallTheController) {
    pairThroughThePage();
    EXPECT_EQ(shownCard(), QStringLiteral("connectedDashboard"));
    EXPECT_EQ(indicatorText(), QStringLiteral("已连接"));
    EXPECT_TRUE(find(QStringLiteral("disconnectButton"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("cancelTransferButton"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("dropZone"))->isEnabled());
    for (const char* name : {"screenshotTile", "clipboardTile", "sendClipboardTile", "macScreenshotTile"})
        EXPECT_TRUE(find(QString::fromLatin1(name))->isEnabled()) << name;

    QTest::mouseClick(find(QStringLiteral("clipboardTile")), Qt::LeftButton);
    EXPECT_EQ(model_->status(), QStringLiteral("正在请求手机剪贴板…"));
    EXPECT_EQ(footerText(), QStringLiteral("正在请求手机剪贴板…"));
    // Read at the phone's end, so the click is known to have sent a message and not just changed
    // the status.
    const QJsonObject request = phone_.receive(QStringLiteral("phone"));
    EXPECT_EQ(FakePhone::headerOf(request).value("type").toString(), QStringLiteral("clipboard.request"));
    // A pending clipboard exchange is not "busy" on this page.
    EXPECT_EQ(indicatorText(), QStringLiteral("已连接"));

    QTest::mouseClick(find(QStringLiteral("screenshotTile")), Qt::LeftButton);
    EXPECT_TRUE(model_->requestingScreenshot());
    // Off while its request is pending, so a second click cannot ask again.
    EXPECT_FALSE(find(QStringLiteral("screenshotTile"))->isEnabled());
    EXPECT_EQ(indicatorText(), QStringLiteral("处理中"));

    find<ui::PillButton>(QStringLiteral("disconnectButton"))->click();
    EXPECT_EQ(shownCard(), QStringLiteral("pairingSetupCard"));
}

// The drop names two files, but the offer that reaches the phone must be for the first one.
TEST_F(CompanionViewTest, TwoDroppedFilesStartOneTransfer) {
    pairThroughThePage();
    QStringList paths;
    for (const char* name : {"first.txt", "second.txt"}) {
        // Real files with content in the fixture's scratch directory, since the transfer has to
        // have something to send.
        paths << scratch_.path() + u'/' + QString::fromLatin1(name);
        QFile file(paths.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    auto* zone = find<DragDropTargetArea>(QStringLiteral("dropZone"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &enter);
    // Qt creates drag and drop events as ignored, so an accepted one shows that the zone took it.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &drop);
    ASSERT_TRUE(drop.isAccepted());

    ASSERT_TRUE(waitFor([&] { return model_->sendingFile(); }));
    // The ways to add a file are closed while one is under way: both the zone and the browse
    // button are disabled.
    EXPECT_FALSE(zone->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("cancelTransferButton"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("progressText"))->text(), QStringLiteral("正在传输文件…"));
    EXPECT_FALSE(find(QStringLiteral("browseButton"))->isEnabled());
    const QJsonObject offer = phone_.receive(QStringLiteral("phone"));
    EXPECT_EQ(FakePhone::headerOf(offer).value("type").toString(), QStringLiteral("file.offer"));
    EXPECT_EQ(QJsonDocument::fromJson(FakePhone::payloadOf(offer)).object().value("name").toString(),
              QStringLiteral("first.txt"));

    find<QPushButton>(QStringLiteral("cancelTransferButton"))->click();
    ASSERT_TRUE(waitFor([&] { return !model_->sendingFile(); }));
    EXPECT_TRUE(zone->isEnabled());
}

TEST_F(CompanionViewTest, BadInputStaysInsideTheWindow) {
    auto* field = find<QLineEdit>(QStringLiteral("addressField"));
    field->setFocus();
    QTest::keyClicks(field, QString(2000, u'9'));
    // Replaces the 2000 digits typed above, so the page has to cope with long input from the
    // keyboard and from the controller. The line break and the right-to-left mark could also upset
    // a layout meant for one line.
    model_->setAddress(QString(10000, u'地') + QStringLiteral("\n第二行\u200F"));
    QApplication::processEvents();
    // Only visible, direct children of the column are measured: geometry() is relative to the
    // parent, so deeper widgets would need their positions translated first. right() is the last
    // pixel inside, so a child that fills 860 pixels from 0 ends at 859.
    for (QWidget* child : view->findChildren<QWidget*>()) {
        if (!child->isVisible() || child->parentWidget() != view->findChild<QWidget*>(QStringLiteral("pageColumn"))) continue;
        EXPECT_LE(child->geometry().right(), view->width()) << child->objectName().toStdString();
    }
    // The children were measured within the column, so the column itself must not be wider than
    // the view either.
    EXPECT_LE(view->findChild<QWidget*>(QStringLiteral("pageColumn"))->width(), view->width());
}

}  // namespace
