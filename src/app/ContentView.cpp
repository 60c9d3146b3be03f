/*
 * Builds the page that drives a phone through a LumoModel: choosing or finding a device, running
 * screen and clipboard actions, and moving files. The constructor assembles three sections and
 * connects the model's signals, then applyDevices() fills the picker and ends in apply(), which
 * copies the rest of the state into the widgets. Edits, clicks and drops go straight to the model
 * and come back as signals. A change of device name or port also starts a new lookup while the
 * page is visible. Most of the page is usable only with a selected device, and all of it is
 * disabled while the model is busy.
 */
#include "app/ContentView.h"

#include "app/NavigationTab.h"
#include "app/ScrollingPage.h"
#include "app/components/ConnectionStatusIndicator.h"
#include "app/components/ContentButton.h"
#include "app/components/DragDropTargetArea.h"
#include "app/components/ElidedLabel.h"
#include "app/components/ElidingComboBox.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/FeatureTiles.h"
#include "app/components/TileGrid.h"
#include "app/components/Labels.h"
#include "app/components/ModernCard.h"
#include "app/components/PageHeader.h"
#include "app/components/Palette.h"
#include "app/components/PillButton.h"
#include "app/components/SectionHeaderView.h"
#include "app/components/StatusFooterView.h"
#include "app/components/TextRules.h"
#include "hdc/LumoModel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavrel {
namespace {

// Shown as the only row when the device list is empty. Its item data is an empty string, so
// picking it selects no device.
const QString noDeviceRow = QStringLiteral("未发现设备（请确保已开启 USB 调试）");
// The chips in presets_ are created in this order, and apply() pairs chip and path by index.
const QStringList presetPaths{QStringLiteral("/data/local/tmp/"), QStringLiteral("/sdcard/Download/"),
                              QStringLiteral("/sdcard/DCIM/Camera/")};

QLabel* fieldLabel(const QString& text, int size = 12) {
    return ui::textLabel(text, ui::systemFont(size, QFont::Medium), ui::secondary());
}

// The minimum width keeps a field usable when long labels and buttons compete for the row. Callers
// set the stretch or a fixed width themselves.
QLineEdit* lineEdit(const QString& placeholder, const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMinimumWidth(60);
    return field;
}

// Shows the controller's value; a field that already holds it (the user's own edit coming
// back) is left alone, so the cursor stays where the user is typing.
void showValue(QLineEdit* field, const QString& value) {
    if (field->text() != value) field->setText(value);
}

// Both states share font, radius and margins, so a chip keeps its size when it lights up. Only the
// colours differ, and apply() relies on the foreground being different to tell the two looks
// apart.
ui::PillButton::Look presetLook(bool highlighted) {
    return {highlighted ? ui::withOpacity(ui::accent(), 0.15) : ui::withOpacity(ui::primary(), 0.04),
            highlighted ? ui::accent() : ui::secondary(), ui::monospacedFont(11), 5, QMargins(8, 3, 8, 3), 0, 11};
}

}  // namespace

