/*
 * Builds the shortcuts page as a scrolling column of three cards and keeps it in step with the
 * coordinator's bindings and two connection flags. The card builders fill the row maps, the
 * message label and the two rule lines; the apply functions work on what those hold, so building
 * comes first. A captured combination travels from a recorder row through record() to the
 * coordinator, and the rows follow when bindingsChanged runs applyBindings(). The connection
 * setters store their flag and rerun applyRules(). The coordinator is dereferenced from the
 * constructor on, so it must be a live object by then.
 */
#include "app/ShortcutsGuideView.h"

#include "app/NavigationTab.h"
#include "app/ScrollingPage.h"
#include "app/ShortcutRecorderRow.h"
#include "app/components/Labels.h"
#include "app/components/ModernCard.h"
#include "app/components/PageHeader.h"
#include "app/components/Palette.h"
#include "app/components/SectionHeaderView.h"
#include "app/components/ShortcutBadgeView.h"
#include "desktop/GlobalShortcutCoordinator.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavrel {
namespace {

// Fixed text, not derived from the bindings: it has to be kept in step with what the coordinator's
// reset() restores.
const QString restoredMessage = QStringLiteral("已恢复默认快捷键 (⌘⌃V, ⌘⌃A, ⌘⌃C, ⌘⌃K)");

QLabel* tagLabel(const QString& tag) {
    auto* label = ui::textLabel(tag, ui::systemFont(10, QFont::Medium), ui::accent(), QStringLiteral("shortcutTag"));
    label->setContentsMargins(6, 1, 6, 1);
    label->setAutoFillBackground(false);
    // HexArgb keeps the alpha of the 0.12 tint in the style sheet; the default colour name is
    // plain #RRGGBB and would give a solid accent block behind accent-coloured text.
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 4px; }")
                             .arg(ui::withOpacity(ui::accent(), 0.12).name(QColor::HexArgb)));
    // Fixed in both directions, so the tinted box hugs its text instead of growing with the title
    // line.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

}  // namespace

ShortcutsGuideView::ShortcutsGuideView(bool companionConnected, bool hdcConnected, GlobalShortcutCoordinator* shortcuts,
                                       QWidget* parent)
    : QWidget(parent), companionConnected_(companionConnected), hdcConnected_(hdcConnected), shortcuts_(shortcuts) {
    setObjectName(QStringLiteral("shortcutsPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    const ui::ScrollingColumn page = ui::scrollingColumn(this, title(NavigationTab::shortcuts));
    root->addWidget(page.area);
    page.column->addWidget(new PageHeader(QStringLiteral("keyboard"), ui::orange(), QStringLiteral("全局快捷键与技巧"),
                                          QStringLiteral("无需将 Mac 窗口置于前台，使用系统热键在任意场景下快速流转数据"),
                                          false));
    page.column->addWidget(shortcutListCard());
    page.column->addWidget(configurationCard());
    page.column->addWidget(priorityCard());
    page.column->addStretch(1);
    // Connected and applied only after the three cards exist. applyBindings() walks the maps
    // filled by the first two, and applyRules() dereferences the labels that priorityCard()
    // creates. The direct calls give the first state, since the recorder rows start with no
    // binding and both rule markers start unsorted.
    connect(shortcuts_, &GlobalShortcutCoordinator::bindingsChanged, this, &ShortcutsGuideView::applyBindings);
    applyBindings();
    applyRules();
}

QWidget* ShortcutsGuideView::shortcutListCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("shortcutListCard"));
    card->addWidget(new SectionHeaderView(QStringLiteral("全局快捷键清单"),
                                          QStringLiteral("默认由 macOS Carbon 热键系统接管，全系统全局生效"),
                                          QStringLiteral("command")));
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    // The keys column is only the fallback: shortcutRow() passes it to keyText(), which prefers
    // the coordinator's binding for the action. The texts are UTF-16 literals so that the table
    // can be constexpr, and each becomes a QString when its row is built.
    struct Row {
        GlobalShortcutAction action;
        const char16_t* keys;
        const char16_t* title;
        const char16_t* tag;
        const char16_t* desc;
    };
    static constexpr Row rows[] = {
        {GlobalShortcutAction::remotePaste, u"⌘ ⌃ V", u"远程从手机剪贴板拷贝并在 Mac 粘贴", u"剪贴板",
         u"从手机读取剪贴板文字并自动执行 ⌘V 粘贴（任意焦点窗口通用）"},
        {GlobalShortcutAction::capturePaste, u"⌘ ⌃ A", u"远程从手机全屏截图并在 Mac 粘贴", u"截图",
         u"从手机请求全屏截图并自动执行 ⌘V 粘贴（任意焦点窗口通用）"},
        {GlobalShortcutAction::pushClipboard, u"⌘ ⌃ C", u"远程从电脑上复制并推送到手机剪贴板", u"推送",
         u"复制 Mac 当前选中内容并推送到手机剪贴板"},
        {GlobalShortcutAction::pushCurrentClipboard, u"⌘ ⌃ K", u"推送 Mac 剪贴板到手机", u"常用",
         u"直接将 Mac 剪贴板内容（文字或图片）推送到手机剪贴板"},
    };
    for (const Row& row : rows) {
        // A divider goes before each row but the first, which is recognised by its action. Four
        // rows give three dividers, as long as no later row repeats the first action.
        if (row.action != rows[0].action) column->addWidget(ui::divider());
        column->addWidget(shortcutRow(row.action, QString::fromUtf16(row.keys), QString::fromUtf16(row.title),
                                      QString::fromUtf16(row.desc), QString::fromUtf16(row.tag)));
    }
    card->addLayout(column);
    return card;
}

