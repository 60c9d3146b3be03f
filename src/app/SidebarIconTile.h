#pragma once

#include <QWidget>

namespace tavrel {

// The program's mark at the head of the sidebar: a rounded tile with a blue-to-purple gradient
// and the white connection symbol on it.
class SidebarIconTile : public QWidget {
    Q_OBJECT
public:
    explicit SidebarIconTile(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavrel
