#pragma once

#include <QStringList>
#include <QWidget>

namespace tavrel {

// The key caps of one key combination's display text ("⌘ ⌃ V" gives three caps).
class ShortcutBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutBadgeView(const QString& display, QWidget* parent = nullptr);

    // The display text split at every ASCII blank, empty pieces dropped, nothing else touched.
    static QStringList splitKeys(const QString& display);

    const QStringList& keys() const { return keys_; }

private:
    QStringList keys_;
};

}  // namespace tavrel
