#pragma once

#include "app/NavigationTab.h"

#include <QWidget>

namespace tavrel {

class SidebarFooter;
class SidebarPageList;

// The sidebar column of the main window: the program's header, the page list with its status
// dots, and the footer that names the mode the hot keys reach. It shows the two facts it is
// given and reports the page the user picks; it knows no controller.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 220;
    static constexpr int initialWidth = 240;
    static constexpr int maximumWidth = 280;

    explicit Sidebar(QWidget* parent = nullptr);

    NavigationTab selectedTab() const;
    void setModes(bool companionConnected, bool hdcSelected);

    SidebarPageList* pageList() const { return pages_; }
    SidebarFooter* footer() const { return footer_; }

    QSize sizeHint() const override;

signals:
    void selectedTabChanged(NavigationTab tab);

private:
    SidebarPageList* pages_;
    SidebarFooter* footer_;
};

}  // namespace tavrel
