#pragma once

#include "app/NavigationTab.h"

#include <QSize>
#include <QWidget>

class QSplitter;

namespace tavrel {

class CompanionModel;
class GlobalShortcutCoordinator;
class LumoModel;
class Sidebar;

// The main window's root view: the sidebar beside the page of the selected tab. It is the one
// place that connects the hot keys to the two modes: each time it is shown it hands the
// coordinator both mode handlers and the two routing flags, and while it is on screen it sends
// the flags again on every change of the companion link or the selected HDC device.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize idealSize{860, 660};
    static constexpr QSize smallestSize{760, 580};

    MainWindow(LumoModel& model, CompanionModel& companion, GlobalShortcutCoordinator& shortcuts,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    NavigationTab selectedTab() const;
    Sidebar* sidebar() const { return sidebar_; }
    QSplitter* splitter() const { return splitter_; }
    // The page in the detail area; none until the window has first been shown and its event
    // loop has turned once.
    QWidget* page() const { return page_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool companionConnected() const;
    bool hdcAvailable() const;
    void showPage(NavigationTab tab);
    void showFirstPage();
    QWidget* makePage(NavigationTab tab);
    void modesChanged();

    LumoModel& model_;
    CompanionModel& companion_;
    GlobalShortcutCoordinator& shortcuts_;
    QSplitter* splitter_;
    Sidebar* sidebar_;
    QWidget* detail_;
    QWidget* page_ = nullptr;
};

}  // namespace tavrel