// Builds one line of the list and registers it in listRows_ under its action. The outer layout
// must stay a QHBoxLayout with the badge directly in it, because applyBindings() casts the row's
// layout to that type and swaps the badge there.
QWidget* ShortcutsGuideView::shortcutRow(GlobalShortcutAction action, const QString& keys, const QString& title,
                                         const QString& desc, const QString& tag) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("shortcutRow%1").arg(rawValue(action)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* badge = new ShortcutBadgeView(keyText(action, keys));
    layout->addWidget(badge, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(ui::textLabel(title, ui::systemFont(13, QFont::DemiBold), ui::primary(),
                                       QStringLiteral("shortcutTitle")));
    titleLine->addWidget(tagLabel(tag));
    titleLine->addStretch(1);
    lines->addLayout(titleLine);
    lines->addWidget(ui::textLabel(desc, ui::systemFont(11), ui::secondary(), QStringLiteral("shortcutDescription"), true));
    // The text column takes all the spare width, so the badge keeps to its own size and long
    // descriptions have room to wrap.
    layout->addLayout(lines, 1);
    // The fallback is kept beside the widgets so that applyBindings() can return to it if the
    // action later has no binding.
    listRows_[action] = {row, badge, keys};
    return row;
}

QWidget* ShortcutsGuideView::configurationCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("configurationCard"));
    card->addWidget(new SectionHeaderView(QStringLiteral("快捷键配置"),
                                          QStringLiteral("点击右侧按键盒聚焦后，直接在键盘上按下新按键组合即可捕获"),
                                          QStringLiteral("slider.horizontal.3")));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const GlobalShortcutAction action : allGlobalShortcutActions) {
        // The row starts without a binding; applyBindings() supplies it at the end of the
        // constructor. The handler captures the action by value because it runs long after this
        // loop variable is gone, and its result tells the row whether the combination was taken.
        auto* recorder = new ShortcutRecorderRow(
            action, std::nullopt, [this, action](const ShortcutBinding& binding) { return record(action, binding); },
            shortcuts_);
        recorders_[action] = recorder;
        rows->addWidget(recorder);
        // Here the divider follows the row, so the last action is the one left out.
        if (action != allGlobalShortcutActions.back()) rows->addWidget(ui::divider());
    }
    card->addLayout(rows);

    auto* restoreRow = new QHBoxLayout;
    restoreRow->setSpacing(10);
    restoreRow->setContentsMargins(0, 4, 0, 0);
    auto* restore = new QPushButton(QStringLiteral("恢复默认快捷键"));
    restore->setObjectName(QStringLiteral("restoreDefaultsButton"));
    restore->setAccessibleName(restore->text());
    restore->setFont(ui::systemFont(11));
    restore->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click leaves the keyboard focus where it was: a key that a recorder row lets through
    // (Space, with or without a modifier) must never press this button and undo the bindings.
    restore->setFocusPolicy(Qt::TabFocus);
    connect(restore, &QPushButton::clicked, this, &ShortcutsGuideView::restoreDefaults);
    restoreRow->addWidget(restore);
    // Created empty and hidden, the same state setMessage() gives for an empty text. record() and
    // restoreDefaults() write to this label through setMessage(), so it must exist before either
    // can run.
    messageLabel_ = ui::textLabel({}, ui::captionFont(), ui::secondary(), QStringLiteral("shortcutMessage"), true);
    messageLabel_->hide();
    restoreRow->addWidget(messageLabel_, 1);
    restoreRow->addStretch(0);
    card->addLayout(restoreRow);
    card->addWidget(ui::textLabel(
        QStringLiteral("提示：点击按键盒进入录制状态，直接在物理键盘上同时按下组合键；按 Esc 键可取消录制。"
                       "自动执行系统粘贴需要 macOS「辅助功能」授权。"),
        ui::captionFont(), ui::secondary(), QStringLiteral("configurationHint"), true));
    return card;
}

