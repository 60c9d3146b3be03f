#include "app/MainWindow.h"

#include "app/CompanionView.h"
#include "app/ContentView.h"
#include "app/ShortcutsGuideView.h"
#include "app/Sidebar.h"
#include "companion/CompanionModel.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "hdc/LumoModel.h"

#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace tavrel {

MainWindow::MainWindow(LumoModel& model, CompanionModel& companion, GlobalShortcutCoordinator& shortcuts,
                       QWidget* parent)
    : QWidget(parent),
      model_(model),
      companion_(companion),
      shortcuts_(shortcuts),
      splitter_(new QSplitter(Qt::Horizontal, this)),
      sidebar_(new Sidebar),
      detail_(new QWidget) {
    setObjectName(QStringLiteral("mainWindow"));
    setAccessibleName(QStringLiteral("Tavrel"));
    setMinimumSize(smallestSize);
    resize(idealSize);

    detail_->setObjectName(QStringLiteral("detailArea"));
    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);

    splitter_->setObjectName(QStringLiteral("splitView"));
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({Sidebar::initialWidth, idealSize.width() - Sidebar::initialWidth});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    connect(sidebar_, &Sidebar::selectedTabChanged, this, &MainWindow::showPage);
    connect(&companion_, &CompanionModel::connectedChanged, this, &MainWindow::modesChanged);
    connect(&model_, &LumoModel::selectedChanged, this, &MainWindow::modesChanged);
    modesChanged();
}

MainWindow::~MainWindow() = default;

NavigationTab MainWindow::selectedTab() const { return sidebar_->selectedTab(); }

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shortcuts_.bind([model = &model_](GlobalShortcutAction action) { model->handleGlobalShortcut(action); },
                    [companion = &companion_](GlobalShortcutAction action) {
                        companion->handleGlobalShortcut(action);
                    });
    shortcuts_.update(companionConnected(), hdcAvailable());
    if (!page_) QMetaObject::invokeMethod(this, &MainWindow::showFirstPage, Qt::QueuedConnection);
}

// The first page is built on the first turn of the event loop after the window was shown: the
// window reaches the screen without waiting for it, and the page is there before the window's
// first paint, which comes from the display later in that turn.
void MainWindow::showFirstPage() {
    if (!page_) showPage(selectedTab());
}

bool MainWindow::companionConnected() const { return companion_.connected(); }

bool MainWindow::hdcAvailable() const { return !model_.selected().isEmpty(); }

void MainWindow::modesChanged() {
    // Before the first show the coordinator has no handlers; showEvent() hands it the flags.
    if (isVisible()) shortcuts_.update(companionConnected(), hdcAvailable());
    sidebar_->setModes(companionConnected(), hdcAvailable());
    // The shortcuts page takes the two facts as plain values, fresh on every change.
    if (auto* guide = qobject_cast<ShortcutsGuideView*>(page_)) {
        guide->setCompanionConnected(companionConnected());
        guide->setHdcConnected(hdcAvailable());
    }
}

void MainWindow::showPage(NavigationTab tab) {
    // A page's own view state lasts only while it is on screen: each visit makes it afresh over
    // the same controller.
    delete page_;
    page_ = makePage(tab);
    detail_->layout()->addWidget(page_);
    // On screen at once, not on a later turn, so a first paint never finds the area empty.
    if (detail_->isVisible()) page_->show();
}

QWidget* MainWindow::makePage(NavigationTab tab) {
    switch (tab) {
    case NavigationTab::hdc: return new ContentView(&model_);
    case NavigationTab::companion: return new CompanionView(&companion_);
    case NavigationTab::shortcuts: return new ShortcutsGuideView(companionConnected(), hdcAvailable(), &shortcuts_);
    }
    return nullptr;
}

}  // namespace tavrel
