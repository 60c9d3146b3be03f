#pragma once

#include "companion/CompanionModel.h"
#include "companion/CompanionToast.h"
#include "link/LumoPairingServer.h"
#include "platform/FileDialogs.h"
#include "platform/Log.h"
#include "platform/PrivateTempDir.h"
#include "support/AwaitTask.h"
#include "support/FakePhone.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitFor.h"
#include "support/ZbarImg.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavrel::test {

// File dialogs that wait for the test to answer for the user.
class ScriptedDialogs : public FileDialogs {
public:
    struct Save {
        QString suggestedName;
        QString message;
        Answer answer;
    };

    void chooseFileToOpen(Answer answer) override { opens.push_back(std::move(answer)); }
    void chooseFileToSave(const QString& suggestedName, const QString& message, Answer answer) override {
        saves.push_back({suggestedName, message, std::move(answer)});
        if (onSave) onSave(saves.back());
    }

    std::vector<Answer> opens;
    std::vector<Save> saves;
    // Answers a save dialog as soon as it shows, when set.
    std::function<void(Save&)> onSave;
};

// Random pixels of a 32-bit format, which PNG cannot compress.
inline QImage noiseImage(QSize size, QImage::Format format, quint32 seed) {
    QImage image(size, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), qsizetype(image.width()));
    return image;
}

inline QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the QR code says, read back from the image by zbarimg (an independent decoder).
struct DecodedPairingCode {
    QByteArray text;
    QJsonObject json;
};

inline DecodedPairingCode decodePairingCode(const QImage& code, const QString& folder) {
    const QString file = folder + QStringLiteral("/code.png");
    // Enlarged without smoothing, as the page shows it: a decoder needs several pixels a module.
    EXPECT_TRUE(code.scaled(code.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file, "PNG"));
    const ZbarReading zbar = readQrCodes(file);
    EXPECT_TRUE(zbar.finished);
    EXPECT_EQ(zbar.exitCode, 0) << zbar.errors.toStdString();
    const QByteArray& text = zbar.text;
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    // Said at once: a code that reads wrong shows otherwise only later, as a phone that cannot
    // connect with "Empty certificate data".
    if (json.value("certificate").toString().isEmpty()) {
        ADD_FAILURE() << "the code reads as " << text.toStdString() << " (" << code.width()
                      << " px; zbarimg " << (zbar.crashed ? "crashed, " : "exited ") << zbar.exitCode << ": "
                      << zbar.errors.toStdString() << ")";
    }
    return {text, json};
}

// A controller on loopback with scripted dialogs, a private temporary directory (so the test
// sees every folder the controller makes) and a fake phone.
class CompanionTest : public testing::Test {
protected:
    void SetUp() override { makeModel(); }

    void TearDown() override {
        if (model_) model_->stop();
        model_.reset();
        // The dropped link retires its server; no test leaves its pairing thread running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(LumoPairingServer::joinRetired(QDeadlineTimer(std::chrono::seconds(10))));
    }

    void makeModel(CompanionTimeouts timeouts = {}, CompanionDesktop desktop = {}) {
        if (!desktop.pasteIntoFocusedApp) desktop.pasteIntoFocusedApp = [this] { ++pastes_; };
        if (!desktop.copyFromFocusedApp) desktop.copyFromFocusedApp = [this] { ++copies_; };
        model_ = std::make_unique<CompanionModel>(dialogs_, timeouts, std::move(desktop));
        model_->setAddress(QStringLiteral("127.0.0.1"));
        statuses_.clear();
        QObject::connect(model_.get(), &CompanionModel::statusChanged, model_.get(),
                         [this] { statuses_ << model_->status(); });
    }

    // Starts a pairing and waits for its code.
    DecodedPairingCode showCode() {
        model_->startPairing();
        EXPECT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)))
            << model_->status().toStdString();
        return decodePairingCode(model_->pairingCode(), scratch_.path());
    }

    QJsonObject connectPhone(const QString& conn, const DecodedPairingCode& code) {
        return phone_.connect(conn, quint16(code.json.value("port").toInt()), code.json.value("certificate").toString());
    }

    // A phone paired through the code on screen.
    void pair(const QString& conn = QStringLiteral("phone")) {
        const DecodedPairingCode code = showCode();
        const QJsonObject connected = connectPhone(conn, code);
        ASSERT_TRUE(connected.value("ok").toBool()) << QJsonDocument(connected).toJson().toStdString();
        const QJsonObject answer = phone_.pair(conn, code.json.value("token").toString());
        ASSERT_TRUE(answer.contains("frame")) << QJsonDocument(answer).toJson().toStdString();
        ASSERT_TRUE(waitFor([&] { return model_->connected(); }));
    }

    bool waitForStatus(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const bool seen = waitFor([&] { return statuses_.contains(text); }, timeout);
        if (!seen) ADD_FAILURE() << "status never was " << text.toStdString() << "; last: " << model_->status().toStdString();
        return seen;
    }

    // Folders and files in the private temporary directory whose names start with the prefix.
    QStringList leftovers(const QString& prefix) const {
        return QDir(tempRoot_.path()).entryList({prefix + u'*'}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // None of them, once what the program removes on the background pool is gone; false if some
    // stay past the deadline.
    bool noLeftovers(const QString& prefix) const {
        return waitFor([&] { return leftovers(prefix).isEmpty(); });
    }

    static GlobalToastHUD& toasts() { return GlobalToastHUD::shared(); }

    PrivateTempDir tempRoot_ = PrivateTempDir::create(QStringLiteral("tavrel-companion-test-"));
    ScopedEnvironment tmpdir_{"TMPDIR", tempRoot_.path().toUtf8()};
    PrivateTempDir scratch_ = PrivateTempDir::create(QStringLiteral("scratch-"));
    log::CaptureSink logs_;
    FakePhone phone_;
    std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<CompanionModel> model_;
    QStringList statuses_;
    int pastes_ = 0;
    int copies_ = 0;
};

}  // namespace tavrel::test
