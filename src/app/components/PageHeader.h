#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;

namespace tavrel {

class ConnectionStatusIndicator;

// The header row of a page: a 44 × 44 symbol tile, the title (with a connection indicator on
// the mode pages) over its subtitle, and room at the trailing end.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    PageHeader(const QString& symbol, const QColor& tint, const QString& title, const QString& subtitle,
               bool withIndicator, QWidget* parent = nullptr);

    ConnectionStatusIndicator* indicator() const { return indicator_; }
    void addTrailing(QWidget* widget);

private:
    ConnectionStatusIndicator* indicator_ = nullptr;
    QHBoxLayout* row_;
};

}  // namespace tavrel
