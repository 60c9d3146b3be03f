#pragma once

#include "desktop/GlobalShortcutAction.h"
#include "desktop/HotKeySuspension.h"
#include "desktop/ShortcutBinding.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace tavrel {

class GlobalShortcutCoordinator;
class RecorderButton;

// One global action's editable row: a click on its button captures the next key combination
// pressed in this application's windows and offers it to `onRecord`, which answers whether it
// was taken. Escape cancels. The row stores nothing; it shows the binding it is given.
//
// While it captures, the hot keys of `hotKeys` are suspended, so that a combination already
// bound reaches the window instead of starting its action; only one row of the application
// captures at a time, and capturing ends when the window stops being the active one.
class ShortcutRecorderRow : public QWidget {
    Q_OBJECT
public:
    using RecordHandler = std::function<bool(const ShortcutBinding&)>;

    static constexpr std::chrono::milliseconds conflictHintDuration{2000};
    static constexpr std::chrono::milliseconds modifierHintDuration{1500};
    // The platform's standard duration for a change of state.
    static constexpr std::chrono::milliseconds hintFadeDuration{350};

    ShortcutRecorderRow(GlobalShortcutAction action, std::optional<ShortcutBinding> currentBinding,
                        RecordHandler onRecord, GlobalShortcutCoordinator* hotKeys = nullptr,
                        QWidget* parent = nullptr);
    ~ShortcutRecorderRow() override;

    void setCurrentBinding(const std::optional<ShortcutBinding>& binding);

    GlobalShortcutAction action() const { return action_; }
    bool isRecording() const { return recording_; }
    // The orange hint beside the button; empty while none shows.
    QString feedbackMessage() const;

    void toggleRecording();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startMonitoring();
    void stopMonitoring();
    bool handleKeyPress(const QKeyEvent& event);
    void showFeedback(const QString& text, std::chrono::milliseconds duration);
    enum class Animated { no, yes };
    void setFeedback(const QString& text, Animated animated);
    void applyButtonLook();

    GlobalShortcutAction action_;
    std::optional<ShortcutBinding> currentBinding_;
    RecordHandler onRecord_;
    QPointer<GlobalShortcutCoordinator> hotKeys_;
    HotKeySuspension suspension_;
    bool recording_ = false;
    bool monitoring_ = false;
    QString feedbackMessage_;
    QLabel* feedback_;
    QGraphicsOpacityEffect* feedbackOpacity_;
    QVariantAnimation feedbackFade_;
    RecorderButton* button_;
};

}  // namespace tavrel
