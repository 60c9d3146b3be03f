#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace tavrel {

// A glowing dot and a status word in a mode page's header: busy wins over connected.
class ConnectionStatusIndicator : public QWidget {
    Q_OBJECT
public:
    ConnectionStatusIndicator(bool isConnected, bool isBusy, QWidget* parent = nullptr);

    void setState(bool isConnected, bool isBusy);

    QColor indicatorColor() const;
    QString statusText() const;

private:
    class Dot;

    bool isConnected_;
    bool isBusy_;
    Dot* dot_;
    QLabel* label_;
};

}  // namespace tavrel
