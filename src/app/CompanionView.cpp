/*
 * Builds the page that pairs a phone and then offers actions on it, and keeps its widgets in step
 * with a CompanionModel. The constructor runs the card builders, which store the widgets that
 * change later in members, then ties the model's change signals to apply() and calls it once.
 * Input goes the other way: clicks, drops and address edits call the model directly, and their
 * effect comes back through a change signal. apply() chooses one of three cards from the pairing
 * code and the connection, and keeps keyboard focus inside pairing when one pairing card gives way
 * to the other.
 */
#include "app/CompanionView.h"

#include "app/NavigationTab.h"
#include "app/ScrollingPage.h"
#include "app/components/ActivitySpinner.h"
#include "app/components/ConnectionStatusIndicator.h"
#include "app/components/ContentButton.h"
#include "app/components/DragDropTargetArea.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/FeatureTiles.h"
#include "app/components/TileGrid.h"
#include "app/components/Labels.h"
#include "app/components/ModernCard.h"
#include "app/components/PageHeader.h"
#include "app/components/Palette.h"
#include "app/components/PillButton.h"
#include "app/components/QrCodeView.h"
#include "app/components/SectionHeaderView.h"
#include "app/components/StatusFooterView.h"
#include "app/components/TextRules.h"
#include "companion/CompanionModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavrel {
namespace {

// isAncestorOf() is false for the widget itself, hence the separate equality test. When nothing in
// the application has focus the answer is false. The widget must not be null, so this is for use
// after the builders have run.
bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// The returned layout has no parent yet. The caller must add it to another layout, which takes it
// over and gives the two labels their parent widget. Both are aligned to the top, so the symbol
// stays beside the first line when the text runs to several.
QHBoxLayout* hintRow(const QString& symbol, int symbolSize, const QString& text, const QString& name) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(ui::symbolLabel(symbol, symbolSize, ui::secondary()), 0, Qt::AlignTop);
    row->addWidget(ui::textLabel(text, ui::systemFont(11), ui::secondary(), name, true), 1, Qt::AlignTop);
    return row;
}

// The fixed size policy keeps the button at its size hint while the section header beside it takes
// the spare width. It has no parent until the caller puts it in a layout.
QPushButton* smallButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setFont(ui::systemFont(11));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The green outlined banner of a connected phone.
class SecurityBanner : public QWidget {
public:
    SecurityBanner() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        row->addWidget(ui::symbolLabel(QStringLiteral("checkmark.shield.fill"), 16, ui::green()));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(ui::textLabel(QStringLiteral("安全连接已建立 (TLS 1.3)"), ui::systemFont(13, QFont::DemiBold),
                                       ui::green(), QStringLiteral("securityTitle")));
        lines->addWidget(ui::textLabel(QStringLiteral("双端数据点对点加密传输，不经过任何第三方云端"), ui::systemFont(11),
                                       ui::secondary(), QStringLiteral("securitySubtitle"), true));
        row->addLayout(lines, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::withOpacity(ui::green(), 0.2), 1));
        painter.setBrush(ui::withOpacity(ui::green(), 0.08));
        // The half-pixel inset puts the middle of the 1-wide pen on pixel centres, so the outline
        // is crisp and is not cut off at the edge. A banner 200 wide is outlined from 0.5 to
        // 199.5.
        painter.drawPath(ui::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
    }
};

}  // namespace

