#pragma once

#include "FakeHdc.h"

#include "desktop/GlobalToastHUD.h"
#include "desktop/ToastHUDView.h"
#include "hdc/LumoModel.h"
#include "platform/FileDialogs.h"
#include "platform/PrivateTempDir.h"
#include "support/AwaitTask.h"
#include "support/OtherClipboardClients.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavrel::test {

// Dialogs that wait for the test to answer for the user.
class ScriptedDialogs : public FileDialogs {
public:
    void chooseFileToOpen(Answer answer) override {
        ++opened;
        pending.push_back(std::move(answer));
    }
    void chooseFileToSave(const QString& suggestedName, const QString& message, Answer answer) override {
        ++saved;
        suggested = suggestedName;
        label = message;
        pending.push_back(std::move(answer));
    }
    // Answers the oldest open dialog.
    void answer(std::optional<QString> path) {
        ASSERT_FALSE(pending.empty()) << "no dialog is open";
        Answer first = std::move(pending.front());
        pending.erase(pending.begin());
        first(std::move(path));
    }

    int opened = 0;
    int saved = 0;
    QString suggested;
    QString label;
    std::vector<Answer> pending;
};

struct Toast {
    QString title;
    QString message;
    ToastType type;
    friend bool operator==(const Toast&, const Toast&) = default;
};

inline void PrintTo(const Toast& toast, std::ostream* os) {
    *os << '{' << toast.title.toStdString() << " / " << toast.message.toStdString() << " / " << int(toast.type) << '}';
}

// Every toast shown while it lives, in order.
class ToastRecorder {
public:
    ToastRecorder() {
        GlobalToastHUD& hud = GlobalToastHUD::shared();
        // show() announces the kind last, after both texts.
        connection_ = QObject::connect(&hud, &GlobalToastHUD::typeChanged, [this, &hud] {
            toasts.push_back({hud.title(), hud.message(), hud.type()});
        });
    }
    ~ToastRecorder() { QObject::disconnect(connection_); }
    ToastRecorder(const ToastRecorder&) = delete;
    ToastRecorder& operator=(const ToastRecorder&) = delete;

    std::vector<Toast> toasts;

private:
    QMetaObject::Connection connection_;
};

// A controller on the fake hdc, with scripted dialogs and a capture that writes a small PNG into a
// private folder. Its copy and paste chords go to the test's display.
class LumoModelTest : public FakeHdcTest {
protected:
    void SetUp() override {
        FakeHdcTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        model_.reset();
        FakeHdcTest::TearDown();
    }

    LumoModel& model(LumoModelEnvironment environment = {}, double commandTimeout = 20, HDCTiming timing = {}) {
        model_ = std::make_unique<LumoModel>(std::make_shared<HDCService>(service(commandTimeout, timing)), capture(),
                                             dialogs, std::move(environment));
        return *model_;
    }

    void resetModel() { model_.reset(); }

    // A model with the fake target selected.
    LumoModel& connectedModel(LumoModelEnvironment environment = {}) {
        LumoModel& m = model(std::move(environment));
        m.setSelected(fakeTarget);
        return m;
    }

    // Starts through the given slot and waits for the action to end; the final status.
    QString runToEnd(const std::function<void()>& start) {
        start();
        EXPECT_TRUE(model_->busy());
        EXPECT_TRUE(waitFor([&] { return !model_->busy(); }, std::chrono::seconds(30)));
        return model_->status();
    }

    // Another program on the test's display that owns the clipboard with the text while it lives.
    std::unique_ptr<OtherClipboardOwner> copiedByAnotherProgram(const QString& text) {
        auto owner = OtherClipboardOwner::xclipText(text);
        EXPECT_TRUE(owner->owns());
        return owner;
    }

    LumoModel::CaptureScreen capture() {
        return [this]() -> QCoro::Task<LumoCapturedScreenshot> { return captureInto(tempDir(), &captures); };
    }

    static QCoro::Task<LumoCapturedScreenshot> captureInto(QString parent, int* count);

    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    ToastRecorder toasts;
    int captures = 0;

private:
    std::unique_ptr<LumoModel> model_;
};

inline QCoro::Task<LumoCapturedScreenshot> LumoModelTest::captureInto(QString parent, int* count) {
    ++*count;
    PrivateTempDir folder = PrivateTempDir::createIn(parent, QStringLiteral("tavrel-screen-"));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = folder.filePath(QStringLiteral("screenshot.png"));
    image.save(file, "PNG");
    co_return LumoCapturedScreenshot{file, folder.release()};
}

}  // namespace tavrel::test
