// The per-cell observers of content changes: the manager hears the event on its bus, thaws the
// cell, then calls the cell's observers in order; failing and dead observers are dropped.

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_context.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/plot_events.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting {
namespace {

struct Recorder final : PlotContentObserver {
  Recorder(std::vector<int>& calls, int id, bool fails = false)
      : calls(calls), id(id), fails(fails) {}
  void on_plot_content_changed() override {
    calls.push_back(id);
    if (fails) throw std::runtime_error("broken observer");
  }
  std::vector<int>& calls;
  int id;
  bool fails;
};

class PlotEventsTest : public ::testing::Test {
 protected:
  void notify() { bus.publish(PlotContentChanged{*plot}); }

  core::EventBus bus;
  PlotEventManager manager{bus, [this](plot::Plot& p) { invalidated.push_back(p.uid()); }};
  std::shared_ptr<plot::Plot> plot = std::make_shared<plot::Plot>("p");
  std::vector<std::uint64_t> invalidated;
  std::vector<int> calls;
};

TEST_F(PlotEventsTest, ThawsThenCallsObserversInRegistrationOrder) {
  auto a = std::make_shared<Recorder>(calls, 1);
  auto b = std::make_shared<Recorder>(calls, 2);
  manager.register_observer(plot, a);
  manager.register_observer(plot, b);
  notify();
  EXPECT_EQ(invalidated, (std::vector<std::uint64_t>{plot->uid()}));
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

// At debug level: a live stream's cells are told of new content once a second each.
TEST_F(PlotEventsTest, UnregisteredPlotIsStillThawed) {
  test::LogCapture logs("DEBUG");
  notify();
  EXPECT_EQ(invalidated.size(), 1u);
  EXPECT_EQ(manager.observer_count(*plot), 0u);
  EXPECT_EQ(logs.lines().back(),
            "debug [PLOT EVENTS] No observers registered for plot " + std::to_string(plot->uid()));
}

TEST_F(PlotEventsTest, TwiceRegisteredObserverIsCalledTwiceAndLeavesAtOnce) {
  auto a = std::make_shared<Recorder>(calls, 1);
  manager.register_observer(plot, a);
  manager.register_observer(plot, a);
  notify();
  EXPECT_EQ(calls, (std::vector<int>{1, 1}));
  manager.unregister_observer(*plot, *a);
  EXPECT_EQ(manager.observer_count(*plot), 0u);
}

TEST_F(PlotEventsTest, FailingAndDeadObserversAreDropped) {
  test::LogCapture logs("DEBUG");
  auto a = std::make_shared<Recorder>(calls, 1);
  auto b = std::make_shared<Recorder>(calls, 2, true);
  auto c = std::make_shared<Recorder>(calls, 3);
  auto d = std::make_shared<Recorder>(calls, 4);
  for (const auto& o : {a, b, c, d}) manager.register_observer(plot, o);
  d.reset();
  notify();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(manager.observer_count(*plot), 2u);
  const auto lines = logs.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "error [PLOT EVENTS] Error in plot observer callback: broken observer"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "warning [PLOT EVENTS] Dead weak reference found, skipping"),
            lines.end());
  EXPECT_EQ(lines.back(), "info [PLOT EVENTS] Successfully notified 2 observers for plot " +
                              std::to_string(plot->uid()));
  calls.clear();
  notify();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST_F(PlotEventsTest, RegistrationLogNamesTheObserverClass) {
  test::LogCapture logs("DEBUG");
  manager.register_observer(plot, std::make_shared<Recorder>(calls, 1));
  EXPECT_EQ(logs.lines().back(), "info [PLOT EVENTS] Registered Recorder for plot " +
                                     std::to_string(plot->uid()) + ", total observers: 1");
}

TEST_F(PlotEventsTest, DestroyedPlotTakesItsRegistrationsWithIt) {
  auto a = std::make_shared<Recorder>(calls, 1);
  manager.register_observer(plot, a);
  const std::uint64_t id = plot->uid();
  plot.reset();
  auto other = std::make_shared<plot::Plot>("q");
  manager.register_observer(other, a);
  EXPECT_EQ(manager.observer_count(*other), 1u);
  EXPECT_NE(other->uid(), id);
}

// A change told from a worker reaches the program's bus on the UI thread, and not at all once
// the cell is gone.
TEST(PlotContentEvents, ChangeToldFromAWorkerIsPublishedOnTheUiThread) {
  std::vector<std::pair<std::uint64_t, bool>> heard;  // cell, heard on the UI thread
  const auto subscription =
      core::app().events().subscribe<PlotContentChanged>([&](const PlotContentChanged& e) {
        heard.emplace_back(e.cell.uid(), gui::ui::is_ui_thread());
      });
  auto kept = std::make_shared<plot::Plot>("kept");
  auto closed = std::make_shared<plot::Plot>("closed");
  std::thread([&] {
    notify_content_changed(*kept);
    notify_content_changed(*closed);
  }).join();
  EXPECT_TRUE(heard.empty()) << "nothing runs before the UI thread drains its queue";
  closed.reset();
  gui::ui::installed()->run_pending();
  EXPECT_EQ(heard, (std::vector<std::pair<std::uint64_t, bool>>{{kept->uid(), true}}));
  notify_content_changed(*kept);  // on the UI thread: at once
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace trazzo::plotting
