/*
 * Registers the tests' settings environment during static initialisation; GoogleTest then owns it.
 */
#include "support/PrivateSettingsEnvironment.h"

namespace {

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(
    new tavrel::test::PrivateSettingsEnvironment(QStringLiteral("tavrel-desktop-tests-")));

}  // namespace
