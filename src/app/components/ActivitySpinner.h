#pragma once

#include <QTimer>
#include <QWidget>

namespace tavrel::ui {

// The small indeterminate progress spinner: spokes that turn while the spinner is on screen.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    explicit ActivitySpinner(int size = 14, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace tavrel::ui
