/*
 * Builds a button's face from child widgets laid out over a QPushButton that has no text of its
 * own. The options are kept because the colours are worked out again when the enabled state
 * changes. Spinner and symbol exist only if the options ask for them, so the other methods test
 * their pointers first.
 */
#include "app/components/ContentButton.h"

#include "app/components/ActivitySpinner.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace tavrel::ui {

ContentButton::ContentButton(const QString& text, const Options& options, QWidget* parent)
    : QPushButton(parent), options_(options),
      text_(textLabel(text, systemFont(options.small ? 11 : options.fontSize, options.weight), primary(),
                      QStringLiteral("buttonText"))) {
    // The button's own text stays empty, so assistive tools need the name set here.
    setAccessibleName(text);
    auto* row = new QHBoxLayout(this);
    const int horizontal = options.small ? 8 : 12;
    const int vertical = options.small ? 2 : 5;
    row->setContentsMargins(options.padding.value_or(QMargins(horizontal, vertical, horizontal, vertical)));
    row->setSpacing(options.spacing);
    if (options.withSpinner) {
        spinner_ = new ActivitySpinner(12);
        spinner_->hide();
        row->addWidget(spinner_);
    }
    if (!options.symbol.isEmpty()) {
        symbol_ = new QLabel;
        symbol_->setFixedSize(14, 14);
        row->addWidget(symbol_);
    }
    row->addWidget(text_);
    // Lets the mouse reach the button beneath its labels. This has to follow the last addWidget,
    // since it is the layout that makes them children of the button.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (options.prominentTint) {
        QPalette colours = palette();
        colours.setColor(QPalette::Button, *options.prominentTint);
        colours.setColor(QPalette::ButtonText, Qt::white);
        setPalette(colours);
    }
    applyColors();
}

QString ContentButton::labelText() const { return text_->text(); }

void ContentButton::setSpinning(bool spinning) {
    // Without a spinner the call changes nothing, and isSpinning stays false.
    if (!spinner_ || spinning == spinning_) return;
    spinning_ = spinning;
    spinner_->setVisible(spinning);
    if (symbol_ && options_.spinnerReplacesSymbol) symbol_->setVisible(!spinning);
}

// The layout decides the width; the height is at least 28, or 22 when small.
QSize ContentButton::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, options_.small ? 22 : 28)); }
QSize ContentButton::minimumSizeHint() const { return sizeHint(); }

void ContentButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // This event also arrives when a parent widget is enabled or disabled, so the fade follows
    // that too.
    if (event->type() == QEvent::EnabledChange) applyColors();
}

void ContentButton::applyColors() {
    const QColor base = options_.prominentTint ? QColor(Qt::white) : primary();
    const QColor color = isEnabled() ? base : withOpacity(base, 0.45);
    setTextColor(text_, color);
    if (symbol_) setSymbol(symbol_, options_.symbol, 14, color);
}

}  // namespace tavrel::ui
