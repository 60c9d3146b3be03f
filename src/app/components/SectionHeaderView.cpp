/*
 * Builds a card's header once, in the constructor: a row with the symbol and the title, then the
 * subtitle below it, with the labels owned by the widget through its layout.
 */
#include "app/components/SectionHeaderView.h"

#include "app/components/Labels.h"
#include "app/components/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {

SectionHeaderView::SectionHeaderView(const QString& title, const std::optional<QString>& subtitle,
                                     const std::optional<QString>& icon, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // No icon means no label at all, so the title starts at the left edge without a gap.
    if (icon) titleRow->addWidget(ui::symbolLabel(*icon, 13, ui::accent(), QStringLiteral("sectionIcon")));
    // Stretch 1 hands the title all the width the symbol leaves.
    titleRow->addWidget(ui::textLabel(title, ui::systemFont(13, QFont::DemiBold), ui::primary(),
                                      QStringLiteral("sectionTitle"), true), 1);
    column->addLayout(titleRow);
    if (subtitle)
        column->addWidget(ui::textLabel(*subtitle, ui::systemFont(11), ui::secondary(),
                                        QStringLiteral("sectionSubtitle"), true));
    setAccessibleName(title);
}

}  // namespace tavrel