// Fills the caller's RuleLine with the two labels it creates, so that applyRules() can recolour
// the text and show or hide the marker later. The marker's object name is the text's plus
// "Marker", as in "hdcRule" and "hdcRuleMarker".
QWidget* ShortcutsGuideView::ruleLine(const QString& text, const QString& objectName, RuleLine& line) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    line.text = ui::textLabel(text, ui::systemFont(13, QFont::DemiBold), ui::primary(), objectName);
    line.marker = ui::textLabel(QStringLiteral("(当前正在生效)"), ui::systemFont(11, QFont::Medium), ui::primary(),
                                objectName + QStringLiteral("Marker"));
    layout->addWidget(line.text);
    layout->addWidget(line.marker);
    layout->addStretch(1);
    return row;
}

QWidget* ShortcutsGuideView::priorityCard() {
    auto* card = new ModernCard;
    card->setObjectName(QStringLiteral("priorityCard"));
    card->addWidget(new SectionHeaderView(QStringLiteral("双模式调度优先级"),
                                          QStringLiteral("当两种连接方式并存时系统如何响应全局热键"),
                                          QStringLiteral("arrow.triangle.branch")));
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    // The last argument matches the one given for the other long texts of the page, the
    // descriptions and hints.
    const auto explanation = [](const QString& text, const QString& name) {
        return ui::textLabel(text, ui::systemFont(12), ui::secondary(), name, true);
    };
    column->addWidget(ruleLine(QStringLiteral("1. 首选「无线配套 App」"), QStringLiteral("companionRule"), companionRule_));
    column->addWidget(explanation(
        QStringLiteral("当配套 App 成功配对并保持活跃连接时，所有全局快捷键优先定向至配套 App，享受低延迟与图片剪贴板完整能力。"),
        QStringLiteral("companionRuleText")));
    column->addWidget(ui::divider());
    column->addWidget(ruleLine(QStringLiteral("2. 次选「HDC 开发者模式」"), QStringLiteral("hdcRule"), hdcRule_));
    column->addWidget(explanation(
        QStringLiteral("在未连接配套 App 的情况下，若已通过 HDC 发现并选中目标设备，全局快捷键将自动无缝降级为操作 HDC 设备。"),
        QStringLiteral("hdcRuleText")));
    column->addWidget(ui::divider());
    // The third rule is a plain explanation without a RuleLine: when both flags are false,
    // applyRules() marks neither of the others and has nothing to mark here.
    column->addWidget(explanation(QStringLiteral("3. 均未连接时不执行任何动作，避免意外覆盖剪贴板或抛出干扰通知。"),
                                  QStringLiteral("idleRuleText")));
    card->addLayout(column);
    return card;
}

