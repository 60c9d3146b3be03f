/*
 * Drives the HDC page through its real widgets and compares what it shows with the state of the
 * controller and the files of the fake hdc. Most tests call showPage() first, which returns only
 * after the refresh started by showing the page has ended, so hang switches and edits act on a
 * settled page. Actions end on a later turn of the event loop, which is why a check of a result
 * follows a wait for busy() or resolvingDevice() to clear.
 */
#include "HdcPageFixture.h"
#include "LayoutCheck.h"

#include "app/components/ConnectionStatusIndicator.h"
#include "app/components/ContentButton.h"
#include "app/components/DragDropTargetArea.h"
#include "app/components/ElidedLabel.h"
#include "app/components/ElidingComboBox.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/components/PillButton.h"
#include "link/LumoError.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// These controls need a selected device: they are off without one, and off again while the
// controller is busy.
const QStringList targetControls{QStringLiteral("screenshotTile"), QStringLiteral("readTextTile"),
                                 QStringLiteral("sendTextTile"), QStringLiteral("macScreenshotTile"),
                                 QStringLiteral("dropZone"), QStringLiteral("sendFileButton"),
                                 QStringLiteral("receiveFileButton")};
// These stay usable with no device at all, as they are what leads to one, but they too are off
// while the controller is busy.
const QStringList alwaysControls{QStringLiteral("devicePicker"), QStringLiteral("refreshButton"),
                                 QStringLiteral("deviceNameField"), QStringLiteral("devicePortField"),
                                 QStringLiteral("addressField"), QStringLiteral("remotePathField")};

using ContentViewTest = HdcPageTest;

// The view must hold the indicator, because the found pointer is used without a null check.
QString indicator(const ContentView& view) {
    return view.findChild<ConnectionStatusIndicator*>(QStringLiteral("connectionIndicator"))->statusText();
}

TEST_F(ContentViewTest, WithoutTargetsOnlyTheTargetFreeControlsWork) {
    writeState(QStringLiteral("targets"), {});
    showPage();
    auto* picker = find<QComboBox>(QStringLiteral("devicePicker"));
    // An empty list still gives one row, a hint whose data is an empty string, so the row count is
    // 1 and not 0.
    ASSERT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentText(), QStringLiteral("未发现设备（请确保已开启 USB 调试）"));
    EXPECT_EQ(picker->currentData().toString(), QString());
    // A row that fits the picker's widest size is drawn whole, once the page has laid out
    // the picker for its new row.
    const auto* eliding = static_cast<const ui::ElidingComboBox*>(picker);
    EXPECT_TRUE(waitFor([&] { return eliding->shownText() == picker->currentText(); })) << eliding->shownText().toStdString();
    EXPECT_EQ(indicator(*view), QStringLiteral("未连接"));
    for (const QString& name : targetControls) EXPECT_FALSE(find(name)->isEnabled()) << name.toStdString();
    for (const QString& name : alwaysControls) EXPECT_TRUE(find(name)->isEnabled()) << name.toStdString();
    // The chips share one object name and findChild returns a single one of them, so this looks at
    // one chip only.
    EXPECT_EQ(find<ui::PillButton>(QStringLiteral("presetChip"))->isEnabled(), true);
}

TEST_F(ContentViewTest, ListedTargetsFillThePickerAndAChoiceWritesTheSelection) {
    writeState(QStringLiteral("targets"), "FAKE0001\n192.168.0.14:33273\n");
    showPage();
    auto* picker = find<QComboBox>(QStringLiteral("devicePicker"));
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), model->devices()[0]);
    EXPECT_EQ(picker->itemText(1), model->devices()[1]);
    EXPECT_EQ(picker->currentData().toString(), model->selected());
    EXPECT_FALSE(model->selected().isEmpty());
    EXPECT_EQ(indicator(*view), QStringLiteral("已连接"));
    for (const QString& name : targetControls) EXPECT_TRUE(find(name)->isEnabled()) << name.toStdString();

    // With two rows, 1 minus the current index is the other row: 0 gives 1 and 1 gives 0.
    const QString other = model->devices()[1 - picker->currentIndex()];
    // The fake hdc's call count is taken before the choice and compared afterwards: picking
    // another listed target changes the selection at once and runs no hdc command.
    const int before = int(calls().size());
    // QComboBox sends activated only for a user's choice and not for setCurrentIndex(), so the
    // signal is emitted by hand here.
    emit picker->activated(picker->findData(other));
    EXPECT_EQ(model->selected(), other);
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(int(calls().size()), before);

    // Both targets are still listed at this point. The zone goes off because the selection is
    // empty, not because the list is.
    model->setSelected(QString());
    EXPECT_EQ(indicator(*view), QStringLiteral("未连接"));
    EXPECT_FALSE(find(QStringLiteral("dropZone"))->isEnabled());
}

