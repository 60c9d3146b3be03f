#pragma once

#include <QImage>
#include <QMargins>
#include <QVariantAnimation>
#include <QWidget>

namespace tavrel {

class GlobalToastHUD;

// The toast's window and card: icon, a one-line title and up to two lines of message on a
// rounded translucent card that fills the window. The card springs in when the model turns
// visible and fades and shrinks out when it turns invisible.
class ToastHUDView : public QWidget {
    Q_OBJECT
public:
    explicit ToastHUDView(GlobalToastHUD& model);

    // Without a compositing manager transparent pixels show black: the window is then cut to
    // the card's shape and drawn opaque, without shadow, fading or scaling. With one, the window
    // has room around the card for its shadow.
    void setComposited(bool composited);
    // The room for the shadow around the card; none without a compositing manager.
    QMargins shadowMargins() const;
    // The card within the window, in screen coordinates.
    QRect cardGeometry() const { return geometry().marginsRemoved(shadowMargins()); }

    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(bool visible);
    void paintShadow(QPainter& painter, const QRectF& card);
    void paintContent(QPainter& painter, const QRectF& card);

    GlobalToastHUD& model_;
    QVariantAnimation animation_;
    // 0 when the card is out, 1 when it is in; the spring passes 1 a little on the way in.
    qreal presence_ = 0;
    bool composited_ = true;
    // The blurred card, drawn once for its size.
    QImage shadow_;
};

}  // namespace tavrel