// Looks the action up without inserting it. A bound action gives its display text, an unbound one
// the given fallback, so the badge has a text in both cases.
QString ShortcutsGuideView::keyText(GlobalShortcutAction action, const QString& fallback) const {
    const ShortcutBindings& bindings = shortcuts_->bindings();
    const auto it = bindings.find(action);
    return it == bindings.end() ? fallback : it->second.display;
}

// Handler behind each recorder row. A refused combination leaves the previous message standing and
// returns false, which leaves the answer to the row. Badges and rows are not touched here; they
// change when bindingsChanged arrives.
bool ShortcutsGuideView::record(GlobalShortcutAction action, const ShortcutBinding& binding) {
    const bool accepted = shortcuts_->update(action, binding);
    if (accepted)
        setMessage(QStringLiteral("已更新「") + title(action) + QStringLiteral("」快捷键为 ") + binding.display);
    return accepted;
}

// Like record(), this changes the coordinator and sets the message, and leaves redrawing the rows
// to bindingsChanged.
void ShortcutsGuideView::restoreDefaults() {
    shortcuts_->reset();
    setMessage(restoredMessage);
}

// Keeps message() and the label equal, and hides the label for an empty text.
void ShortcutsGuideView::setMessage(const QString& message) {
    message_ = message;
    ui::setLabelText(messageLabel_, message);
    messageLabel_->setVisible(!message.isEmpty());
}

// Brings both cards in line with the coordinator. An action without a binding is treated
// differently in each: its badge shows the fallback keys, while its recorder row is given no
// binding at all.
void ShortcutsGuideView::applyBindings() {
    const ShortcutBindings& bindings = shortcuts_->bindings();
    for (auto& [action, listRow] : listRows_) {
        const QString keys = keyText(action, listRow.fallback);
        // The badge's accessible name serves as the record of the keys it shows. Rows whose text
        // is unchanged keep their widget, so rebinding one action replaces one badge rather than
        // four.
        if (keys == listRow.badge->accessibleName()) continue;
        auto* badge = new ShortcutBadgeView(keys);
        auto* layout = static_cast<QHBoxLayout*>(listRow.row->layout());
        // The layout hands back its item for the old badge and no longer owns it.
        delete layout->replaceWidget(listRow.badge, badge);
        layout->setAlignment(badge, Qt::AlignTop);
        // replaceWidget() leaves the old badge a child of the row, so it would linger there
        // outside the layout. The map must then point to the new badge, or the next change would
        // use a deleted widget.
        delete listRow.badge;
        listRow.badge = badge;
    }
    for (auto& [action, recorder] : recorders_) {
        const auto it = bindings.find(action);
        recorder->setCurrentBinding(it == bindings.end() ? std::nullopt : std::optional(it->second));
    }
}

void ShortcutsGuideView::setCompanionConnected(bool connected) {
    companionConnected_ = connected;
    applyRules();
}

void ShortcutsGuideView::setHdcConnected(bool connected) {
    hdcConnected_ = connected;
    applyRules();
}

// The coordinator's precedence on the same two facts: companion first, then HDC.
void ShortcutsGuideView::applyRules() {
    const bool companionInEffect = companionConnected_;
    // At most one rule is in effect. With both flags true only the companion rule is marked; with
    // HDC alone, the second; with neither, both texts take the primary colour and both markers
    // hide.
    const bool hdcInEffect = !companionConnected_ && hdcConnected_;
    ui::setTextColor(companionRule_.text, companionInEffect ? ui::green() : ui::primary());
    ui::setTextColor(companionRule_.marker, ui::green());
    companionRule_.marker->setVisible(companionInEffect);
    ui::setTextColor(hdcRule_.text, hdcInEffect ? ui::blue() : ui::primary());
    ui::setTextColor(hdcRule_.marker, ui::blue());
    hdcRule_.marker->setVisible(hdcInEffect);
}

// What the page shows lasts only while it is on screen: coming back starts with no message.
void ShortcutsGuideView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised, and keeps
    // the message. A hide made by the program, such as a switch to another page, clears it.
    if (!event->spontaneous()) setMessage({});
}

}  // namespace tavrel
