#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tavrel {

// A sidebar row's page symbol, centred in its frame in the given colour. It is drawn when it is
// painted, not when it is made, so that building the sidebar does not render the theme's
// images before the window is on screen.
class SidebarSymbol : public QWidget {
    Q_OBJECT
public:
    SidebarSymbol(QString symbolName, int size, int frameWidth, QWidget* parent = nullptr);

    const QColor& colour() const { return colour_; }
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbolName_;
    int size_;
    QColor colour_;
};

}  // namespace tavrel
