#pragma once

#include <QAccessibleWidget>

class QAbstractScrollArea;

namespace tavrel {

// The accessible interface of the program's scroll areas, in the place of Qt's own. Qt 6.4
// answers a scroll area's child(i) from a list it builds afresh at each call, without a bounds
// check: once an as-needed scroll bar has gone, a screen reader that asks for the index the
// area gave it a moment before makes the program read past that list and crash. Here every
// question about the children (their count, one by index, the index of one) is answered from
// the same list, and an index that is no longer in it answers no child.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    // The viewport, then the containers of the scroll bars that are shown, then the corner
    // widget when it is shown: what Qt's own interface lists.
    QWidgetList accessibleChildren() const;
    QAbstractScrollArea* area() const;
};

// Puts ScrollAreaAccessible in the place of Qt's interfaces for QScrollArea and plain
// QAbstractScrollArea (item views and text editors keep their own); once per process, after
// the QApplication is made.
void installScrollAreaAccessible();

}  // namespace tavrel
