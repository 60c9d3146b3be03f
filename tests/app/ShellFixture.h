#pragma once

#include "app/MainWindow.h"
#include "app/TavrelApp.h"
#include "companion/CompanionFixture.h"
#include "companion/CompanionModel.h"
#include "desktop/GlobalToastHUD.h"
#include "hdc/LumoModel.h"
#include "platform/PrivateTempDir.h"
#include "platform/SystemHotKeys.h"
#include "support/FakePhone.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tavrel::test {

inline const QString fakeDevice = QStringLiteral("FAKE0001");

// The whole application over its real controllers, as main() makes it: the project's fake hdc
// is the `hdc` on the search path, the temporary directory is private (and must be empty again
// at the end), and a fake phone can pair over loopback.
class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        QDir root(state_.path());
        for (const char* folder : {"bin", "tmp", "switches", "phone/data/local/tmp"})
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(QFile::link(QStringLiteral(TAVREL_TEST_SUPPORT_DIR "/fake_hdc"), state_.filePath("bin/hdc")));
        writeState(QStringLiteral("targets"), fakeDevice.toUtf8() + '\n');
        writeState(QStringLiteral("pasteboard"), QByteArrayLiteral("来自 hdc 的文字"));
        path_.emplace("PATH", QFile::encodeName(state_.filePath("bin")) + ':' + qgetenv("PATH"));
        fakeState_.emplace("FAKE_HDC_STATE", QFile::encodeName(state_.path()));
        tmpdir_.emplace("TMPDIR", QFile::encodeName(state_.filePath("tmp")));
        app_ = std::make_unique<TavrelApp>();
        app_->companion().setAddress(QStringLiteral("127.0.0.1"));
        markToast();
    }

    void TearDown() override {
        // An hdc run that the HDC page started ends on its own; its output folder goes with it.
        EXPECT_TRUE(waitFor([&] { return !model().busy(); }));
        app_.reset();
        EXPECT_TRUE(waitFor([&] {
            return QDir(state_.filePath("tmp")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        })) << "a temporary folder was left behind";
        tmpdir_.reset();
        fakeState_.reset();
        path_.reset();
    }

    LumoModel& model() const { return app_->model(); }
    CompanionModel& companion() const { return app_->companion(); }
    MainWindow& window() const { return app_->window(); }

    // Shown, the HDC page refreshes the target list, which selects the fake's target; this
    // waits until that refresh has ended.
    void showWindow() {
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        ASSERT_TRUE(waitFor([&] { return !model().busy(); }));
    }

    // What the fake hdc lists from its next run on.
    void setTargets(const QByteArray& lines) const { writeState(QStringLiteral("targets"), lines); }

    // A phone paired through the code that the companion controller shows.
    void pairPhone() {
        companion().startPairing();
        ASSERT_TRUE(waitFor([&] { return !companion().pairingCode().isNull(); }, std::chrono::seconds(30)))
            << companion().status().toStdString();
        const DecodedPairingCode code = decodePairingCode(companion().pairingCode(), state_.path());
        ASSERT_TRUE(phone_.connect(QStringLiteral("phone"), quint16(code.json.value("port").toInt()),
                                   code.json.value("certificate").toString())
                        .value("ok")
                        .toBool());
        ASSERT_TRUE(phone_.pair(QStringLiteral("phone"), code.json.value("token").toString()).contains("frame"));
        ASSERT_TRUE(waitFor([&] { return companion().connected(); }));
    }

    void unpairPhone() {
        phone_.close(QStringLiteral("phone"));
        ASSERT_TRUE(waitFor([&] { return !companion().connected(); }));
    }

    // A press of the remote-paste hot key as the display delivers it, then every turn of the
    // event loop that the press posted.
    static void pressRemotePaste() {
        platform::SystemHotKeys::deliver({platform::fourCharCode("TVRL"), 1});
        ASSERT_TRUE(waitForPostedCalls());
    }

    // The toast shows a mark of the test's own, so a later toast of a mode is seen.
    static void markToast() { GlobalToastHUD::shared().show(markTitle(), QString(), ToastType::info, 600); }
    static QString markTitle() { return QStringLiteral("测试标记"); }
    static QString toastTitle() { return GlobalToastHUD::shared().title(); }
    static QString toastMessage() { return GlobalToastHUD::shared().message(); }
    // The HDC mode's remote paste announces itself by this toast before it runs.
    static bool hdcTookRemotePaste() {
        return toastTitle() == QStringLiteral("读取手机剪贴板") && toastMessage() == QStringLiteral("正在读取手机文字…");
    }

    void writeState(const QString& name, const QByteArray& content) const {
        QFile file(state_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    PrivateTempDir state_ = PrivateTempDir::create(QStringLiteral("tavrel-shell-test-"));
    std::optional<ScopedEnvironment> path_, fakeState_, tmpdir_;
    FakePhone phone_;
    std::unique_ptr<TavrelApp> app_;
};

}  // namespace tavrel::test
