#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>

class QLabel;

namespace tavrel::ui {

// A plain-style button: its label alone (an optional symbol and a text) on a rounded
// background, no bezel. Chips, the copy button and the disconnect button are made of it.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor background;
        QColor foreground;
        QFont font;
        qreal radius = 4;
        QMargins padding;
        int spacing = 4;
        int symbolSize = 11;
    };

    PillButton(const QString& symbol, const QString& text, const Look& look, QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text);
    void setLook(const Look& look);
    const QString& symbol() const { return symbol_; }
    const Look& look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Look look_;
    QPixmap pixmap_;
};

}  // namespace tavrel::ui
