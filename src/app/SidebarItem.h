#pragma once

#include "app/NavigationTab.h"

#include <QWidget>

class QLabel;

namespace tavrel {

class SidebarSymbol;
class StatusDot;

// One row of the sidebar's page list: the page's symbol, title and subtitle, and for the two
// mode pages a dot that is green while that mode has a phone.
class SidebarItem : public QWidget {
    Q_OBJECT
public:
    explicit SidebarItem(NavigationTab tab, QWidget* parent = nullptr);

    NavigationTab tab() const { return tab_; }
    // The selected row shows its symbol in the accent colour and its title semibold.
    void setSelected(bool selected);
    // Ignored on the shortcuts row, which has no dot.
    void setLinked(bool linked);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    NavigationTab tab_;
    bool selected_ = false;
    bool linked_ = false;
    SidebarSymbol* symbol_;
    QLabel* title_;
    QLabel* subtitle_;
    StatusDot* dot_ = nullptr;
};

}  // namespace tavrel
