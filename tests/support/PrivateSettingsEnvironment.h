#pragma once

#include "platform/PrivateTempDir.h"
#include "platform/SettingsWriter.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace tavrel::test {

// A suite's settings live in a directory of its own, never in the user's real settings.
// Register one per suite with testing::AddGlobalTestEnvironment.
class PrivateSettingsEnvironment : public testing::Environment {
public:
    explicit PrivateSettingsEnvironment(QString prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        directory_.emplace(PrivateTempDir::create(prefix_));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory_->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, directory_->path());
    }
    // A write still on its way would make the directory again, or keep it from going.
    void TearDown() override {
        EXPECT_TRUE(finishStoringSettings(QDeadlineTimer(std::chrono::seconds(10))));
        directory_.reset();
    }

private:
    QString prefix_;
    std::optional<PrivateTempDir> directory_;
};

}  // namespace tavrel::test
