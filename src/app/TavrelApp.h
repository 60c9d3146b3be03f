#pragma once

#include <chrono>
#include <memory>

namespace tavrel {

class CompanionModel;
class GlobalShortcutCoordinator;
class LumoModel;
class MainWindow;

// The application: makes the three controllers once, in the order HDC mode, companion mode,
// hot keys, keeps them for the life of the process, and owns the one main window over them.
// Made after the QApplication, used on the GUI thread.
class TavrelApp {
public:
    // Names the application for its settings and its windows, and gives its scroll areas an
    // accessible interface that is safe while they change; before the first TavrelApp.
    static void configureApplication();

    TavrelApp();
    ~TavrelApp();
    TavrelApp(const TavrelApp&) = delete;
    TavrelApp& operator=(const TavrelApp&) = delete;

    // The end of launching: every window of the application is shown and brought to the front,
    // even while another program is active. The application quits when its last window closes.
    void applicationDidFinishLaunching();
    // Shows every window of the application and brings it to the front, as at launch: what a
    // second start of the program asks of the running one.
    void bringWindowsToFront();

    // After the event loop: hdc children still running are stopped, the companion link and its
    // transfers are closed, and work still in flight (an hdc run, an openssl run) gets up to
    // `limit` to end and to remove its temporary folders, with the event loop turning so that
    // its owners hear of the end.
    void applicationWillTerminate(std::chrono::milliseconds limit = std::chrono::seconds(5));

    LumoModel& model() const { return *model_; }
    CompanionModel& companion() const { return *companion_; }
    GlobalShortcutCoordinator& shortcuts() const { return *shortcuts_; }
    MainWindow& window() const { return *window_; }

private:
    std::unique_ptr<LumoModel> model_;
    std::unique_ptr<CompanionModel> companion_;
    std::unique_ptr<GlobalShortcutCoordinator> shortcuts_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace tavrel