TEST_F(ContentViewTest, WhileTheRunnerWorksTheWholePageIsDisabled) {
    showPage();
    // Set after showPage(), which waits for its own refresh to end; set earlier, the switch would
    // hang that refresh instead of the one clicked here.
    setSwitch(QStringLiteral("hang"), "list targets");
    QTest::mouseClick(find(QStringLiteral("refreshButton")), Qt::LeftButton);
    ASSERT_TRUE(model->busy());
    EXPECT_EQ(indicator(*view), QStringLiteral("处理中"));
    EXPECT_TRUE(find(QStringLiteral("statusSpinner"))->isVisible());
    for (const QString& name : alwaysControls + targetControls + QStringList{QStringLiteral("copyStatusButton")})
        EXPECT_FALSE(find(name)->isEnabled()) << name.toStdString();
    setSwitch(QStringLiteral("release"));
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, std::chrono::seconds(30)));
    // The copy button is in neither control list. It needs no device, only that the work has
    // ended.
    EXPECT_TRUE(find(QStringLiteral("copyStatusButton"))->isEnabled());
}

TEST_F(ContentViewTest, ATileRunsItsActionThroughTheRunner) {
    showPage();
    ASSERT_FALSE(model->selected().isEmpty());
    // The text must be on the clipboard before the click, because the action started by the tile
    // sends what it finds there.
    QGuiApplication::clipboard()->setText(QStringLiteral("来自电脑的文字"));
    QTest::mouseClick(find(QStringLiteral("sendTextTile")), Qt::LeftButton);
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(readFile(state_.filePath(QStringLiteral("pasteboard"))), QByteArray("来自电脑的文字"));
    EXPECT_EQ(find<ui::ElidedLabel>(QStringLiteral("statusText"))->fullText(), model->status());
}

// Follows the name through three kinds of edit: one the look-up cannot answer, one it can, and one
// that is blank. The order matters, as the blank edit at the end has to clear what the found name
// left behind.
TEST_F(ContentViewTest, TheNameFieldSavesResolvesAndExplainsEveryEdit) {
    showPage();
    auto* name = find<QLineEdit>(QStringLiteral("deviceNameField"));
    auto* resolve = find<ui::ContentButton>(QStringLiteral("resolveButton"));
    auto* caption = find(QStringLiteral("resolutionCaption"));
    auto* captionText = find<ui::ElidedLabel>(QStringLiteral("captionText"));
    EXPECT_FALSE(caption->isVisible());
    EXPECT_FALSE(resolve->isEnabled());

    // The controller keeps the text exactly as typed, leading space included, while the stored
    // value is trimmed.
    retype(name, QStringLiteral(" phone"));
    EXPECT_EQ(model->deviceName(), QStringLiteral(" phone"));
    // Saved trimmed, off the GUI thread.
    EXPECT_TRUE(waitFor([] {
        return openUserDefaults()->value(LumoModel::deviceNameDefaultsKey).toString() == u"phone";
    }));
    EXPECT_TRUE(caption->isVisible());
    EXPECT_EQ(ui::symbolOf(find<QLabel>(QStringLiteral("captionIcon"))), QStringLiteral("magnifyingglass"));
    // The two spaces before "phone.local" are one from the caption's own text and one typed by the
    // user. The minute in the caption does not follow the fixture's retry interval, which is an
    // hour.
    EXPECT_EQ(captionText->fullText(), QStringLiteral("将尝试  phone.local；未找到时每 1 分钟重试"));
    // The fixture's look-up has no address for this name, so the attempt ends without a result; it
    // must be over before the next name is typed.
    ASSERT_TRUE(waitFor([&] { return !model->resolvingDevice(); }));

    retype(name, QStringLiteral("mate"));
    // The name arrives key by key, so "m", "ma" and "mat" are edits too, and the look-up has no
    // address for them. Only "mate" becomes mate.local and gives 192.168.1.20.
    ASSERT_TRUE(waitFor([&] { return !model->resolvedIP().isEmpty(); }));
    EXPECT_EQ(ui::symbolOf(find<QLabel>(QStringLiteral("captionIcon"))), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(captionText->fullText(), QStringLiteral("已解析：mate.local → 192.168.1.20:33273"));
    // A known address does not mean the resolution is over, so the button is checked only after
    // resolvingDevice() has cleared.
    ASSERT_TRUE(waitFor([&] { return !model->resolvingDevice(); }));
    EXPECT_TRUE(resolve->isEnabled());

    // Three spaces count as no name: the caption hides, the button goes off and the stored value
    // ends up empty.
    retype(name, QStringLiteral("   "));
    EXPECT_FALSE(caption->isVisible());
    EXPECT_FALSE(resolve->isEnabled());
    EXPECT_TRUE(waitFor([] { return openUserDefaults()->value(LumoModel::deviceNameDefaultsKey).toString().isEmpty(); }));
}

TEST_F(ContentViewTest, TheConnectButtonNeedsMoreThanSpacesAndTabs) {
    showPage();
    auto* connect = find(QStringLiteral("connectButton"));
    // Ideographic and no-break spaces count as blank like ordinary spaces and tabs, but a line
    // break does not, so "\n" alone enables the button. Spaces around a real address do not
    // disable it.
    const struct {
        QString address;
        bool enabled;
    } cases[] = {{QString(), false},
                 {QStringLiteral(" \t \t"), false},
                 {QStringLiteral("\u3000\u00a0"), false},
                 {QStringLiteral("\n"), true},
                 {QStringLiteral(" 192.168.0.14:33273 "), true}};
    for (const auto& c : cases) {
        model->setAddress(c.address);
        // The field shows the address as it was set, without trimming, so the button's rule cannot
        // work by changing the text.
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("addressField"))->text(), c.address);
        EXPECT_EQ(connect->isEnabled(), c.enabled) << c.address.toStdString();
    }
}

