#pragma once

#include <QWidget>

#include <optional>

namespace tavrel {

// The title line at the top of a card: an optional accent symbol, the title, and an optional
// second line.
class SectionHeaderView : public QWidget {
    Q_OBJECT
public:
    SectionHeaderView(const QString& title, const std::optional<QString>& subtitle,
                      const std::optional<QString>& icon, QWidget* parent = nullptr);
};

}  // namespace tavrel
