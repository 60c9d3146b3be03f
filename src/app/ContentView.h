#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;

namespace tavrel {

class DragDropTargetArea;
class FeatureActionCard;
class LumoModel;
class StatusFooterView;
class PageHeader;

namespace ui {
class ContentButton;
class ElidedLabel;
class ElidingComboBox;
class PillButton;
}  // namespace ui

// The HDC page: the target picker, connection by name or address, the four actions and file
// transfers. A view of the controller: it shows the controller's state, writes its five
// editable fields and calls its operations; it redraws on every change signal. Each time it is
// shown it starts discovery and a refresh of the targets.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(LumoModel* model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* deviceManagementCard();
    QWidget* featuresSection();
    QWidget* fileTransferCard();
    ui::PillButton* presetPathButton(const QString& path);
    void nameOrPortChanged();
    void resolveAndConnect();
    void applyDevices();
    void apply();

    LumoModel* model_;
    QWidget* root_;
    PageHeader* header_ = nullptr;
    ui::ElidingComboBox* picker_ = nullptr;
    QStringList shownDevices_;
    QLineEdit* name_ = nullptr;
    QLineEdit* port_ = nullptr;
    ui::ContentButton* resolve_ = nullptr;
    QWidget* caption_ = nullptr;
    QLabel* captionIcon_ = nullptr;
    ui::ElidedLabel* captionText_ = nullptr;
    QLineEdit* address_ = nullptr;
    ui::ContentButton* connect_ = nullptr;
    std::vector<FeatureActionCard*> tiles_;
    std::vector<ui::PillButton*> presets_;
    QLineEdit* path_ = nullptr;
    DragDropTargetArea* dropZone_ = nullptr;
    ui::ContentButton* send_ = nullptr;
    ui::ContentButton* receive_ = nullptr;
    StatusFooterView* footer_ = nullptr;
};

}  // namespace tavrel
