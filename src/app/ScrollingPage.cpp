/*
 * Builds the scrolling body of a page and the status footer below it, and leaves it to the caller
 * to fill the column and place the area.
 */
#include "app/ScrollingPage.h"

#include "app/components/Labels.h"
#include "app/components/ScrollBarFace.h"
#include "app/components/StatusFooterView.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tavrel::ui {

ScrollingColumn scrollingColumn(QWidget* page, const QString& pageTitle) {
    auto* area = new QScrollArea(page);
    area->setObjectName(QStringLiteral("pageScroll"));
    area->setAccessibleName(pageTitle);
    area->verticalScrollBar()->setAccessibleName(pageTitle);
    area->setFrameShape(QFrame::NoFrame);
    // Keeps the content as wide as the viewport; a row with a larger minimum width would be cut
    // off, as there is no horizontal bar to reach the rest.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cacheScrollBarFace(area->verticalScrollBar());
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pageColumn"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    return {area, column};
}

// Appends to the end of the layout, so the scroll area has to be added first. The footer is made
// without a parent and gets one through the layouts.
StatusFooterView* addStatusFooter(QVBoxLayout* page, const QString& status, bool busy) {
    page->addWidget(divider());
    auto* footer = new StatusFooterView(status, busy);
    footer->setObjectName(QStringLiteral("statusFooter"));
    auto* box = new QVBoxLayout;
    box->setContentsMargins(20, 10, 20, 10);
    box->addWidget(footer);
    page->addLayout(box);
    return footer;
}

}  // namespace tavrel::ui
