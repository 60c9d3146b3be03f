#pragma once

#include "app/components/FaceCache.h"

#include <QWidget>

#include <chrono>

class QLabel;

namespace tavrel {

namespace ui {
class ActivitySpinner;
class ElidedLabel;
class PillButton;
}  // namespace ui

// The status line at the bottom of a mode page: a state icon, the status text and a button
// that copies the text to the clipboard.
class StatusFooterView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds copiedNoticeDuration{1500};

    StatusFooterView(const QString& status, bool isBusy, QWidget* parent = nullptr,
                     std::chrono::milliseconds noticeDuration = copiedNoticeDuration);

    void setStatus(const QString& status);
    void setBusy(bool isBusy);
    void setState(const QString& status, bool isBusy);

    // The symbol the footer shows now, or an empty text while the spinner turns.
    static QString stateSymbol(const QString& status, bool isBusy);
    bool copiedNotice() const { return copiedNotice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copyStatus();
    void applyState();
    void applyCopyLook();

    QString status_;
    bool isBusy_;
    bool copiedNotice_ = false;
    std::chrono::milliseconds noticeDuration_;
    ui::ActivitySpinner* spinner_;
    QLabel* icon_;
    ui::ElidedLabel* text_;
    ui::PillButton* copyButton_;
    ui::FaceCache<ui::FilledBorderLook> face_;
};

}  // namespace tavrel
