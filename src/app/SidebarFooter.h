#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tavrel {

namespace ui {
class ElidedLabel;
}

class StatusDot;

// Which mode a hot key would reach now, read from the two controllers with the routing's own
// precedence: the companion phone first, then the selected HDC device, else none.
struct ActiveModeDescription {
    QString text;
    QColor dotColour;
};
ActiveModeDescription currentActiveModeDescription(bool companionConnected, bool hdcSelected);

// The foot of the sidebar: a dot and the active-mode text on a faint band.
class SidebarFooter : public QWidget {
    Q_OBJECT
public:
    explicit SidebarFooter(QWidget* parent = nullptr);

    void setModes(bool companionConnected, bool hdcSelected);
    QString text() const;
    QColor dotColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    bool companionConnected_ = false;
    bool hdcSelected_ = false;
    StatusDot* dot_;
    ui::ElidedLabel* text_;
};

}  // namespace tavrel
