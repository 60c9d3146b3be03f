#pragma once

#include "support/WaitFor.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavrel::test {

// A window whose line edit has the keyboard focus: where synthesized keys and pastes land, as
// in any program the user types into.
class FocusedLineEdit {
public:
    FocusedLineEdit() : edit(new QLineEdit(&window)) { (new QVBoxLayout(&window))->addWidget(edit); }

    // Shows the window at `geometry`, activates it and focuses the edit; call it under
    // ASSERT_NO_FATAL_FAILURE, a step that does not happen fails the test.
    void show(const QRect& geometry) {
        window.setGeometry(geometry);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        ASSERT_TRUE(waitFor([&] { return edit->hasFocus(); }));
    }

    QWidget window;
    QLineEdit* const edit;
};

}  // namespace tavrel::test
