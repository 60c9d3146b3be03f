#pragma once

#include <QLabel>
#include <QStringList>

namespace tavrel::ui {

// A text that wraps at the width it is given onto at most `maxLines` lines, the last of them
// ending in an ellipsis when the text goes on; whole glyphs only, never one cut in half. Its
// height follows its width. The whole text stays the label's text, as assistive tools read it.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The lines as drawn at `width`.
    QStringList linesAt(int width) const;
    QStringList shownLines() const { return linesAt(width()); }
    // The width of the whole text on one line.
    int naturalWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maxLines_;
    QString oneLine_;
};

}  // namespace tavrel::ui
