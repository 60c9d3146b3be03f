/*
 * Turns files dragged onto the widget into calls of a handler. A drag is judged when it enters,
 * and targeted_ holds the verdict: moves are accepted only while it is set, and leaving, dropping
 * or being disabled clears it. Icon, title and painted face follow that flag. A drop reads the
 * dragged data again, answers the source, and passes the files on through queued calls.
 */
#include "app/components/DragDropTargetArea.h"

#include "app/components/Labels.h"
#include "app/components/Palette.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace tavrel {
namespace {

constexpr qreal cornerRadius = 10;
constexpr int symbolSize = 20;

// Picks the local files out of a mixed drag and leaves other URLs behind. Null data or data
// without URLs gives an empty list, which the callers take as a reason to refuse.
QList<QUrl> fileUrls(const QMimeData* data) {
    QList<QUrl> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url;
    return files;
}

}  // namespace

DragDropTargetArea::DragDropTargetArea(bool isEnabled, DropHandler onDropFiles, QWidget* parent)
    : QWidget(parent), onDropFiles_(std::move(onDropFiles)),
      icon_(ui::symbolLabel(QStringLiteral("arrow.up.doc"), symbolSize, ui::secondary(), QStringLiteral("dropIcon"))),
      title_(ui::textLabel({}, ui::systemFont(12, QFont::Medium), ui::primary(), QStringLiteral("dropTitle"))) {
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(icon_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(title_);
    lines->addWidget(ui::textLabel(QStringLiteral("支持任意格式文件，自动传输至手机"), ui::systemFont(10), ui::secondary(),
                                   QStringLiteral("dropSubtitle"), true));
    row->addLayout(lines, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setEnabled(isEnabled);
    // The flag is false already; this call gives the title its first text and sets the accessible
    // name.
    setTargeted(false);
}

void DragDropTargetArea::setTargeted(bool targeted) {
    targeted_ = targeted;
    ui::setSymbol(icon_, targeted ? QStringLiteral("arrow.down.doc.fill") : QStringLiteral("arrow.up.doc"), symbolSize,
                  targeted ? ui::accent() : ui::secondary());
    ui::setLabelText(title_, targeted ? QStringLiteral("松开鼠标立即发送文件") : QStringLiteral("将文件拖拽至此处快速发送"));
    ui::setTextColor(title_, targeted ? ui::accent() : ui::primary());
    setAccessibleName(title_->text());
    update();
}

void DragDropTargetArea::dragEnterEvent(QDragEnterEvent* event) {
    if (!isEnabled() || fileUrls(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Names a copy whatever the source proposed, so that a source offering a move is not told to
    // give up its file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void DragDropTargetArea::dragMoveEvent(QDragMoveEvent* event) {
    // A zone disabled in mid-drag has lost its flag, so it goes on refusing this drag even if it
    // is enabled again, until the drag leaves and enters anew.
    if (!isEnabled() || !targeted_) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DragDropTargetArea::dragLeaveEvent(QDragLeaveEvent*) {
    if (targeted_) setTargeted(false);
}

void DragDropTargetArea::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the plain look is restored here, before the early return
    // for a refused drop.
    if (targeted_) setTargeted(false);
    // The URLs are copied out while the event is alive. Each queued call below holds its own copy,
    // and since `this` is its context, it is discarded if the zone is destroyed first.
    const QList<QUrl> files = isEnabled() ? fileUrls(event->mimeData()) : QList<QUrl>();
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The drag source waits for the drop's answer; the files are handed on after it has it.
    for (const QUrl& file : files)
        QMetaObject::invokeMethod(this, [this, file] { if (onDropFiles_) onDropFiles_({file}); }, Qt::QueuedConnection);
}

void DragDropTargetArea::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled() && targeted_) setTargeted(false);
}

void DragDropTargetArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Gathers the state and colours that the drawing below depends on into one comparable value.
    const Look look{targeted_, targeted_ ? ui::withOpacity(ui::accent(), 0.08) : ui::withOpacity(ui::primary(), 0.02),
                    targeted_ ? ui::accent() : ui::withOpacity(ui::secondary(), 0.25)};
    face_.draw(painter, *this, look, [this, &look](QPainter& face) {
        const qreal lineWidth = look.targeted ? 2.0 : 1.2;
        // The border lies inside the outline, as a stroked border does.
        const QRectF outline =
            QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        face.setPen(Qt::NoPen);
        face.setBrush(look.fill);
        face.drawPath(ui::roundedRect(QRectF(rect()), cornerRadius));
        QPen pen(look.dashes, lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Qt counts dash lengths in line widths.
        pen.setDashPattern({6 / lineWidth, 4 / lineWidth});
        face.setPen(pen);
        face.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half line as the outline, to 9 at width 2, which keeps
        // the border's corners concentric with those of the fill.
        face.drawPath(ui::roundedRect(outline, cornerRadius - lineWidth / 2));
    });
}

}  // namespace tavrel