// Everything visible hangs below root_ and not directly on the page, so apply() can disable the
// whole content in one call while the page widget itself stays enabled. The model is not owned.
ContentView::ContentView(LumoModel* model, QWidget* parent)
    : QWidget(parent), model_(model), root_(new QWidget(this)) {
    setObjectName(QStringLiteral("hdcPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(root_);
    auto* rootLayout = new QVBoxLayout(root_);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    const ui::ScrollingColumn page = ui::scrollingColumn(root_, title(NavigationTab::hdc));
    header_ = new PageHeader(QStringLiteral("cable.connector.horizontal"), ui::blue(), QStringLiteral("HDC 开发者模式"),
                             QStringLiteral("通过 USB 或局域网调试端口直连鸿蒙设备，无需在手机端安装额外配套软件"), true);
    page.column->addWidget(header_);
    page.column->addWidget(deviceManagementCard());
    page.column->addWidget(featuresSection());
    page.column->addWidget(fileTransferCard());
    page.column->addStretch(1);
    rootLayout->addWidget(page.area, 1);
    footer_ = ui::addStatusFooter(rootLayout, model_->status(), model_->busy());

    // These signals share one signature, which the braces require. devicesChanged is left out
    // because applyDevices() handles it and calls apply() itself.
    for (auto signal : {&LumoModel::selectedChanged, &LumoModel::addressChanged, &LumoModel::deviceNameChanged,
                        &LumoModel::devicePortChanged, &LumoModel::resolvedIPChanged, &LumoModel::resolvingDeviceChanged,
                        &LumoModel::remotePathChanged, &LumoModel::statusChanged, &LumoModel::busyChanged})
        QObject::connect(model_, signal, this, &ContentView::apply);
    QObject::connect(model_, &LumoModel::devicesChanged, this, &ContentView::applyDevices);
    // Name and port are now connected twice. Qt calls the slots in the order they were connected,
    // so the widgets are brought up to date before the lookup is started.
    QObject::connect(model_, &LumoModel::deviceNameChanged, this, &ContentView::nameOrPortChanged);
    QObject::connect(model_, &LumoModel::devicePortChanged, this, &ContentView::nameOrPortChanged);
    // Fills the picker first and then everything else. It runs after the builders because both
    // steps use the widgets they stored.
    applyDevices();
}

// Creates three ways to reach a device: the picker for those already found, a name with a port to
// be resolved, and a typed network address. Values and enabled states are left to apply().
QWidget* ContentView::deviceManagementCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("deviceCard"));
    card->addWidget(new SectionHeaderView(QStringLiteral("目标设备选择"), QStringLiteral("选择已连接的调试设备或输入网络调试地址手动连接"),
                                          QStringLiteral("laptopcomputer.and.iphone")));
    auto* column = new QVBoxLayout;
    column->setSpacing(12);

    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(12);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(6);
    QLabel* pickerLabel = fieldLabel(QStringLiteral("当前设备："));
    pickerRow->addWidget(pickerLabel);
    // A target of any length leaves room for the refresh button; the picker then elides it.
    picker_ = new ui::ElidingComboBox(120);
    picker_->setObjectName(QStringLiteral("devicePicker"));
    ui::nameByLabel(picker_, pickerLabel);
    // As wide as its longest row, up to 320.
    picker_->setMaximumWidth(320);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // activated comes only from a choice made by the user, so the index set in apply() is not sent
    // back to the model. The row's data is passed on, since its text may have been changed to fit
    // on one line.
    QObject::connect(picker_, &QComboBox::activated, this,
                     [this](int index) { model_->setSelected(picker_->itemData(index).toString()); });
    pickerRow->addWidget(picker_);
    targetRow->addLayout(pickerRow);
    targetRow->addStretch(1);
    ui::ContentButton::Options refreshOptions;
    refreshOptions.symbol = QStringLiteral("arrow.clockwise");
    refreshOptions.spacing = 5;
    auto* refresh = new ui::ContentButton(QStringLiteral("刷新设备"), refreshOptions);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    QObject::connect(refresh, &QPushButton::clicked, model_, &LumoModel::refresh);
    targetRow->addWidget(refresh);
    column->addLayout(targetRow);

    auto* line = new QVBoxLayout;
    line->setContentsMargins(0, 2, 0, 2);
    line->addWidget(ui::divider());
    column->addLayout(line);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    QLabel* nameLabel = fieldLabel(QStringLiteral("手机名称："));
    nameRow->addWidget(nameLabel);
    name_ = lineEdit(QStringLiteral("例如 pxn-mate80ProMax"), QStringLiteral("deviceNameField"));
    ui::nameByLabel(name_, nameLabel);
    // textChanged also fires when apply() sets the text. showValue() stops the exchange as soon as
    // field and model hold the same string.
    QObject::connect(name_, &QLineEdit::textChanged, model_, &LumoModel::setDeviceName);
    nameRow->addWidget(name_, 1);
    port_ = lineEdit(QStringLiteral("端口"), QStringLiteral("devicePortField"));
    port_->setFixedWidth(82);
    // The port has no label of its own beside the name's; its hint is what names it.
    port_->setAccessibleName(QStringLiteral("端口"));
    QObject::connect(port_, &QLineEdit::textChanged, model_, &LumoModel::setDevicePort);
    nameRow->addWidget(port_);
    ui::ContentButton::Options resolveOptions;
    resolveOptions.symbol = QStringLiteral("dot.radiowaves.left.and.right");
    resolveOptions.prominentTint = ui::accent();
    resolveOptions.spacing = 4;
    resolveOptions.withSpinner = true;
    resolve_ = new ui::ContentButton(QStringLiteral("解析并连接"), resolveOptions);
    resolve_->setObjectName(QStringLiteral("resolveButton"));
    // Goes through the page's own method, so that a click saves the name and port just as an edit
    // does.
    QObject::connect(resolve_, &QPushButton::clicked, this, &ContentView::resolveAndConnect);
    nameRow->addWidget(resolve_);
    column->addLayout(nameRow);

    // A widget rather than a bare layout, so that icon and text can be hidden together when there
    // is no name.
    caption_ = new QWidget;
    caption_->setObjectName(QStringLiteral("resolutionCaption"));
    auto* captionRow = new QHBoxLayout(caption_);
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->setSpacing(6);
    captionRow->addStretch(1);
    captionIcon_ = ui::symbolLabel(QStringLiteral("magnifyingglass"), 11, ui::secondary(), QStringLiteral("captionIcon"));
    captionRow->addWidget(captionIcon_);
    captionText_ = new ui::ElidedLabel;
    captionText_->setObjectName(QStringLiteral("captionText"));
    captionText_->setFont(ui::captionFont());
    ui::setTextColor(captionText_, ui::secondary());
    // Without stretch of its own, the text sits with its icon between two equal stretches, which
    // centres the pair in the row.
    captionRow->addWidget(captionText_, 0);
    captionRow->addStretch(1);
    column->addWidget(caption_);

    auto* networkRow = new QHBoxLayout;
    networkRow->setSpacing(10);
    QLabel* addressLabel = fieldLabel(QStringLiteral("网络连接："));
    networkRow->addWidget(addressLabel);
    address_ = lineEdit(QStringLiteral("输入设备地址，例如 192.168.0.14:33273"), QStringLiteral("addressField"));
    ui::nameByLabel(address_, addressLabel);
    QObject::connect(address_, &QLineEdit::textChanged, model_, &LumoModel::setAddress);
    networkRow->addWidget(address_, 1);
    ui::ContentButton::Options connectOptions;
    connectOptions.symbol = QStringLiteral("link");
    connectOptions.prominentTint = ui::accent();
    connectOptions.spacing = 4;
    connect_ = new ui::ContentButton(QStringLiteral("网络连接"), connectOptions);
    connect_->setObjectName(QStringLiteral("connectButton"));
    // This is the model's own operation named connect, not QObject::connect, which makes the
    // connection here.
    QObject::connect(connect_, &QPushButton::clicked, model_, &LumoModel::connect);
    networkRow->addWidget(connect_);
    column->addLayout(networkRow);
    card->addLayout(column);
    return card;
}

