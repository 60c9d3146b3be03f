#pragma once

#include "app/NavigationTab.h"

#include <QListWidget>

namespace tavrel {

class SidebarItem;

// The sidebar's list of the three pages. Exactly one row is selected at all times: a click
// selects its row, and nothing (a click beside the rows, Ctrl+click on the selected row)
// empties the selection.
class SidebarPageList : public QListWidget {
    Q_OBJECT
public:
    explicit SidebarPageList(QWidget* parent = nullptr);

    NavigationTab selectedTab() const { return selected_; }
    void selectTab(NavigationTab tab);
    SidebarItem* sidebarItem(NavigationTab tab) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectedTabChanged(NavigationTab tab);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void followSelection();
    int rowsHeight() const;

    NavigationTab selected_ = NavigationTab::hdc;
};

}  // namespace tavrel
