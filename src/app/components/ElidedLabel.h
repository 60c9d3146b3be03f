#pragma once

#include <QLabel>

namespace tavrel::ui {

// One line of text that ends in an ellipsis when the width runs out; it asks for almost no
// width of its own, so a status of any length stays inside its row. Line breaks in the text
// are shown as blanks, and those at its end not at all.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString fullText_;
    QString oneLine_;
};

}  // namespace tavrel::ui