// Creates the action tiles. None of them has a state of its own: apply() enables or disables them
// as a group, so their order matters only for display.
QWidget* ContentView::featuresSection() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("featuresSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeaderView(QStringLiteral("常用跨端操作"), QStringLiteral("支持一键全屏截屏粘贴、文字剪贴板双向同步与屏幕发送"),
                                            QStringLiteral("square.grid.2x2")));
    auto* grid = new TileGrid(12);
    const FeatureTile<LumoModel> tiles[] = {
        {u"手机截图 → Mac 粘贴", u"从手机请求全屏截图并自动执行 ⌘V 粘贴", u"camera.viewfinder", ui::blue(), u"⌘ ⌃ A",
         &LumoModel::screenshotAndPaste, "screenshotTile"},
        {u"手机剪贴板 → Mac 粘贴", u"从手机读取剪贴板并自动执行 ⌘V 粘贴", u"arrow.down.doc.fill", ui::teal(), u"⌘ ⌃ V",
         &LumoModel::readTextAndPaste, "readTextTile"},
        {u"Mac 剪贴板 → 手机", u"直接将 Mac 剪贴板内容推送到手机剪贴板", u"arrow.up.doc.fill", ui::indigo(), u"⌘ ⌃ K",
         &LumoModel::sendText, "sendTextTile"},
        {u"Mac 截图 → 手机文件", u"截取 Mac 屏幕并以 PNG 发送至手机指定目录", u"display", ui::purple(), nullptr,
         &LumoModel::sendMacScreenshot, "macScreenshotTile"},
    };
    tiles_ = addFeatureTiles(grid, model_, tiles);
    column->addWidget(grid);
    return section;
}

