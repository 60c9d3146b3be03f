#include "platform/PrivateTempDir.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The suite's settings live in a directory of its own, never in the user's real settings.
class PrivateSettingsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        directory_.emplace(tavrel::PrivateTempDir::create(QStringLiteral("tavrel-hdc-tests-")));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, directory_->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, directory_->path());
    }
    void TearDown() override { directory_.reset(); }

private:
    std::optional<tavrel::PrivateTempDir> directory_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new PrivateSettingsEnvironment);

}  // namespace
