#include "app/CompanionView.h"

#include "PageShots.h"
#include "companion/CompanionFixture.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

using CompanionViewShots = CompanionTest;

TEST_F(CompanionViewShots, EachStateFitsTheWindow) {
    CompanionView view(model_.get());
    checkAndShoot(view, QStringLiteral("companion-idle"));

    model_->startPairing();
    ASSERT_TRUE(model_->busy());
    checkAndShoot(view, QStringLiteral("companion-busy"));
    ASSERT_TRUE(waitFor([&] { return !model_->pairingCode().isNull(); }, std::chrono::seconds(30)));
    checkAndShoot(view, QStringLiteral("companion-code"));
    model_->stop();

    pair();
    checkAndShoot(view, QStringLiteral("companion-connected"));
    model_->stop();

    model_->setAddress(QStringLiteral("phone.local"));
    model_->startPairing();
    ASSERT_TRUE(waitFor([&] { return !model_->busy(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(model_->status().contains(u"失败"));
    checkAndShoot(view, QStringLiteral("companion-failure"));

    // Bad input: a status of 10,000 characters and an address of blanks and tabs.
    model_->setAddress(QStringLiteral(" \t \t"));
    model_->startPairing();
    ASSERT_TRUE(waitFor([&] { return !model_->busy(); }, std::chrono::seconds(30)));
    model_->setAddress(QString(10000, u'地') + QStringLiteral("\u200F\n"));
    checkAndShoot(view, QStringLiteral("companion-bad-input"));
}

}  // namespace