// The lambda holds its own copy of the path, because the reference passed in need not outlive this
// call. The click does not light the chip; apply() does so once the model's path matches.
ui::PillButton* ContentView::presetPathButton(const QString& path) {
    auto* chip = new ui::PillButton({}, path, presetLook(false));
    chip->setObjectName(QStringLiteral("presetChip"));
    QObject::connect(chip, &QAbstractButton::clicked, model_, [model = model_, path] { model->applyPresetPath(path); });
    return chip;
}

// Creates the controls for both directions. They share one path field: the chips are shortcuts for
// filling it, and its text is sent to the model on every edit.
QWidget* ContentView::fileTransferCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("fileCard"));
    card->addWidget(new SectionHeaderView(QStringLiteral("文件双向传输"), QStringLiteral("支持将任意文件推送到手机，或从手机下拉文件到本地"),
                                          QStringLiteral("arrow.up.arrow.down.circle")));
    auto* column = new QVBoxLayout;
    column->setSpacing(12);

    auto* presets = new QVBoxLayout;
    presets->setSpacing(6);
    presets->addWidget(fieldLabel(QStringLiteral("常用手机路径预设："), 11));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const QString& path : presetPaths) {
        // Chips must be added in step with presetPaths. Leaving one path out here would shift the
        // later chips onto the wrong paths in apply().
        presets_.push_back(presetPathButton(path));
        chips->addWidget(presets_.back());
    }
    chips->addStretch(1);
    presets->addLayout(chips);
    column->addLayout(presets);

    auto* pathColumn = new QVBoxLayout;
    pathColumn->setSpacing(4);
    QLabel* pathLabel = fieldLabel(QStringLiteral("手机目标目录或完整路径："), 11);
    pathColumn->addWidget(pathLabel);
    path_ = lineEdit(QStringLiteral("手机目标目录（如 /data/local/tmp/）或具体文件绝对路径"), QStringLiteral("remotePathField"));
    ui::nameByLabel(path_, pathLabel);
    path_->setFont(ui::monospacedFont(12));
    QObject::connect(path_, &QLineEdit::textChanged, model_, &LumoModel::setRemotePath);
    pathColumn->addWidget(path_);
    column->addLayout(pathColumn);

    dropZone_ = new DragDropTargetArea(false, [model = model_](const QList<QUrl>& urls) {
        // Sends the first file of a drop and ignores the others; an empty list does nothing.
        if (!urls.isEmpty()) model->sendFileAt(urls.first());
    });
    column->addWidget(dropZone_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    ui::ContentButton::Options sendOptions;
    sendOptions.symbol = QStringLiteral("arrow.up.doc");
    send_ = new ui::ContentButton(QStringLiteral("浏览并发送文件到手机…"), sendOptions);
    send_->setObjectName(QStringLiteral("sendFileButton"));
    // sendFile is overloaded, so its address alone would be ambiguous. This picks the form without
    // arguments.
    QObject::connect(send_, &QPushButton::clicked, model_, qOverload<>(&LumoModel::sendFile));
    buttons->addWidget(send_);
    ui::ContentButton::Options receiveOptions;
    receiveOptions.symbol = QStringLiteral("arrow.down.doc");
    receive_ = new ui::ContentButton(QStringLiteral("从手机拉取并保存文件…"), receiveOptions);
    receive_->setObjectName(QStringLiteral("receiveFileButton"));
    QObject::connect(receive_, &QPushButton::clicked, model_, &LumoModel::receiveFile);
    buttons->addWidget(receive_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    card->addLayout(column);
    return card;
}

// The appearance task: discovery starts once in the life of the controller; the refresh goes
// through the runner, which drops it while another action runs.
void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a minimized window being restored,
    // and needs no new search. Showing the page from within the program does, each time.
    if (event->spontaneous()) return;
    model_->startDeviceDiscovery();
    model_->refresh();
}

// Every edit of the name or the port is saved and asked for at once, while the page is on
// screen.
void ContentView::nameOrPortChanged() {
    // Values that change while the page is hidden, as during construction, are shown but start no
    // lookup.
    if (!isVisible()) return;
    resolveAndConnect();
}

// Shared by the button and by edits of name or port. The settings are saved before the lookup
// starts, so they are kept whatever the lookup finds.
void ContentView::resolveAndConnect() {
    model_->persistDeviceDiscoverySettings();
    model_->resolveNamedDevice();
}

