#pragma once

#include "app/ContentView.h"
#include "hdc/FakeHdc.h"
#include "hdc/LumoModel.h"
#include "platform/UserDefaults.h"
#include "support/WaitFor.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

namespace tavrel::test {

// The HDC page on a controller that drives the fake hdc. No dialog is ever answered, no
// network change is watched, and the name look-up answers only for "mate.local".
class HdcPageTest : public FakeHdcTest {
protected:
    class NoDialogs final : public FileDialogs {
    public:
        void chooseFileToOpen(Answer) override {}
        void chooseFileToSave(const QString&, const QString&, Answer) override {}
    };
    class NoNetworkWatch final : public NetworkPathMonitor {};

    void SetUp() override {
        FakeHdcTest::SetUp();
        // Each test starts without a stored phone name, as on a first start.
        const auto defaults = openUserDefaults();
        defaults->remove(LumoModel::deviceNameDefaultsKey);
        defaults->remove(LumoModel::devicePortDefaultsKey);
        defaults->sync();
        LumoModelEnvironment environment;
        environment.retryInterval = std::chrono::hours(1);
        environment.lookup = [](const QString& host) {
            return host == u"mate.local" ? QStringList{QStringLiteral("192.168.1.20")} : QStringList{};
        };
        environment.startNetworkMonitor = [](NetworkPathMonitor::Handler) { return std::make_unique<NoNetworkWatch>(); };
        model = std::make_unique<LumoModel>(std::make_shared<HDCService>(service()), LumoModel::CaptureScreen{},
                                            std::make_shared<NoDialogs>(), environment);
        view = std::make_unique<ContentView>(model.get());
        view->resize(860, 660);
    }
    void TearDown() override {
        view.reset();
        if (model) {
            EXPECT_TRUE(waitFor([&] { return !model->busy() && !model->resolvingDevice(); }));
        }
        // A resolution's automatic connection may still be running its hdc commands, two in a
        // row, each in a folder of its own that goes when the command ends. Once the controller
        // is gone no further command starts, so only then is an empty folder final.
        model.reset();
        EXPECT_TRUE(waitFor([&] { return QDir(tempDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); },
                            std::chrono::seconds(30)));
        FakeHdcTest::TearDown();
    }

    // Shows the page and waits for the refresh it starts.
    void showPage() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(waitFor([&] { return !model->busy(); }, std::chrono::seconds(30)));
    }

    // Replaces the field's text as a user does, so every edit reaches the controller.
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* widget = view->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    std::unique_ptr<LumoModel> model;
    std::unique_ptr<ContentView> view;
};

}  // namespace tavrel::test
