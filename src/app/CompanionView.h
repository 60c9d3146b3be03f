#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

class CompanionModel;
class ConnectionStatusIndicator;
class DragDropTargetArea;
class FeatureActionCard;
class ModernCard;
class StatusFooterView;

namespace ui {
class ContentButton;
class PillButton;
class QrCodeView;
}  // namespace ui

// The companion page: pairing with its QR code, then the companion actions and file sending.
// A view of the controller only: it shows the controller's state, writes the address and calls
// its operations; it redraws on every change signal.
class CompanionView : public QWidget {
    Q_OBJECT
public:
    explicit CompanionView(CompanionModel* model, QWidget* parent = nullptr);

private:
    QWidget* pageHeader();
    QWidget* pairingSetupCard();
    QWidget* pairingCodeCard();
    QWidget* connectedDashboard();
    QWidget* fileCard();
    void apply();
    void keepFocusInPairing();

    CompanionModel* model_;
    ConnectionStatusIndicator* indicator_ = nullptr;
    ui::PillButton* disconnect_ = nullptr;
    QWidget* setupCard_ = nullptr;
    QLineEdit* address_ = nullptr;
    ui::ContentButton* pairButton_ = nullptr;
    QWidget* codeCard_ = nullptr;
    QPushButton* cancelPairing_ = nullptr;
    ui::QrCodeView* code_ = nullptr;
    QWidget* dashboard_ = nullptr;
    FeatureActionCard* screenshotTile_ = nullptr;
    FeatureActionCard* macScreenshotTile_ = nullptr;
    QPushButton* cancelTransfer_ = nullptr;
    DragDropTargetArea* dropZone_ = nullptr;
    ui::ContentButton* browse_ = nullptr;
    QWidget* progressRow_ = nullptr;
    QLabel* progressText_ = nullptr;
    StatusFooterView* footer_ = nullptr;
};

}  // namespace tavrel