// Rebuilds the rows only if the list differs from the one last shown, so a refresh that finds the
// same devices leaves the picker untouched. The count test covers the first call, when an empty
// list would otherwise equal the empty shownDevices_ and the picker would get no row.
void ContentView::applyDevices() {
    const QStringList& devices = model_->devices();
    // The picker always holds a row once filled: the devices, or the one that says there are none.
    if (picker_->count() == 0 || devices != shownDevices_) {
        shownDevices_ = devices;
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        if (devices.isEmpty()) picker_->addItem(noDeviceRow, QString());
        // The text is put on one line for display while the data keeps the device string
        // unchanged, which is what the selection is compared with and set from.
        for (const QString& device : devices) picker_->addItem(ui::onOneLine(device), device);
    }
    // Needed even if nothing else changed, because rebuilding resets the current row. With devices
    // A and B and B selected, the refilled picker stands on A until apply() finds B at index 1.
    apply();
}

// Copies the model's state into the widgets and can be repeated freely. It does not fill the
// picker, so applyDevices() must have done that first.
void ContentView::apply() {
    const LumoModel& m = *model_;
    // Follows the model's selection and not the picker's row, and decides below whether tiles,
    // drop zone and file buttons are enabled.
    const bool hasTarget = !m.selected().isEmpty();
    // Disables every child at once, footer included. The setEnabled() calls below still count: Qt
    // remembers a child disabled explicitly and keeps it so when root_ is enabled again.
    root_->setEnabled(!m.busy());
    header_->indicator()->setState(hasTarget, m.busy());

    // Gives -1 when no row carries the selected string, which leaves the picker without a current
    // row. With no devices and no selection, the empty data of the single row matches and index 0
    // is chosen.
    const int choice = picker_->findData(m.selected());
    if (picker_->currentIndex() != choice) {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(choice);
    }

    showValue(name_, m.deviceName());
    showValue(port_, m.devicePort());
    showValue(address_, m.address());
    showValue(path_, m.remotePath());

    // A name made only of whitespace counts as missing: the button is disabled and the caption
    // hidden. During a lookup the button is disabled too, so a second click cannot start another.
    const bool hasName = !m.deviceName().trimmed().isEmpty();
    resolve_->setEnabled(hasName && !m.resolvingDevice());
    resolve_->setSpinning(m.resolvingDevice());
    caption_->setVisible(hasName);
    if (hasName) {
        const bool resolved = !m.resolvedIP().isEmpty();
        const QString symbol = resolved ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("magnifyingglass");
        // Symbol and colour both follow from resolved, so comparing the symbol is enough to know
        // whether either must change. The builder starts with the unresolved pair, so the first
        // call normally sets nothing.
        if (ui::symbolOf(captionIcon_) != symbol)
            ui::setSymbol(captionIcon_, symbol, 11, resolved ? ui::green() : ui::secondary());
        // For the name phone and port 5555, a resolved device reads phone.local, an arrow, then
        // the found IP followed by :5555. Until then the text names what is being tried.
        captionText_->setFullText(resolved ? QStringLiteral("已解析：") + m.deviceName() + QStringLiteral(".local → ") +
                                                 m.resolvedIP() + u':' + m.devicePort()
                                           : QStringLiteral("将尝试 ") + m.deviceName() +
                                                 QStringLiteral(".local；未找到时每 1 分钟重试"));
    }
    connect_->setEnabled(!ui::isBlankOfSpacesAndTabs(m.address()));

    for (FeatureActionCard* tile : tiles_) tile->setEnabled(hasTarget);
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        // The match is exact. /sdcard/Download/ lights the second chip, but the same path without
        // the last slash, or with a file name after it, lights none.
        const bool highlighted = m.remotePath() == presetPaths[qsizetype(i)];
        // The foreground stands for the whole look, so a chip whose state has not changed is not
        // restyled on each signal.
        if (presets_[i]->look().foreground != presetLook(highlighted).foreground) presets_[i]->setLook(presetLook(highlighted));
        presets_[i]->setChecked(highlighted);
    }
    dropZone_->setEnabled(hasTarget);
    send_->setEnabled(hasTarget);
    receive_->setEnabled(hasTarget);
    footer_->setState(m.status(), m.busy());
}

}  // namespace tavrel
