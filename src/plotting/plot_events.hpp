#pragma once
// "The series content of a plot cell changed": whoever adds, removes, moves, retypes, reorders
// or transforms series of a cell calls notify_content_changed(cell) afterwards, which publishes
// PlotContentChanged on the program's event bus (core::app().events()). Features that react to
// any cell subscribe to the event; objects that care about one cell (line annotations, linked
// lines, analysis modules) register with the PlotEventManager, the bus's first subscriber,
// which thaws the cell's frozen image and then calls the cell's observers in registration
// order. The manager holds cells and observers weakly: neither is kept alive by it, and an
// observer that died without leaving is dropped at the next notification of its cell.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/event_bus.hpp"
#include "core/hooks.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// Published on the UI thread after the series content of `cell` changed.
struct PlotContentChanged {
  plot::Plot& cell;
};

// From any thread: publishes PlotContentChanged on the UI thread (at once when called there).
void notify_content_changed(plot::Plot& cell);

class PlotContentObserver {
 public:
  virtual ~PlotContentObserver() = default;
  virtual void on_plot_content_changed() = 0;
  // The class name that the event log shows.
  virtual std::string observer_name() const;
};

class PlotEventManager {
 public:
  // Hears PlotContentChanged on `events`; `invalidate` drops the cell's frozen image (and
  // restarts its settle delay).
  PlotEventManager(core::EventBus& events, std::function<void(plot::Plot&)> invalidate);

  void register_observer(const std::shared_ptr<plot::Plot>& plot,
                         const std::shared_ptr<PlotContentObserver>& observer);
  // Removes every registration of `observer` for `plot`, and the dead ones with them.
  void unregister_observer(const plot::Plot& plot, const PlotContentObserver& observer);
  // Registrations of `plot`, dead ones included.
  std::size_t observer_count(const plot::Plot& plot) const;

 private:
  struct Entry {
    std::weak_ptr<plot::Plot> plot;
    std::vector<std::weak_ptr<PlotContentObserver>> observers;
  };
  // A failing observer is logged and dropped; the others are still called.
  void content_changed(plot::Plot& plot);
  void forget_destroyed();

  std::function<void(plot::Plot&)> invalidate_;
  std::map<std::uint64_t, Entry> observers_;  // by the cell's item id
  core::Subscription subscription_;
};

// What the program's manager does first with a changed cell: the plot tab fills it when the
// first tab is made, before any cell can change.
struct PlotEventServices {
  // Drops the cell's frozen image (the raster at rest) and restarts its settle delay.
  std::function<void(plot::Plot&)> thaw;
};
// Every hook above, for the wiring test; a hook added to PlotEventServices goes here too.
constexpr auto hooks_of(std::type_identity<PlotEventServices>) {
  return std::tuple{core::hook("thaw", &PlotEventServices::thaw)};
}

// The program's manager, on the program's bus; it thaws cells through PlotEventServices::thaw.
PlotEventManager& plot_event_manager();

}  // namespace trazzo::plotting
