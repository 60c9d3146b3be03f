/*
 * Paints a toast as a frameless window that takes neither input nor focus, reading words, kind and
 * visibility from a model that must outlive it. A change of visibility starts animateTo, whose
 * animation moves presence_ towards 1 or 0 and asks for repaints; paintEvent turns presence_ into
 * opacity and scale, then draws shadow, card, icon and text. composited_ chooses between this and
 * an opaque masked card, and shadowMargins() derives the window's size and the card's place from
 * it. Nothing here shows or hides the window itself.
 */
#include "desktop/ToastHUDView.h"

#include "desktop/GlobalToastHUD.h"
#include "desktop/SymbolIcon.h"
#include "desktop/ToastText.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrel {
namespace {

constexpr qreal cornerRadius = 14;
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 12;
constexpr int iconSize = 24;
constexpr int iconSpacing = 12;
constexpr int lineSpacing = 3;
constexpr qreal hiddenScale = 0.92;
// The card's shadow: black at 0.18, blurred over a radius of 16 points, 6 points down.
constexpr qreal shadowOpacity = 0.18;
constexpr int shadowRadius = 16;
constexpr int shadowOffsetY = 6;
// Where windows can be translucent the card is a material that lets a quarter of what lies
// below show through. Nothing here blurs it: X compositing managers mostly cannot.
constexpr qreal materialOpacity = 0.75;

// A spring of response 0.35 s and damping fraction 0.8, run over 0.5 s, by which time it has
// settled to within a thousandth.
constexpr int springDurationMs = 500;
// The step response of an underdamped spring, with progress 0 to 1 standing for 0 to 0.5 s. It
// overshoots: omega is about 17.95 and dampedOmega about 10.77, so the peak of about 1.015 comes
// at pi / 10.77 = 0.29 s. The first line gives exactly 1 at the end, where the formula would still
// be a little off.
qreal springCurve(qreal progress) {
    if (progress >= 1) return 1;
    constexpr qreal damping = 0.8;
    const qreal omega = 2 * M_PI / 0.35;
    const qreal dampedOmega = omega * std::sqrt(1 - damping * damping);
    const qreal t = progress * springDurationMs / 1000.0;
    return 1 - std::exp(-damping * omega * t) *
                   (std::cos(dampedOmega * t) +
                    damping / std::sqrt(1 - damping * damping) * std::sin(dampedOmega * t));
}

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QPainterPath cardPath(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

// Three passes of a box blur come close to a Gaussian; a box of 2 × 8 + 1 pixels gives the
// deviation of 8 that a shadow radius of 16 stands for. Works on one byte per pixel.
void boxBlur(std::vector<int>& values, int width, int height) {
    constexpr int box = 8;
    std::vector<int> line;
    // Blurs `count` lines of `length` values in place; `at(i, j)` gives a reference into the
    // image, so the same code runs along rows and columns. The running sum reads from the copy in
    // `line`, which keeps values already averaged out of it. Places outside a line count as 0.
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            line.assign(std::size_t(length), 0);
            for (int j = 0; j < length; ++j) line[std::size_t(j)] = at(i, j);
            int sum = 0;
            for (int j = -box; j <= box; ++j) sum += (j >= 0 && j < length) ? line[std::size_t(j)] : 0;
            for (int j = 0; j < length; ++j) {
                at(i, j) = sum / (2 * box + 1);
                // Slides the window by one: at j = 10 it drops position 2 and takes in 19, leaving
                // 3 to 19 for j = 11.
                const int out = j - box, in = j + box + 1;
                if (out >= 0) sum -= line[std::size_t(out)];
                if (in < length) sum += line[std::size_t(in)];
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> int& { return values[std::size_t(y * width + x)]; });
        pass(width, height, [&](int x, int y) -> int& { return values[std::size_t(y * width + x)]; });
    }
}

// The card's shape in black, blurred, at the shadow's opacity, with room for the blur all round.
QImage shadowImage(QSize card) {
    const QSize size = card.grownBy(QMargins(shadowRadius, shadowRadius, shadowRadius, shadowRadius));
    QImage shape(size, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(cardPath(QRectF(QPointF(shadowRadius, shadowRadius), QSizeF(card))), Qt::black);
    }
    // Scan lines of an 8-bit image may be padded to whole 32-bit words, so they are copied row by
    // row into a vector without gaps.
    std::vector<int> alpha(std::size_t(size.width() * size.height()));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) alpha[std::size_t(y * size.width() + x)] = shape.constScanLine(y)[x];
    boxBlur(alpha, size.width(), size.height());
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        // Black has no colour to premultiply, so the scaled alpha alone makes a valid pixel: 255
        // gives int(45.9 + 0.5) = 46.
        for (int x = 0; x < size.width(); ++x)
            pixels[x] = qRgba(0, 0, 0, int(alpha[std::size_t(y * size.width() + x)] * shadowOpacity + 0.5));
    }
    return shadow;
}

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

// Window managers stack a focused full-screen window above every window that asks to stay on
// top; only a window that they do not manage comes out over it, and it shows on every desktop.
ToastHUDView::ToastHUDView(GlobalToastHUD& model)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput),
      model_(model) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(toastSize.grownBy(shadowMargins()));
    // Assistive tools read the card's words, which are only painted.
    setObjectName(QStringLiteral("toast"));
    const auto name = [this] {
        setAccessibleName(model_.title());
        setAccessibleDescription(model_.message());
    };
    connect(&model_, &GlobalToastHUD::titleChanged, this, name);
    connect(&model_, &GlobalToastHUD::messageChanged, this, name);
    name();
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        presence_ = value.toReal();
        update();
    });
    connect(&model_, &GlobalToastHUD::isVisibleChanged, this, [this] { animateTo(model_.isVisible()); });
    for (auto signal : {&GlobalToastHUD::titleChanged, &GlobalToastHUD::messageChanged,
                        &GlobalToastHUD::typeChanged})
        connect(&model_, signal, this, qOverload<>(&QWidget::update));
}