// The builders must run before apply(), which uses the pointers they store without a null check.
// The model is kept but not owned, and it has to live as long as the page can pass input to it.
CompanionView::CompanionView(CompanionModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("companionPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    const ui::ScrollingColumn page = ui::scrollingColumn(this, title(NavigationTab::companion));
    page.area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    page.column->addWidget(pageHeader());
    // All three state cards stay in the column for good. A hidden widget takes no room in a Qt
    // layout, so the one that apply() leaves visible moves up under the header.
    page.column->addWidget(pairingSetupCard());
    page.column->addWidget(pairingCodeCard());
    page.column->addWidget(connectedDashboard());
    // Takes the spare height, so that a short page keeps its cards at the top instead of spreading
    // them out.
    page.column->addStretch(1);
    root->addWidget(page.area, 1);
    footer_ = ui::addStatusFooter(root, model_->status(), false);

    // The braces need one common pointer type, so a signal whose signature differs from these must
    // be connected on its own. Each signal runs the whole of apply(), which therefore has to be
    // cheap and harmless to repeat.
    for (auto signal : {&CompanionModel::addressChanged, &CompanionModel::statusChanged,
                        &CompanionModel::pairingCodeChanged, &CompanionModel::connectedChanged,
                        &CompanionModel::busyChanged, &CompanionModel::sendingFileChanged,
                        &CompanionModel::choosingFileChanged, &CompanionModel::receivingFileChanged,
                        &CompanionModel::requestingScreenshotChanged, &CompanionModel::capturingScreenshotChanged})
        connect(model_, signal, this, &CompanionView::apply);
    // No signal has arrived yet, so without this call all three cards would show at once and the
    // fields would stay empty.
    apply();
}

QWidget* CompanionView::pageHeader() {
    auto* header = new PageHeader(QStringLiteral("iphone.and.arrow.forward"), ui::purple(), QStringLiteral("无线配套 App 模式"),
                                  QStringLiteral("局域网 TLS 认证直连，无需开启 USB 调试，支持双向图片剪贴板与屏幕截图"), true);
    // The header creates the indicator; the page only borrows the pointer so that apply() can set
    // its state.
    indicator_ = header->indicator();
    disconnect_ = new ui::PillButton(
        QStringLiteral("xmark.circle"), QStringLiteral("断开连接"),
        {ui::withOpacity(ui::red(), 0.1), ui::red(), ui::systemFont(12, QFont::Medium), 6, QMargins(10, 5, 10, 5), 4, 12});
    disconnect_->setObjectName(QStringLiteral("disconnectButton"));
    // Goes to the same stop() as the cancel button of the code card. apply() shows this button
    // while a code is waiting too, so it ends a pairing as well as a connection.
    connect(disconnect_, &QAbstractButton::clicked, model_, &CompanionModel::stop);
    header->addTrailing(disconnect_);
    return header;
}

// Creates the card shown when there is neither a code nor a connection. It only wires the
// controls; their text, enabled state and spinner come from apply().
QWidget* CompanionView::pairingSetupCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("pairingSetupCard"));
    setupCard_ = card;
    card->addWidget(new SectionHeaderView(QStringLiteral("发起设备配对"),
                                          QStringLiteral("确认当前 Mac 局域网 IP 并生成一次性认证二维码"),
                                          QStringLiteral("qrcode.viewfinder")));
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);

    auto* addressColumn = new QVBoxLayout;
    addressColumn->setSpacing(4);
    QLabel* addressLabel = ui::textLabel(QStringLiteral("Mac 局域网 IP"), ui::systemFont(11, QFont::Medium), ui::secondary());
    addressColumn->addWidget(addressLabel);
    address_ = new QLineEdit;
    address_->setObjectName(QStringLiteral("addressField"));
    address_->setPlaceholderText(QStringLiteral("局域网 IP 地址"));
    ui::nameByLabel(address_, addressLabel);
    address_->setMaximumWidth(260);
    address_->setMinimumWidth(120);
    // Fires for setText() as well as for typing. The comparison in apply() ends the round trip:
    // once the field and the model agree, the text is not set again.
    connect(address_, &QLineEdit::textChanged, model_, &CompanionModel::setAddress);
    addressColumn->addWidget(address_);
    row->addLayout(addressColumn, 1);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->setSpacing(4);
    // A blank line in the address label's size, with the same spacing of 4 below it, pushes the
    // button down so that it lines up with the field and not with the label above the field.
    buttonColumn->addWidget(ui::textLabel(QStringLiteral(" "), ui::systemFont(11), ui::secondary()));
    ui::ContentButton::Options options;
    options.symbol = QStringLiteral("qrcode");
    options.prominentTint = ui::purple();
    options.weight = QFont::Medium;
    options.withSpinner = true;
    options.spinnerReplacesSymbol = true;
    options.padding = QMargins(14, 6, 14, 6);
    pairButton_ = new ui::ContentButton(QStringLiteral("生成配对二维码"), options);
    pairButton_->setObjectName(QStringLiteral("pairButton"));
    connect(pairButton_, &QPushButton::clicked, model_, &CompanionModel::startPairing);
    buttonColumn->addWidget(pairButton_);
    row->addLayout(buttonColumn);
    row->addStretch(1);
    column->addLayout(row);

    auto* hint = hintRow(QStringLiteral("info.circle"), 12,
                         QStringLiteral("请确保鸿蒙设备与当前 Mac 处于同一 Wi-Fi 或局域网段内。生成配对码后，使用鸿蒙端 Tavrel "
                                        "扫码即可建立安全连接。"),
                         QStringLiteral("pairingHint"));
    hint->setContentsMargins(0, 4, 0, 0);
    column->addLayout(hint);
    card->addLayout(column);
    return card;
}

