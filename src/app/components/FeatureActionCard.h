#pragma once

#include "app/components/FaceCache.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

#include <optional>

class QLabel;

namespace tavrel {

class TileText;

namespace ui {
class ClampedLabel;
class IconTile;
}  // namespace ui

// A clickable action tile: icon tile, title with an optional key badge, subtitle and a chevron.
// Where the tile is narrow its words wrap and shorten (TileText) and the tooltip holds them
// whole; the background and border light up while the pointer is over an enabled tile.
// `clicked` is its action.
class FeatureActionCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int hoverAnimationMs = 150;

    FeatureActionCard(const QString& title, const QString& subtitle, const QString& icon, const QColor& iconTint,
                      const std::optional<QString>& shortcut = std::nullopt, bool isEnabled = true,
                      bool isDestructive = false, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    // The looks of the current state, as drawn.
    QColor backgroundColor() const;
    QColor borderColor() const;
    QColor titleColor() const;
    QColor chevronColor() const;
    const ui::IconTile* iconTile() const { return tile_; }
    bool hasShortcutBadge() const { return hasBadge_; }
    const TileText* text() const { return text_; }
    const ui::ClampedLabel* titleLabel() const { return title_; }
    const ui::ClampedLabel* subtitleLabel() const { return subtitle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void applyEnabledLook();
    qreal highlight() const;

    struct Look {
        QColor border;
        QColor fill;
        bool focused = false;
        bool operator==(const Look&) const = default;
    };

    QColor tint_;
    bool destructive_;
    bool hasBadge_;
    bool hovered_ = false;
    qreal hoverProgress_ = 0;
    QVariantAnimation hoverAnimation_;
    ui::IconTile* tile_;
    ui::ClampedLabel* title_;
    ui::ClampedLabel* subtitle_;
    TileText* text_ = nullptr;
    QLabel* chevron_;
    ui::FaceCache<Look> face_;
};

}  // namespace tavrel
