/*
 * Keeps three label rows in one layout and shows exactly one of them at a time inside a rounded
 * box. showState() chooses the row, has showBinding() replace the caps when the binding differs,
 * and sets the text from which the accessible name is built. The rows are child widgets that paint
 * themselves, so paintEvent() draws only the box behind them. No key is captured here: a click
 * goes out through the signals of QAbstractButton.
 */
#include "app/RecorderButton.h"

#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/components/ShortcutBadgeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tavrel {
namespace {

constexpr qreal cornerRadius = 6;

class RecordingDot : public QWidget {
public:
    RecordingDot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::accent());
        painter.drawEllipse(QRectF(rect()));
    }
};

QWidget* labelRow(QWidget* parent) {
    auto* label = new QWidget(parent);
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    return label;
}

// Reaches only the children that exist at the time of the call, so it has to run again whenever a
// row gets a new child, as showBinding() does for fresh caps.
void ignoreMouse(QWidget* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : label->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace

RecorderButton::RecorderButton(QWidget* parent)
    : QAbstractButton(parent), recordingLabel_(labelRow(this)), bindingLabel_(labelRow(this)),
      inviteLabel_(labelRow(this)) {
    setObjectName(QStringLiteral("recorderButton"));
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click leaves the keyboard focus where it was, so the keys the
    // user presses while recording never act on the button itself.
    setFocusPolicy(Qt::TabFocus);
    // The size comes from the layout, which gives hidden rows no room, so the box grows and
    // shrinks with the row on show.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(0);
    recordingLabel_->layout()->addWidget(new RecordingDot);
    recordingLabel_->layout()->addWidget(ui::textLabel(QStringLiteral("请按下快捷键组合…"),
                                                       ui::systemFont(12, QFont::Medium), ui::accent(),
                                                       QStringLiteral("recorderText")));
    bindingLabel_->layout()->addWidget(ui::symbolLabel(QStringLiteral("pencil"), 10, ui::withOpacity(ui::secondary(), 0.6)));
    inviteLabel_->layout()->addWidget(
        ui::textLabel(QStringLiteral("点击录制快捷键"), ui::systemFont(12), ui::secondary(), QStringLiteral("recorderText")));
    for (QWidget* label : {recordingLabel_, bindingLabel_, inviteLabel_}) {
        ignoreMouse(label);
        layout->addWidget(label);
    }
    // Makes the first badge: the empty display equals display_, but badge_ is still null, so the
    // early return is not taken.
    showBinding({});
    showState(false, {});
}

void RecorderButton::showBinding(const QString& display) {
    if (badge_ && display == display_) return;
    display_ = display;
    // The old badge stays in the row until control returns to the event loop; index 0 puts the new
    // one ahead of it and of the pencil.
    if (badge_) badge_->deleteLater();
    badge_ = new ShortcutBadgeView(display);
    static_cast<QHBoxLayout*>(bindingLabel_->layout())->insertWidget(0, badge_);
    ignoreMouse(bindingLabel_);
}

void RecorderButton::showState(bool recording, const QString& display) {
    recording_ = recording;
    // An empty display leaves the former caps in place, since their row is hidden in that case.
    if (!display.isEmpty()) showBinding(display);
    const bool hasBinding = !display.isEmpty();
    recordingLabel_->setVisible(recording);
    bindingLabel_->setVisible(!recording && hasBinding);
    inviteLabel_->setVisible(!recording && !hasBinding);
    const QString text = recording ? QStringLiteral("请按下快捷键组合…")
                                   : (hasBinding ? display : QStringLiteral("点击录制快捷键"));
    setToolTip(recording ? QStringLiteral("按下你想设置的快捷键，按 Esc 取消")
                         : QStringLiteral("点击聚焦后，直接在键盘上按下新快捷键即可捕获"));
    // Has to come before the name is built, which reads text() back.
    setText(text);
    nameForAssistiveTools();
    update();
}

void RecorderButton::setActionTitle(const QString& title) {
    actionTitle_ = title;
    nameForAssistiveTools();
}

void RecorderButton::nameForAssistiveTools() {
    setAccessibleName(actionTitle_.isEmpty() ? text() : actionTitle_ + QStringLiteral("：") + text());
}

void RecorderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal lineWidth = recording_ ? 1.5 : 1.0;
    // A pen straddles its path, so the outline moves in by half the line width to keep the stroke
    // inside the widget. At 1.5 that is 0.75 a side: a 100 by 30 box gets an outline of 98.5 by
    // 28.5.
    const QRectF outline = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    painter.setPen(QPen(recording_ ? ui::accent() : ui::withOpacity(ui::primary(), 0.12), lineWidth));
    painter.setBrush(recording_ ? ui::withOpacity(ui::accent(), 0.12) : ui::controlBackgroundColor());
    painter.drawPath(ui::roundedRect(outline, cornerRadius));
}

}  // namespace tavrel