TEST_F(ContentViewTest, ThePresetChipOfTheExactPathIsHighlighted) {
    showPage();
    const QList<ui::PillButton*> chips = view->findChildren<ui::PillButton*>(QStringLiteral("presetChip"));
    ASSERT_EQ(chips.size(), 3);
    // Reads the highlight from the text colour and returns every lit chip, so a second chip lit by
    // mistake fails the comparison as well.
    const auto highlighted = [&] {
        QStringList on;
        for (const ui::PillButton* chip : chips)
            if (chip->look().foreground == ui::accent()) on << chip->text();
        return on;
    };
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("/data/local/tmp/")});
    chips[2]->click();
    EXPECT_EQ(model->remotePath(), QStringLiteral("/sdcard/DCIM/Camera/"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("remotePathField"))->text(), QStringLiteral("/sdcard/DCIM/Camera/"));
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("/sdcard/DCIM/Camera/")});
    auto* path = find<QLineEdit>(QStringLiteral("remotePathField"));
    // The path is compared exactly: "/sdcard/Download" lights no chip, and the slash typed next
    // makes it equal to a preset.
    retype(path, QStringLiteral("/sdcard/Download"));
    EXPECT_EQ(highlighted(), QStringList());
    QTest::keyClicks(path, QStringLiteral("/"));
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("/sdcard/Download/")});
}

TEST_F(ContentViewTest, TwoDroppedFilesSendTheFirstAndDropTheOther) {
    showPage();
    ASSERT_FALSE(model->selected().isEmpty());
    writeFile(macPath(QStringLiteral("first.txt")), "one");
    writeFile(macPath(QStringLiteral("second.txt")), "two");
    auto* zone = find<DragDropTargetArea>(QStringLiteral("dropZone"));
    // The events keep only a pointer to this data, so it has to outlive each of them, including
    // the refused drag at the end.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(macPath(QStringLiteral("first.txt"))),
                  QUrl::fromLocalFile(macPath(QStringLiteral("second.txt")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &drop);
    // The zone hands files over on a later turn, so the controller is still idle right after the
    // drop. Waiting only for it to be idle would succeed at once, before anything was sent.
    ASSERT_TRUE(waitFor([&] { return model->busy(); }));
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }, std::chrono::seconds(30)));
    // Runs what is still queued before the second file's absence is checked. That file reached the
    // controller while the first was being sent and was not kept for later.
    QCoreApplication::processEvents();
    EXPECT_EQ(readFile(phonePath(QStringLiteral("/data/local/tmp/first.txt"))), QByteArray("one"));
    EXPECT_FALSE(QFile::exists(phonePath(QStringLiteral("/data/local/tmp/second.txt"))));

    // The same data that was accepted above is refused once no device is selected.
    model->setSelected(QString());
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// Bad input: a status of 10,000 characters, 500 targets with line breaks and right-to-left
// marks in their names, and a name of the same kind.
TEST_F(ContentViewTest, BadInputStaysInsideTheWindow) {
    QByteArray targets;
    // The running number keeps the 500 names distinct, so the expected row count does not depend
    // on how equal names would be treated.
    for (int i = 0; i < 500; ++i) targets += "\u200F" + QByteArray::number(i) + "\xe2\x80\xae-\xd7\x90\xd7\x91" + "\n";
    writeState(QStringLiteral("targets"), targets);
    showPage();
    EXPECT_EQ(find<QComboBox>(QStringLiteral("devicePicker"))->count(), 500);
    model->setDeviceName(QString(3000, u'名') + QStringLiteral("\n\u200F第二行"));
    model->run([]() -> QCoro::Task<QString> { co_return QString(10000, u'长'); });
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    // Lets the page lay itself out for the new text; the geometry read below would otherwise be
    // the old one.
    QCoreApplication::processEvents();
    EXPECT_EQ(layoutProblems(*view), QStringList());
    EXPECT_LE(find(QStringLiteral("pageColumn"))->width(), view->width());
    // Throwing takes the failure path, so a text of the same length is also checked together with
    // the warning icon.
    model->run([]() -> QCoro::Task<QString> { throw LumoError::message(QString(10000, u'错')); });
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui::symbolOf(find<QLabel>(QStringLiteral("statusIcon"))), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(layoutProblems(*view), QStringList());
}

}  // namespace
