/*
 * Takes the shortcuts page through its idle, recording, refused and connected states and passes
 * each to checkAndShoot under a name of its own. The first block is one sequence on a single page,
 * where each picture starts from the state that the one before left. The other two blocks build a
 * new page over the same coordinator.
 */
#include "app/RecorderButton.h"
#include "app/ShortcutRecorderRow.h"
#include "app/ShortcutsGuideView.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/ShortcutConfiguration.h"

#include "PageShots.h"
#include "support/WaitFor.h"

#include <QGraphicsOpacityEffect>

using namespace tavrel;
using namespace tavrel::test;

namespace {

TEST(ShortcutsGuideViewShots, EachStateFitsTheWindow) {
    // The failure picture needs ⌘ ⌃ K to belong to another action, which holds only while the
    // defaults are in force.
    ShortcutConfiguration::save(ShortcutConfiguration::defaults());
    GlobalShortcutCoordinator coordinator;
    {
        ShortcutsGuideView page(false, false, &coordinator);
        checkAndShoot(page, QStringLiteral("shortcuts-idle"));
        // Busy: a row records.
        auto* row = page.findChild<ShortcutRecorderRow*>(QStringLiteral("recorderRow1"));
        QTest::mouseClick(row->findChild<RecorderButton*>(), Qt::LeftButton);
        checkAndShoot(page, QStringLiteral("shortcuts-busy"));
        // Failure: the recorded combination belongs to another action.
        QTest::keyClick(page.windowHandle(), Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier);
        ASSERT_FALSE(row->feedbackMessage().isEmpty());
        // Pictured once the hint has faded in.
        auto* hint = row->findChild<QWidget*>(QStringLiteral("recorderFeedback"));
        ASSERT_TRUE(waitFor([&] { return static_cast<QGraphicsOpacityEffect*>(hint->graphicsEffect())->opacity() == 1.0; }));
        checkAndShoot(page, QStringLiteral("shortcuts-failure"));
    }
    {
        ShortcutsGuideView page(true, true, &coordinator);
        page.findChild<QWidget*>(QStringLiteral("restoreDefaultsButton"))->setFocus();
        // Restoring defaults that are already in force still sets the page's message, so this
        // picture includes it.
        QMetaObject::invokeMethod(page.findChild<QObject*>(QStringLiteral("restoreDefaultsButton")), "click");
        checkAndShoot(page, QStringLiteral("shortcuts-connected"));
        scrollToEnd(page);
        checkAndShoot(page, QStringLiteral("shortcuts-connected-end"));
    }
    {
        ShortcutsGuideView page(false, true, &coordinator);
        checkAndShoot(page, QStringLiteral("shortcuts-hdc"));
        scrollToEnd(page);
        checkAndShoot(page, QStringLiteral("shortcuts-hdc-end"));
    }
    // Leaves the stored bindings at the defaults for whatever test runs next.
    ShortcutConfiguration::save(ShortcutConfiguration::defaults());
}

}  // namespace
