#pragma once

#include <QColor>
#include <QWidget>

namespace tavrel {

// A small filled circle whose colour tells a state (the sidebar's page dots and footer dot).
class StatusDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor colour READ colour WRITE setColour)
public:
    explicit StatusDot(int diameter, QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

}  // namespace tavrel
