#pragma once
// The hub for one event: the series content of a plot cell changed. Whoever adds, removes,
// moves, retypes, reorders or transforms series of a cell tells the hub afterwards; the hub
// thaws the cell's frozen image and then calls every observer registered for that cell
// (line annotations, linked lines, analysis modules), in registration order, on the UI
// thread. It holds cells and observers weakly: neither is kept alive by it, and an observer
// that died without leaving is dropped at the next notification of its cell.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plot/plot_item.hpp"

namespace trazzo::plotting {

class PlotContentObserver {
 public:
  virtual ~PlotContentObserver() = default;
  virtual void on_plot_content_changed() = 0;
  // The class name that the event log shows.
  virtual std::string observer_name() const;
};

class PlotEventManager {
 public:
  // `invalidate` drops the cell's frozen image (and restarts its settle delay).
  explicit PlotEventManager(std::function<void(plot::Plot&)> invalidate);

  void register_observer(const std::shared_ptr<plot::Plot>& plot, const std::shared_ptr<PlotContentObserver>& observer);
  // Removes every registration of `observer` for `plot`, and the dead ones with them.
  void unregister_observer(const plot::Plot& plot, const PlotContentObserver& observer);
  // From any thread: runs on the UI thread (at once when called there). A failing observer is
  // logged and dropped; the others are still called.
  void notify_content_changed(const std::shared_ptr<plot::Plot>& plot);

  // Registrations of `plot`, dead ones included.
  std::size_t observer_count(const plot::Plot& plot) const;

 private:
  struct Entry {
    std::weak_ptr<plot::Plot> plot;
    std::vector<std::weak_ptr<PlotContentObserver>> observers;
  };
  void notify_now(const std::shared_ptr<plot::Plot>& plot);
  void forget_destroyed();

  std::function<void(plot::Plot&)> invalidate_;
  std::map<std::uint64_t, Entry> observers_;  // by the cell's item id
};

// The one hub of the process; it thaws cells through the raster at rest.
PlotEventManager& plot_event_manager();

}  // namespace trazzo::plotting