// Creates the card shown while a pairing code exists. The code image is left empty here and set by
// apply().
QWidget* CompanionView::pairingCodeCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("pairingCodeCard"));
    codeCard_ = card;
    auto* top = new QHBoxLayout;
    top->addWidget(new SectionHeaderView(QStringLiteral("等待鸿蒙设备扫码"), QStringLiteral("配对码有效期为 2 分钟，仅限单次连接使用"),
                                         QStringLiteral("camera.metering.matrix")),
                   1);
    cancelPairing_ = smallButton(QStringLiteral("取消"), QStringLiteral("cancelPairingButton"));
    // No page state changes here. The model drops the code and signals, and only then does apply()
    // swap the cards.
    connect(cancelPairing_, &QPushButton::clicked, model_, &CompanionModel::stop);
    top->addWidget(cancelPairing_, 0, Qt::AlignTop);
    card->addLayout(top);

    auto* centre = new QVBoxLayout;
    centre->setSpacing(12);
    centre->setContentsMargins(0, 8, 0, 8);
    code_ = new ui::QrCodeView;
    centre->addWidget(code_, 0, Qt::AlignHCenter);
    auto* waiting = new QHBoxLayout;
    waiting->setSpacing(6);
    waiting->addStretch(1);
    waiting->addWidget(new ui::ActivitySpinner(12));
    waiting->addWidget(ui::textLabel(QStringLiteral("等待连接：正在监听安全配对请求…"), ui::systemFont(12), ui::secondary(),
                                     QStringLiteral("waitingText")));
    waiting->addStretch(1);
    centre->addLayout(waiting);
    card->addLayout(centre);
    return card;
}

