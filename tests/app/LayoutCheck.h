#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tavrel::test {

// What a user would see as a broken layout: a visible widget that sticks out of its parent
// sideways (pages never scroll sideways), or two visible siblings that overlap.
inline QStringList layoutProblems(const QWidget& root) {
    QStringList problems;
    const auto name = [](const QWidget* w) {
        return QStringLiteral("%1(%2)").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    };
    const QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        if (!widget->isVisibleTo(&root) || widget->isWindow()) continue;
        const QWidget* parent = widget->parentWidget();
        const QRect box = widget->geometry();
        if (box.isEmpty()) continue;
        if (box.left() < 0 || box.right() >= parent->width() + 1)
            problems << name(widget) + QStringLiteral(" leaves ") + name(parent) + QStringLiteral(" sideways");
        for (const QObject* other : parent->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(other);
            if (!sibling || sibling <= widget || !sibling->isVisibleTo(&root) || sibling->isWindow()) continue;
            if (sibling->geometry().intersects(box))
                problems << name(widget) + QStringLiteral(" overlaps ") + name(sibling);
        }
    }
    return problems;
}

// A picture with some drawing in it, not one flat colour.
inline bool hasContent(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first) return true;
    return false;
}

}  // namespace tavrel::test
