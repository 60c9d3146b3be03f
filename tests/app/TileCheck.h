#pragma once

#include "app/components/ClampedLabel.h"
#include "app/components/FeatureActionCard.h"
#include "app/components/TileText.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::test {

// Every line a tile's label draws fits its width, no line is cut off below, and the label lies
// inside the tile's insets.
inline void expectWholeLines(const FeatureActionCard& card, const ui::ClampedLabel& label, const std::string& where) {
    const QFontMetrics metrics(label.font());
    const QStringList lines = label.shownLines();
    EXPECT_GE(lines.size(), 1) << where;
    EXPECT_LE(lines.size(), TileText::maxLines) << where;
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), label.width()) << where;
    EXPECT_GE(label.height(), int(lines.size()) * metrics.lineSpacing()) << where << " lines cut off at the bottom";
    const QRect inCard(label.mapTo(&card, QPoint(0, 0)), label.size());
    EXPECT_TRUE(card.rect().adjusted(14, 12, -14, -12).contains(inCard)) << where << " leaves its tile";
}

// Four tiles in two columns of equal width, in reading order, none over another, each with
// its words whole; `right` is the last x a tile may reach.
inline void expectTwoColumns(const std::vector<const FeatureActionCard*>& tiles, int right, const std::string& where) {
    ASSERT_EQ(tiles.size(), 4u) << where;
    const auto box = [&](int i) { return QRect(tiles[i]->mapTo(tiles[0]->window(), QPoint(0, 0)), tiles[i]->size()); };
    EXPECT_EQ(box(0).top(), box(1).top()) << where << " tiles 1 and 2 are not one row";
    EXPECT_LT(box(0).right(), box(1).left()) << where;
    EXPECT_EQ(box(2).left(), box(0).left()) << where;
    EXPECT_EQ(box(3).left(), box(1).left()) << where;
    EXPECT_EQ(box(2).top(), box(3).top()) << where;
    EXPECT_GT(box(2).top(), box(0).bottom()) << where;
    EXPECT_LE(std::abs(box(0).width() - box(1).width()), 1) << where;
    EXPECT_LE(box(1).right(), right) << where;
    for (const FeatureActionCard* tile : tiles) {
        expectWholeLines(*tile, *tile->titleLabel(), where + " " + tile->objectName().toStdString() + " title");
        expectWholeLines(*tile, *tile->subtitleLabel(), where + " " + tile->objectName().toStdString() + " subtitle");
        EXPECT_EQ(tile->toolTip(), tile->titleLabel()->text() + u'\n' + tile->subtitleLabel()->text()) << where;
    }
}

}  // namespace tavrel::test
