#include "app/ShortcutRecorderRow.h"

#include "app/RecorderButton.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "desktop/ShortcutConfiguration.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrel {

namespace {

// The one row of the application that captures keys now.
QPointer<ShortcutRecorderRow> capturingRow;

}  // namespace

ShortcutRecorderRow::ShortcutRecorderRow(GlobalShortcutAction action, std::optional<ShortcutBinding> currentBinding,
                                         RecordHandler onRecord, GlobalShortcutCoordinator* hotKeys, QWidget* parent)
    : QWidget(parent), action_(action), currentBinding_(std::move(currentBinding)), onRecord_(std::move(onRecord)),
      hotKeys_(hotKeys),
      feedback_(ui::textLabel({}, ui::systemFont(11), ui::orange(), QStringLiteral("recorderFeedback"))),
      feedbackOpacity_(new QGraphicsOpacityEffect(feedback_)),
      button_(new RecorderButton) {
    setObjectName(QStringLiteral("recorderRow%1").arg(rawValue(action)));
    button_->setActionTitle(title(action));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(ui::textLabel(title(action), ui::systemFont(13, QFont::DemiBold), ui::primary(),
                                   QStringLiteral("recorderTitle"), true));
    lines->addWidget(ui::textLabel(subtitle(action), ui::systemFont(11), ui::secondary(),
                                   QStringLiteral("recorderSubtitle"), true));
    row->addLayout(lines, 1);
    row->addWidget(feedback_);
    row->addWidget(button_);
    feedback_->hide();
    feedback_->setGraphicsEffect(feedbackOpacity_);
    feedbackFade_.setDuration(int(hintFadeDuration.count()));
    feedbackFade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&feedbackFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { feedbackOpacity_->setOpacity(value.toReal()); });
    // A cleared hint keeps its words while it fades out.
    connect(&feedbackFade_, &QVariantAnimation::finished, this, [this] {
        if (feedbackMessage_.isEmpty()) feedback_->hide();
    });
    connect(button_, &QAbstractButton::clicked, this, &ShortcutRecorderRow::toggleRecording);
    applyButtonLook();
}

ShortcutRecorderRow::~ShortcutRecorderRow() { stopMonitoring(); }

void ShortcutRecorderRow::setCurrentBinding(const std::optional<ShortcutBinding>& binding) {
    currentBinding_ = binding;
    applyButtonLook();
}

QString ShortcutRecorderRow::feedbackMessage() const { return feedbackMessage_; }

void ShortcutRecorderRow::toggleRecording() {
    if (recording_)
        stopMonitoring();
    else
        startMonitoring();
}

void ShortcutRecorderRow::startMonitoring() {
    stopMonitoring();
    // Taken before the other row lets go of its own, so the hot keys are not grabbed in between.
    if (hotKeys_) suspension_ = hotKeys_->suspendHotKeys();
    if (capturingRow && capturingRow != this) capturingRow->stopMonitoring();
    capturingRow = this;
    recording_ = true;
    setFeedback({}, Animated::no);
    // The application-wide filter sees each key press at its window, before the focused widget
    // handles it: this application's equivalent of a local key-down monitor. The keys come to
    // the window with the keyboard focus, so the row's window asks for it.
    qApp->installEventFilter(this);
    monitoring_ = true;
    if (!window()->isActiveWindow()) window()->activateWindow();
    applyButtonLook();
}

void ShortcutRecorderRow::stopMonitoring() {
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    if (capturingRow == this) capturingRow = nullptr;
    recording_ = false;
    suspension_.end();
    applyButtonLook();
}

bool ShortcutRecorderRow::eventFilter(QObject* watched, QEvent* event) {
    // A key press travels from the window to the focused widget and up its parents; taking it
    // at the window alone sees each press once.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    return handleKeyPress(static_cast<const QKeyEvent&>(*event));
}

bool ShortcutRecorderRow::handleKeyPress(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Escape) {
        stopMonitoring();
        return true;
    }
    if (const auto binding = ShortcutConfiguration::binding(event)) {
        const bool accepted = onRecord_ ? onRecord_(*binding) : false;
        stopMonitoring();
        if (!accepted) showFeedback(QStringLiteral("与其他快捷键冲突"), conflictHintDuration);
        return true;
    }
    if (recording_ && !ShortcutConfiguration::charactersIgnoringModifiers(event).isEmpty())
        showFeedback(QStringLiteral("请包含 ⌘ 或 ⌃ 等修饰键"), modifierHintDuration);
    return false;
}

// Clears are never cancelled: an earlier clear also removes a hint set after it was scheduled.
void ShortcutRecorderRow::showFeedback(const QString& text, std::chrono::milliseconds duration) {
    setFeedback(text, Animated::yes);
    QTimer::singleShot(duration, Qt::PreciseTimer, this, [this] { setFeedback({}, Animated::yes); });
}

void ShortcutRecorderRow::setFeedback(const QString& text, Animated animated) {
    feedbackMessage_ = text;
    feedbackFade_.stop();
    const qreal from = feedback_->isHidden() ? 0.0 : feedbackOpacity_->opacity();
    const qreal to = text.isEmpty() ? 0.0 : 1.0;
    if (!text.isEmpty()) ui::setLabelText(feedback_, text);
    if (animated == Animated::no || !isVisible()) {
        feedbackOpacity_->setOpacity(to);
        feedback_->setVisible(!text.isEmpty());
        return;
    }
    feedbackOpacity_->setOpacity(from);
    feedback_->show();
    feedbackFade_.setStartValue(from);
    feedbackFade_.setEndValue(to);
    feedbackFade_.start();
}

void ShortcutRecorderRow::applyButtonLook() {
    button_->showState(recording_, currentBinding_ ? currentBinding_->display : QString());
}

void ShortcutRecorderRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopMonitoring();
}

// Keys pressed once another window has the keyboard are not this window's to capture. The
// window's deactivation reaches every widget shown in it.
bool ShortcutRecorderRow::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && recording_) stopMonitoring();
    return QWidget::event(event);
}

}  // namespace tavrel
