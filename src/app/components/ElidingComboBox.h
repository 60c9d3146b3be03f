#pragma once

#include <QComboBox>

namespace tavrel::ui {

// A pop-up choice list as wide as its longest row up to its maximum width, that gives way to a
// narrow row: it can shrink to `minimumWidth` and then draws its current row ending in an
// ellipsis, not cut off in the middle of a glyph.
class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidingComboBox(int minimumWidth, QWidget* parent = nullptr);

    // The current row as drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int minimumWidth_;
};

}  // namespace tavrel::ui
