#pragma once

#include <QColor>
#include <QMargins>
#include <QPushButton>

#include <optional>

class QLabel;

namespace tavrel {
namespace ui {

class ActivitySpinner;

// A push button whose label is a row of an optional spinner, an optional symbol and a text,
// in the bordered style, or in the prominent style filled with a tint. The symbol and text
// fade while the button is disabled.
class ContentButton : public QPushButton {
    Q_OBJECT
public:
    struct Options {
        QString symbol;
        std::optional<QColor> prominentTint;  // none: the bordered style
        int spacing = 6;
        int fontSize = 13;
        QFont::Weight weight = QFont::Normal;
        bool withSpinner = false;
        bool spinnerReplacesSymbol = false;
        bool small = false;
        // The label's inset; none: the style's own (12 × 5, small 8 × 2).
        std::optional<QMargins> padding;
    };

    ContentButton(const QString& text, const Options& options, QWidget* parent = nullptr);

    // Shows the spinner before the symbol; only a button made withSpinner has one.
    void setSpinning(bool spinning);
    bool isSpinning() const { return spinning_; }
    QString labelText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    Options options_;
    bool spinning_ = false;
    ActivitySpinner* spinner_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* text_;
};

}  // namespace ui
}  // namespace tavrel
