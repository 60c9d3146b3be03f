// The controller with Qt's own file dialogs, answered the way a user would: the dialog is
// found by its name, its file name field filled and the dialog accepted with the Enter key.
#include "LumoModelFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Polls the visible top-level widgets until one has the name. Returns null when the wait runs out
// or the widget of that name is not a QFileDialog, so callers check the result before using it.
QFileDialog* openDialog(const QString& name) {
    QFileDialog* found = nullptr;
    waitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible()) found = qobject_cast<QFileDialog*>(widget);
        return found != nullptr;
    });
    return found;
}

// The assertion needs a void function and leaves only this helper. A caller carries on after a
// failure here and then fails at its own wait for the model to stop being busy.
void fillAndAccept(QFileDialog* dialog, const QString& text) {
    // This is the object name inside Qt's own widget dialog; a native system dialog has no such
    // child.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Adds a second model to the base fixture, built on the same service and capture but with the Qt
// dialogs.
class RealFileDialogTest : public LumoModelTest {
protected:
    LumoModel& modelWithQtDialogs() {
        realModel_ = std::make_unique<LumoModel>(std::make_shared<HDCService>(service()), capture(), makeQtFileDialogs());
        realModel_->setSelected(fakeTarget);
        return *realModel_;
    }
    void TearDown() override {
        // Released before the base class tears down. Left to the destructor, the model would still
        // exist while the base TearDown runs.
        realModel_.reset();
        LumoModelTest::TearDown();
    }
    std::unique_ptr<LumoModel> realModel_;
};

TEST_F(RealFileDialogTest, TheOpenDialogChoosesTheFileToSend) {
    LumoModel& m = modelWithQtDialogs();
    // The name mixes Chinese characters, a space and single quotes, so it arrives intact only if
    // each step towards the phone keeps it as one argument.
    const QString local = macPath(QStringLiteral("发送 'me'.txt"));
    writeFile(local, "from the dialog");
    m.sendFile();
    QFileDialog* dialog = openDialog(QStringLiteral("openFileDialog"));
    ASSERT_NE(dialog, nullptr);
    // sendFile has already returned here with the dialog still open; the model counts as busy
    // while it waits for the answer.
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    fillAndAccept(dialog, local);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"文件已发送：发送 'me'.txt");
    EXPECT_EQ(readFile(phonePath(QStringLiteral("/data/local/tmp/发送 'me'.txt"))), "from the dialog");
}

TEST_F(RealFileDialogTest, TheSaveDialogProposesThePhoneFileNameAndSavesWhereChosen) {
    LumoModel& m = modelWithQtDialogs();
    writeFile(phonePath(QStringLiteral("/data/local/tmp/log 1.txt")), "phone log");
    // The phone path has to be set first, since receiveFile takes no argument.
    m.setRemotePath(QStringLiteral("/data/local/tmp/log 1.txt"));
    m.receiveFile();
    QFileDialog* dialog = openDialog(QStringLiteral("saveFileDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    // Only the last part of the phone path is proposed: "/data/local/tmp/log 1.txt" becomes "log
    // 1.txt".
    EXPECT_EQ(field->text(), u"log 1.txt");
    const QString destination = macPath(QStringLiteral("saved.txt"));
    // The full path replaces the proposed name, so the file must land under the new name, and the
    // status must name "saved.txt".
    fillAndAccept(dialog, destination);
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"文件已保存：saved.txt");
    EXPECT_EQ(readFile(destination), "phone log");
}

TEST_F(RealFileDialogTest, ClosingTheDialogCancels) {
    LumoModel& m = modelWithQtDialogs();
    m.sendFile();
    QFileDialog* dialog = openDialog(QStringLiteral("openFileDialog"));
    ASSERT_NE(dialog, nullptr);
    // Rejecting must still end the operation: the model stops being busy and reports a cancelled
    // send, not a failure.
    dialog->reject();
    ASSERT_TRUE(waitFor([&] { return !m.busy(); }));
    EXPECT_EQ(m.status(), u"已取消发送");
}

}  // namespace
