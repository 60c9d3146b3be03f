/*
 * Assembles a page's header once, in its constructor: an icon tile, then a column with the title
 * row over the subtitle. The column takes the spare width, so widgets added later through
 * addTrailing sit at the far end, in the order of the calls.
 */
#include "app/components/PageHeader.h"

#include "app/components/ConnectionStatusIndicator.h"
#include "app/components/IconTile.h"
#include "app/components/Labels.h"
#include "app/components/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {

PageHeader::PageHeader(const QString& symbol, const QColor& tint, const QString& title, const QString& subtitle,
                       bool withIndicator, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(14);
    auto* tile = new ui::IconTile(symbol, 44, 12, 20);
    tile->setColors(ui::withOpacity(tint, 0.12), tint);
    row_->addWidget(tile);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(ui::textLabel(title, ui::systemFont(18, QFont::Bold), ui::primary(), QStringLiteral("pageTitle")));
    // Without an indicator the pointer stays null, so callers of indicator() have to check it.
    if (withIndicator) {
        indicator_ = new ConnectionStatusIndicator(false, false);
        indicator_->setObjectName(QStringLiteral("connectionIndicator"));
        titleRow->addWidget(indicator_);
    }
    // The stretch keeps the title and indicator together at the leading side when the row is wide.
    titleRow->addStretch(1);
    lines->addLayout(titleRow);
    lines->addWidget(ui::textLabel(subtitle, ui::systemFont(12), ui::secondary(), QStringLiteral("pageSubtitle"), true));
    row_->addLayout(lines, 1);
}

void PageHeader::addTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

}  // namespace tavrel
