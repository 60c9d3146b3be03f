/*
 * Shows a status text with an icon or a spinner, and copies that text on request. The setters all
 * end in setState(), which stores a change and lets applyState() bring the child widgets in line
 * with it. The copy button has a state of its own: copyStatus() turns the notice on, a timer turns
 * it off, and applyCopyLook() shows either. The background goes through a picture cache.
 */
#include "app/components/StatusFooterView.h"

#include "app/components/ActivitySpinner.h"
#include "app/components/ElidedLabel.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"
#include "app/components/PillButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace tavrel {
namespace {

constexpr qreal cornerRadius = 8;
constexpr int symbolSize = 12;

// Matches the names stateSymbol() returns; a symbol added there without a case here gets the
// secondary colour.
QColor symbolColor(const QString& symbol) {
    if (symbol == u"exclamationmark.triangle.fill") return ui::orange();
    if (symbol == u"checkmark.circle.fill") return ui::green();
    return ui::secondary();
}

ui::PillButton::Look copyLook() {
    return {ui::withOpacity(ui::primary(), 0.04), ui::secondary(), ui::systemFont(11), 4, QMargins(6, 3, 6, 3), 4, 11};
}

}  // namespace

StatusFooterView::StatusFooterView(const QString& status, bool isBusy, QWidget* parent,
                                   std::chrono::milliseconds noticeDuration)
    : QWidget(parent), status_(status), isBusy_(isBusy), noticeDuration_(noticeDuration),
      spinner_(new ui::ActivitySpinner(14)), icon_(ui::symbolLabel(QStringLiteral("info.circle"), symbolSize, ui::secondary(),
                                                                   QStringLiteral("statusIcon"))),
      text_(new ui::ElidedLabel), copyButton_(new ui::PillButton({}, {}, copyLook())) {
    spinner_->setObjectName(QStringLiteral("statusSpinner"));
    text_->setObjectName(QStringLiteral("statusText"));
    text_->setFont(ui::systemFont(12));
    ui::setTextColor(text_, ui::secondary());
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored keeps a long status from widening the footer: the label takes what the row leaves.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    copyButton_->setObjectName(QStringLiteral("copyStatusButton"));
    copyButton_->setToolTip(QStringLiteral("将当前状态信息复制到剪贴板"));
    connect(copyButton_, &QAbstractButton::clicked, this, &StatusFooterView::copyStatus);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(10);
    row->addWidget(spinner_);
    row->addWidget(icon_);
    row->addWidget(text_, 1);
    row->addWidget(copyButton_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Both need the child widgets, so they run last; setState() would not do here, as it returns
    // early when nothing differs from the stored values.
    applyState();
    applyCopyLook();
}

// The state is read from the words of the status, failure first: "已断开，连接失败" holds both "已" and
// "失败" and must show the triangle. A text with none of the words gets the neutral symbol.
QString StatusFooterView::stateSymbol(const QString& status, bool isBusy) {
    if (isBusy) return {};
    if (status.contains(u"失败") || status.contains(u"错误")) return QStringLiteral("exclamationmark.triangle.fill");
    if (status.contains(u"已") || status.contains(u"成功")) return QStringLiteral("checkmark.circle.fill");
    return QStringLiteral("info.circle");
}

void StatusFooterView::setStatus(const QString& status) { setState(status, isBusy_); }
void StatusFooterView::setBusy(bool isBusy) { setState(status_, isBusy); }

void StatusFooterView::setState(const QString& status, bool isBusy) {
    if (status == status_ && isBusy == isBusy_) return;
    status_ = status;
    isBusy_ = isBusy;
    applyState();
}

void StatusFooterView::applyState() {
    const QString symbol = stateSymbol(status_, isBusy_);
    spinner_->setVisible(isBusy_);
    icon_->setVisible(!isBusy_);
    // While busy the hidden icon keeps its last symbol, and it is set again afterwards only if the
    // new status needs another. The constructor's icon already has the symbol and colour of the
    // neutral case.
    if (!isBusy_ && ui::symbolOf(icon_) != symbol) ui::setSymbol(icon_, symbol, symbolSize, symbolColor(symbol));
    text_->setFullText(status_);
}

void StatusFooterView::applyCopyLook() {
    if (copiedNotice_)
        copyButton_->setContent(QStringLiteral("checkmark"), QStringLiteral("已复制"));
    else
        copyButton_->setContent(QStringLiteral("doc.on.doc"), QStringLiteral("复制状态"));
}

// Each click schedules its own reset and none is cancelled, so the first pending reset ends
// the notice; clicking again while it shows does not make it last longer.
void StatusFooterView::copyStatus() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(status_);
    copiedNotice_ = true;
    applyCopyLook();
    // With this as context the timer's callback is dropped if the footer is destroyed first.
    QTimer::singleShot(noticeDuration_, Qt::PreciseTimer, this, [this] {
        copiedNotice_ = false;
        applyCopyLook();
    });
}

void StatusFooterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Holds both colours the lambda paints with. Anything else the picture comes to depend on,
    // apart from its size, belongs in the look too, or an outdated picture could be kept.
    const ui::FilledBorderLook look{ui::withOpacity(ui::primary(), 0.08), ui::withOpacity(ui::windowBackgroundColor(), 0.8)};
    face_.draw(painter, *this, look, [this, &look](QPainter& face) {
        face.setPen(QPen(look.border, 0.8));
        face.setBrush(look.fill);
        face.drawPath(ui::roundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), cornerRadius));
    });
}

}  // namespace tavrel