void ToastHUDView::setComposited(bool composited) {
    // A repeated call returns at once, unless the window should be cut to shape and has no mask
    // yet.
    if (composited == composited_ && (composited || !mask().isEmpty())) return;
    composited_ = composited;
    // The order matters: shadowMargins() reads composited_, and the mask is built from rect(),
    // which needs the new size.
    setFixedSize(toastSize.grownBy(shadowMargins()));
    if (composited)
        clearMask();
    else
        setMask(QRegion(cardPath(QRectF(rect())).toFillPolygon().toPolygon()));
    update();
}

QMargins ToastHUDView::shadowMargins() const {
    if (!composited_) return {};
    // Left, top, right, bottom: 16, 10, 16 and 22. The offset moves 6 points from the top to the
    // bottom, so the window is 32 larger than the card each way, just the size of the shadow
    // image.
    return {shadowRadius, shadowRadius - shadowOffsetY, shadowRadius, shadowRadius + shadowOffsetY};
}

// Starts from the current presence_, not from 0 or 1, so a toast that turns round halfway does not
// jump. stop() comes first because start() does nothing on a running animation.
void ToastHUDView::animateTo(bool visible) {
    animation_.stop();
    animation_.setStartValue(presence_);
    animation_.setEndValue(visible ? 1.0 : 0.0);
    if (visible) {
        animation_.setDuration(springDurationMs);
        QEasingCurve spring;
        spring.setCustomType(&springCurve);
        animation_.setEasingCurve(spring);
    } else {
        animation_.setDuration(int(toastFadeOutDuration.count()));
        animation_.setEasingCurve(easeOut());
    }
    animation_.start();
}

void ToastHUDView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = QRectF(rect().marginsRemoved(shadowMargins()));
    if (composited_) {
        // The shadow fades and scales with the card.
        painter.setOpacity(std::clamp(presence_, 0.0, 1.0));
        // The opacity is clamped because the spring passes 1; the scale is not, and runs from 0.92
        // to a peak near 1.0012.
        const qreal scale = hiddenScale + (1 - hiddenScale) * presence_;
        const QPointF centre = card.center();
        // Moving the centre to the origin and back makes the card scale about its middle instead
        // of the window's corner.
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        paintShadow(painter, card);
    }
    paintContent(painter, card);
}

void ToastHUDView::paintShadow(QPainter& painter, const QRectF& card) {
    // An unset shadow_ is 0 by 0, so the first composited paint builds it; later paints reuse it
    // while the size matches.
    if (shadow_.size() != toastSize.grownBy(QMargins(shadowRadius, shadowRadius, shadowRadius, shadowRadius)))
        shadow_ = shadowImage(toastSize);
    painter.drawImage(card.topLeft() + QPointF(-shadowRadius, shadowOffsetY - shadowRadius), shadow_);
}

void ToastHUDView::paintContent(QPainter& painter, const QRectF& cardArea) {
    // From here on coordinates count from the card's corner. The shift is not undone, so this must
    // stay the last drawing step in paintEvent.
    painter.translate(cardArea.topLeft());
    const int width = int(cardArea.width());
    const int height = int(cardArea.height());
    const QPalette& colours = palette();
    // Inset by half a unit, so that the outline, one unit wide, lies wholly inside the card's
    // area.
    const QRectF card = QRectF(0, 0, width, height).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = colours.color(QPalette::Window);
    fill.setAlphaF(composited_ ? materialOpacity : 1.0);
    QColor stroke = colours.color(QPalette::WindowText);
    stroke.setAlphaF(0.1);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    painter.drawPath(cardPath(card));

    const ToastType type = model_.type();
    const QPixmap icon = symbolPixmap(iconName(type), iconSize, devicePixelRatioF(), iconColor(type));
    painter.drawPixmap(QPointF(horizontalPadding, (height - iconSize) / 2.0), icon);

    // The text starts at 16 + 24 + 12 = 52 and keeps 16 free on the right, which leaves the card's
    // width less 68.
    const int textX = horizontalPadding + iconSize + iconSpacing;
    const int textWidth = width - textX - horizontalPadding;
    const QFont titleFont = sizedFont(font(), 13, QFont::Bold);
    const QFont messageFont = sizedFont(font(), 11, QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics messageMetrics(messageFont);
    const QString title = titleMetrics.elidedText(model_.title(), Qt::ElideRight, textWidth);
    const QStringList lines = toastMessageLines(model_.message(), messageFont, textWidth);

    const int blockHeight = titleMetrics.height() +
                            (lines.isEmpty() ? 0 : lineSpacing + int(lines.size()) * messageMetrics.height());
    const int available = height - 2 * verticalPadding;
    // Centres the block between the paddings; one taller than the room starts at the top padding
    // and runs over below, so the title keeps its place.
    int y = verticalPadding + std::max(0, (available - blockHeight) / 2);

    painter.setPen(colours.color(QPalette::WindowText));
    painter.setFont(titleFont);
    painter.drawText(textX, y + titleMetrics.ascent(), title);
    y += titleMetrics.height() + lineSpacing;

    QColor secondary = colours.color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    painter.setPen(secondary);
    painter.setFont(messageFont);
    for (const QString& line : lines) {
        painter.drawText(textX, y + messageMetrics.ascent(), line);
        y += messageMetrics.height();
    }
}

}  // namespace tavrel
