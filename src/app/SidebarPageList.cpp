#include "app/SidebarPageList.h"

#include "app/components/Palette.h"
#include "app/SidebarItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <optional>

namespace tavrel {
namespace {

int rowOf(NavigationTab tab) {
    for (std::size_t row = 0; row < allNavigationTabs.size(); ++row)
        if (allNavigationTabs[row] == tab) return int(row);
    return 0;
}

// The rows draw themselves; the list only lays the rounded selection and hover marks beneath.
class RowBackground : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        QColor fill;
        if (option.state & QStyle::State_Selected)
            fill = ui::withOpacity(ui::accent(), 0.18);
        else if (option.state & QStyle::State_MouseOver)
            fill = ui::withOpacity(ui::primary(), 0.05);
        else
            return;
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect).adjusted(8, 1, -8, -1), 6, 6);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, fill);
        painter->restore();
    }
};

}  // namespace

SidebarPageList::SidebarPageList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("sidebarPageList"));
    setAccessibleName(QStringLiteral("工作模式"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setItemDelegate(new RowBackground(this));
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    for (NavigationTab tab : allNavigationTabs) {
        auto* row = new QListWidgetItem(this);
        row->setData(Qt::AccessibleTextRole, title(tab));
        row->setData(Qt::UserRole, rawValue(tab));
        auto* widget = new SidebarItem(tab);
        row->setSizeHint(widget->sizeHint());
        setItemWidget(row, widget);
    }
    setCurrentRow(rowOf(selected_));
    sidebarItem(selected_)->setSelected(true);
    connect(this, &QListWidget::itemSelectionChanged, this, &SidebarPageList::followSelection);
}

void SidebarPageList::selectTab(NavigationTab tab) { setCurrentRow(rowOf(tab)); }

SidebarItem* SidebarPageList::sidebarItem(NavigationTab tab) const {
    return static_cast<SidebarItem*>(itemWidget(QListWidget::item(rowOf(tab))));
}

QItemSelectionModel::SelectionFlags SidebarPageList::selectionCommand(const QModelIndex& index,
                                                                      const QEvent*) const {
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void SidebarPageList::followSelection() {
    const QList<QListWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty()) {
        // Selection changes that bypass the clicks and keys (a model reset, clearSelection)
        // still leave the current page selected.
        setCurrentRow(rowOf(selected_));
        return;
    }
    // An assistive tool's toggle action adds its row to the selection beside the current one
    // (it clears the selection, which snaps back to the current row, then selects): the row
    // that is not the current page is the one asked for, and it alone stays selected.
    std::optional<NavigationTab> tab;
    for (const QListWidgetItem* row : chosen) {
        tab = navigationTab(row->data(Qt::UserRole).toString());
        if (tab && *tab != selected_) break;
    }
    if (chosen.size() > 1) setCurrentRow(rowOf(tab.value_or(selected_)));
    if (!tab || *tab == selected_) return;
    sidebarItem(selected_)->setSelected(false);
    selected_ = *tab;
    sidebarItem(selected_)->setSelected(true);
    emit selectedTabChanged(selected_);
}

int SidebarPageList::rowsHeight() const {
    int height = 0;
    for (int row = 0; row < count(); ++row) height += sizeHintForRow(row) + 2;
    return height + 2 * frameWidth();
}

QSize SidebarPageList::sizeHint() const { return {QListWidget::sizeHint().width(), rowsHeight()}; }

QSize SidebarPageList::minimumSizeHint() const { return {0, rowsHeight()}; }

}  // namespace tavrel
