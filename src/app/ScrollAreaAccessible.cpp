#include "app/ScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tavrel {
namespace {

// Asked once for each class of an object's hierarchy, the most derived first: answering for
// the names of Qt's two scroll-area classes, and for nothing more derived that Qt has an
// interface of its own for, puts this interface where Qt would put its own.
QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

QAbstractScrollArea* ScrollAreaAccessible::area() const { return static_cast<QAbstractScrollArea*>(widget()); }

QWidgetList ScrollAreaAccessible::accessibleChildren() const {
    QWidgetList children;
    if (!isValid()) return children;
    if (QWidget* viewport = area()->viewport()) children.append(viewport);
    if (QScrollBar* bar = area()->horizontalScrollBar(); bar && bar->isVisible()) children.append(bar->parentWidget());
    if (QScrollBar* bar = area()->verticalScrollBar(); bar && bar->isVisible()) children.append(bar->parentWidget());
    if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible()) children.append(corner);
    return children;
}

int ScrollAreaAccessible::childCount() const { return int(accessibleChildren().size()); }

QAccessibleInterface* ScrollAreaAccessible::child(int index) const {
    const QWidgetList children = accessibleChildren();
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) return -1;
    auto* widget = qobject_cast<QWidget*>(child->object());
    return widget ? int(accessibleChildren().indexOf(widget)) : -1;
}

void installScrollAreaAccessible() { QAccessible::installFactory(scrollAreaFactory); }

}  // namespace tavrel