// Creates what a connected phone brings up. The widget is a plain container, so that hiding it
// takes the banner, the tiles and the file card away in one step.
QWidget* CompanionView::connectedDashboard() {
    auto* dashboard = new QWidget;
    dashboard->setObjectName(QStringLiteral("connectedDashboard"));
    dashboard_ = dashboard;
    auto* column = new QVBoxLayout(dashboard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new SecurityBanner);
    column->addWidget(new SectionHeaderView(QStringLiteral("跨端同步与控制"), QStringLiteral("点击下方卡片或使用对应全局快捷键触发操作"),
                                            QStringLiteral("sparkles")));

    auto* grid = new TileGrid(12);
    // The order matters: the code below picks tiles out by index. The last tile has no shortcut
    // text, hence its null pointer.
    const FeatureTile<CompanionModel> tiles[] = {
        {u"手机截图 → Mac 粘贴", u"从手机请求全屏截图并自动执行 ⌘V 粘贴", u"camera.viewfinder", ui::blue(), u"⌘ ⌃ A",
         &CompanionModel::requestScreenshotAndPasteToMac, "screenshotTile"},
        {u"手机剪贴板 → Mac 粘贴", u"读取手机当前剪贴板并自动执行 ⌘V 粘贴", u"arrow.down.doc.fill", ui::teal(), u"⌘ ⌃ V",
         &CompanionModel::requestClipboardAndPasteToMac, "clipboardTile"},
        {u"Mac 剪贴板 → 手机", u"直接将 Mac 剪贴板文字或图片推送到手机", u"doc.on.clipboard", ui::purple(), u"⌘ ⌃ K",
         &CompanionModel::sendClipboard, "sendClipboardTile"},
        {u"Mac 截图 → 手机剪贴板", u"全屏截图并直接写入手机图片剪贴板", u"rectangle.inset.filled.and.person.filled", ui::orange(),
         nullptr, &CompanionModel::sendScreenshotToClipboard, "macScreenshotTile"},
    };
    const std::vector<FeatureActionCard*> cards = addFeatureTiles(grid, model_, tiles);
    // Index 0 is the phone screenshot and index 3 the Mac screenshot. These two are kept because
    // apply() disables them while their own operation runs; inserting or moving a tile means
    // changing both indexes.
    screenshotTile_ = cards[0];
    macScreenshotTile_ = cards[3];
    column->addWidget(grid);
    column->addWidget(fileCard());
    auto* tip = hintRow(QStringLiteral("hand.tap"), 13,
                        QStringLiteral("提示：若要将手机剪贴板文字/图片发送至 Mac，请在鸿蒙端 App 中点击「粘贴」按钮；"
                                       "手机端发起截图共享时，Mac 将自动接收并写入剪贴板。"),
                        QStringLiteral("dashboardTip"));
    tip->setContentsMargins(4, 0, 4, 0);
    column->addLayout(tip);
    return dashboard;
}

// The cancel button and the progress row serve both directions, so apply() shows them for a file
// being received as well as for one being sent.
QWidget* CompanionView::fileCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("fileCard"));
    auto* top = new QHBoxLayout;
    top->addWidget(new SectionHeaderView(QStringLiteral("文件传输"), QStringLiteral("支持发送任意格式文件至手机端"),
                                         QStringLiteral("folder.badge.gearshape")),
                   1);
    cancelTransfer_ = smallButton(QStringLiteral("取消传输"), QStringLiteral("cancelTransferButton"));
    // Starts from the button's own palette and changes one colour, so the other roles keep their
    // values.
    QPalette tinted = cancelTransfer_->palette();
    tinted.setColor(QPalette::ButtonText, ui::red());
    cancelTransfer_->setPalette(tinted);
    connect(cancelTransfer_, &QPushButton::clicked, model_, &CompanionModel::cancelFile);
    top->addWidget(cancelTransfer_, 0, Qt::AlignTop);
    card->addLayout(top);

    dropZone_ = new DragDropTargetArea(false, [model = model_](const QList<QUrl>& urls) {
        // One file is sent per drop: of three files dropped together, the first goes and the other
        // two are ignored. An empty list does nothing.
        if (!urls.isEmpty()) model->sendFile(urls.first());
    });
    card->addWidget(dropZone_);

    auto* bottom = new QHBoxLayout;
    ui::ContentButton::Options options;
    options.symbol = QStringLiteral("plus.circle.fill");
    browse_ = new ui::ContentButton(QStringLiteral("浏览并选择文件发送…"), options);
    browse_->setObjectName(QStringLiteral("browseButton"));
    connect(browse_, &QPushButton::clicked, model_, &CompanionModel::chooseFile);
    bottom->addWidget(browse_);
    bottom->addStretch(1);
    // Spinner and text sit in a widget of their own, because a layout cannot be hidden by itself.
    progressRow_ = new QWidget;
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    progress->addWidget(new ui::ActivitySpinner(12));
    progressText_ = ui::textLabel({}, ui::systemFont(11), ui::secondary(), QStringLiteral("progressText"));
    progress->addWidget(progressText_);
    bottom->addWidget(progressRow_);
    card->addLayout(bottom);
    return card;
}

