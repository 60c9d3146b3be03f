#pragma once

#include "app/components/FaceCache.h"

#include <QVBoxLayout>
#include <QWidget>

namespace tavrel {

// The rounded card that holds one section of a page; its content is a column, 12 between
// children, inset by the padding.
class ModernCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultPadding = 16;

    explicit ModernCard(int padding = defaultPadding, QWidget* parent = nullptr);

    QVBoxLayout* content() const { return column_; }
    void addWidget(QWidget* widget) { column_->addWidget(widget); }
    void addLayout(QLayout* layout) { column_->addLayout(layout); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    ui::FaceCache<ui::FilledBorderLook> face_;
};

}  // namespace tavrel
