// Switching between the three pages, and redrawing after a burst of status changes, measured
// on real widgets at the window's size. The limit is one frame at 60 Hz (16 ms) per switch;
// a burst of 1000 status changes must leave only a bounded number of events behind it.
#include "app/CompanionView.h"
#include "app/ContentView.h"
#include "app/ShortcutsGuideView.h"
#include "companion/CompanionModel.h"
#include "desktop/GlobalShortcutCoordinator.h"
#include "hdc/LumoModel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QStackedWidget>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tavrel;

constexpr double frameLimitMs = 16.0;
// Any figure over its limit makes the program fail, for scripts/bench.
bool withinLimits = true;

// Sees the first paint event of a page or of a widget on it (a page that its children cover
// gets none of its own); the event loop paints all of the page and flushes the window in that
// same pass, before processEvents returns.
struct PaintWatch : QObject {
    QWidget* page;
    bool painted = false;
    explicit PaintWatch(QWidget* watched) : page(watched) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && target->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(target);
            if (widget == page || page->isAncestorOf(widget)) painted = true;
        }
        return false;
    }
};

// The pages as the shell holds them: one stack, one page on screen at a time.
struct Pages {
    // The HDC page starts a target listing each time it is shown; "true" answers it at once
    // with no targets, so the switch measures the page and not a tool.
    LumoModel hdc{std::make_shared<HDCService>(QStringLiteral("true"))};
    CompanionModel companion;
    GlobalShortcutCoordinator shortcuts;
    QStackedWidget stack;

    Pages() {
        stack.addWidget(new ContentView(&hdc));
        stack.addWidget(new CompanionView(&companion));
        stack.addWidget(new ShortcutsGuideView(false, false, &shortcuts));
        stack.resize(860, 660);
        stack.show();
        QApplication::processEvents();
    }

    // Shows the page as the sidebar does and lets the event loop run until it has laid the page
    // out, painted it once and flushed it to the screen: one switch as the user sees it. A forced
    // repaint here would paint the page a second time when the loop handles the update that
    // showing it has posted.
    void show(int index) {
        if (index == stack.currentIndex()) return;
        stack.setCurrentIndex(index);
        PaintWatch watch(stack.currentWidget());
        QDeadlineTimer deadline(5000);
        while (!watch.painted && !deadline.hasExpired()) QApplication::processEvents();
        if (!watch.painted) qFatal("page %d was not painted within 5 s", index);
    }
};

std::unique_ptr<Pages> instance;

// Made on first use and shown once each, so the measured switches are the user's later ones,
// not the first polish of a page.
Pages& pages() {
    if (!instance) {
        instance = std::make_unique<Pages>();
        for (int i = 0; i < instance->stack.count(); ++i) instance->show(i);
    }
    return *instance;
}

void BM_PageSwitch(benchmark::State& state) {
    Pages& p = pages();
    int index = 0;
    std::vector<double> times;
    for (auto _ : state) {
        index = (index + 1) % p.stack.count();
        QElapsedTimer clock;
        clock.start();
        p.show(index);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["worst_ms"] = times.back();
    state.counters["limit_ms"] = frameLimitMs;
    // The median, not the worst: on a shared machine one switch now and then waits for a core.
    if (median > frameLimitMs) withinLimits = false;
    state.SetLabel(median > frameLimitMs ? "OVER the one-frame limit" : "within the one-frame limit");
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond)->Iterations(300);

// Counts the events the GUI thread still has to handle after a burst.
class EventCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

void BM_StatusBurst(benchmark::State& state) {
    Pages& p = pages();
    p.show(1);
    // The HDC page's target listing, started when that page was last shown, ends in its own
    // time; neither it nor what the switch left queued is the burst's.
    QDeadlineTimer deadline(5000);
    while (p.hdc.busy() && !deadline.hasExpired()) QApplication::processEvents();
    QApplication::processEvents();
    int leftBehind = 0;
    for (auto _ : state) {
        // The controller's status changes through its own operations; an address edit
        // publishes the same way and is the one field a page may write.
        for (int i = 0; i < 1000; ++i) p.companion.setAddress(QStringLiteral("192.168.0.%1").arg(i % 250));
        EventCounter counter;
        qApp->installEventFilter(&counter);
        QApplication::processEvents();
        qApp->removeEventFilter(&counter);
        leftBehind = std::max(leftBehind, counter.count);
    }
    state.counters["events_after_1000_changes"] = leftBehind;
    if (leftBehind > 100) withinLimits = false;
    state.SetLabel(leftBehind > 100 ? "OVER: changes pile up events" : "bounded");
}
BENCHMARK(BM_StatusBurst)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TavrelBench"));
    QApplication::setApplicationName(QStringLiteral("TavrelBench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    instance.reset();
    return withinLimits ? 0 : 1;
}