// Works everything out from the model's current state and not from the signal that came, so the
// order in which signals arrive does not matter.
void CompanionView::apply() {
    // Must be read before anything is hidden or disabled below, since Qt moves the focus away from
    // a widget at that moment and the answer would be lost.
    const bool focusInPairing = holdsFocus(setupCard_) || holdsFocus(codeCard_);
    const CompanionModel& m = *model_;
    const bool hasCode = !m.pairingCode().isNull();
    const bool transferring = m.sendingFile() || m.receivingFile();
    const bool working = m.busy() || transferring || m.requestingScreenshot();

    indicator_->setState(m.connected(), working);
    disconnect_->setVisible(m.connected() || hasCode);

    // Exactly one of the three is visible. A code wins over a connection: with a code and a
    // connection both present, only the code card shows; without a code, the connection decides
    // between dashboard and setup card.
    codeCard_->setVisible(hasCode);
    dashboard_->setVisible(!hasCode && m.connected());
    setupCard_->setVisible(!hasCode && !m.connected());

    // Setting equal text again would move the cursor to the end while the user is typing.
    if (address_->text() != m.address()) address_->setText(m.address());
    address_->setEnabled(!m.connected() && !m.busy());
    // An address of nothing but spaces and tabs counts as empty. The field itself stays enabled in
    // that case, so the user can fill it in.
    pairButton_->setEnabled(!m.busy() && !m.connected() && !ui::isBlankOfSpacesAndTabs(m.address()));
    pairButton_->setSpinning(m.busy());
    code_->setImage(m.pairingCode());

    // Each of the two tiles waits only for its own operation, so a running phone request leaves
    // the Mac screenshot available.
    screenshotTile_->setEnabled(!m.requestingScreenshot());
    macScreenshotTile_->setEnabled(!m.capturingScreenshot());
    cancelTransfer_->setVisible(transferring);
    dropZone_->setEnabled(m.connected() && !m.sendingFile());
    browse_->setEnabled(!m.sendingFile() && !m.choosingFile());
    progressRow_->setVisible(transferring);
    // With neither transfer running this picks the receiving text, which nobody sees because the
    // row is hidden. When both run, sending wins.
    ui::setLabelText(progressText_, m.sendingFile() ? QStringLiteral("正在传输文件…") : QStringLiteral("正在接收手机文件…"));

    footer_->setState(m.status(), working);
    // Comes last, because the choice of target depends on which card is visible and which controls
    // are enabled now.
    if (focusInPairing) keepFocusInPairing();
}

// While the user pairs from the keyboard, the control in focus turns disabled or its card gives
// way to the other; Qt would pass the focus on to the footer's copy button, so it goes to the
// card now shown: "取消" of the code card, else the first control of the setup card that can
// take it, else the setup card itself until its controls are enabled again.
void CompanionView::keepFocusInPairing() {
    if (codeCard_->isVisible()) {
        if (!holdsFocus(codeCard_)) cancelPairing_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!setupCard_->isVisible()) return;
    const QWidget* focus = QApplication::focusWidget();
    // Leaves the focus alone if it is on a usable control of this card. Focus on the card itself
    // does not count, so a later apply() can move it on to a control that has become enabled.
    if (holdsFocus(setupCard_) && focus != setupCard_ && focus->isEnabled()) return;
    // After pairing is started, busy disables both button and field, so the card holds the focus.
    // When the code appears the cancel button gets it, and after a cancel it returns to the pair
    // button if that is enabled.
    QWidget* target = pairButton_->isEnabled() ? pairButton_ : address_->isEnabled() ? address_ : setupCard_;
    target->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavrel
