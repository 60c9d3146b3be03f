#pragma once

#include "app/components/FeatureActionCard.h"
#include "app/components/TileGrid.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace tavrel {

// One action tile of a page: its texts, symbol and tint, the hot key it shows (none: null) and
// the controller operation a click calls.
template <typename Model>
struct FeatureTile {
    const char16_t* title;
    const char16_t* subtitle;
    const char16_t* icon;
    QColor tint;
    const char16_t* shortcut;
    void (Model::*operation)();
    const char* objectName;
};

// Adds a card for each tile to `grid`, a click calling the tile's operation on `model`;
// returns the cards in the order of the tiles.
template <typename Model, std::size_t count>
std::vector<FeatureActionCard*> addFeatureTiles(TileGrid* grid, Model* model, const FeatureTile<Model> (&tiles)[count]) {
    std::vector<FeatureActionCard*> cards;
    for (const FeatureTile<Model>& tile : tiles) {
        auto* card = new FeatureActionCard(QString::fromUtf16(tile.title), QString::fromUtf16(tile.subtitle),
                                           QString::fromUtf16(tile.icon), tile.tint,
                                           tile.shortcut ? std::optional(QString::fromUtf16(tile.shortcut)) : std::nullopt);
        card->setObjectName(QString::fromLatin1(tile.objectName));
        QObject::connect(card, &QAbstractButton::clicked, model, tile.operation);
        grid->addTile(card);
        cards.push_back(card);
    }
    return cards;
}

}  // namespace tavrel
