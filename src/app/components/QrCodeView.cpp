/*
 * Shows a picture at a fixed size on a white rounded plate with a soft drop shadow. setImage()
 * keeps the picture and asks for a repaint only when it differs; paintEvent() then draws the plate
 * and, unless the picture is null, the picture centred on it.
 */
#include "app/components/QrCodeView.h"

#include "app/components/Palette.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace tavrel::ui {

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
    setFixedSize(codeSide + 2 * margin, codeSide + 2 * margin);
    setObjectName(QStringLiteral("pairingCodeImage"));
    setAccessibleName(QStringLiteral("配对二维码"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.12)));
    setGraphicsEffect(shadow);
}

void QrCodeView::setImage(const QImage& image) {
    if (image == image_) return;
    image_ = image;
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(roundedRect(QRectF(rect()), 12));
    if (image_.isNull()) return;
    // Scaled to fit, aspect kept, nearest neighbour.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(codeSide, codeSide), Qt::KeepAspectRatio);
    // A square image fills the whole side and starts at 14, 14. One of 100 by 50 is fitted to 240
    // by 120 and starts at 14, 14 + 60 = 74.
    const QRectF target(margin + (codeSide - fitted.width()) / 2, margin + (codeSide - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    // Switched off only after the plate, whose round corners need antialiasing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(target, image_);
}

}  // namespace tavrel::ui
