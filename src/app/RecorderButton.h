#pragma once

#include <QAbstractButton>

namespace tavrel {

// The key box of a recorder row: the current binding's caps and a pencil, the recording prompt,
// or the invitation to record. A plain button whose label is all that is drawn.
class RecorderButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RecorderButton(QWidget* parent = nullptr);

    // An empty display with `recording` false shows the invitation to record.
    void showState(bool recording, const QString& display);
    // The title of the action the button records for: with what the button shows, it names the
    // button for assistive tools.
    void setActionTitle(const QString& title);
    bool isRecordingLook() const { return recording_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showBinding(const QString& display);
    void nameForAssistiveTools();

    bool recording_ = false;
    QString display_;
    QString actionTitle_;
    // The three labels are made once and shown in turn; only the caps are made anew, and only
    // when the binding changes, so a state change in the middle of hiding deletes nothing.
    QWidget* recordingLabel_;
    QWidget* bindingLabel_;
    QWidget* inviteLabel_;
    QWidget* badge_ = nullptr;
};

}  // namespace tavrel
