#pragma once

#include "app/components/FaceCache.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace tavrel::ui {

// A square rounded tile filled with a tint at low opacity and a symbol centred on it: the
// symbol of an action tile and of a page header.
class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(const QString& symbol, int side, qreal radius, int symbolSize, QWidget* parent = nullptr);

    void setColors(const QColor& fill, const QColor& symbolColor);
    const QString& symbol() const { return symbol_; }
    QColor fill() const { return fill_; }
    QColor symbolColor() const { return symbolColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal radius_;
    int symbolSize_;
    QColor fill_;
    QColor symbolColor_;
    QPixmap pixmap_;
    FaceCache<QColor> face_;
};

}  // namespace tavrel::ui
