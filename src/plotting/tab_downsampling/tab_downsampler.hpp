#pragma once
// The downsampling of one plot tab: its place in the shared downsample pool, fed with the
// view changes of the tab's cells. Passes read a snapshot of the shown cells taken on the UI
// thread with each request and hand their results back to the UI thread: the series data
// through the raster at rest (so parked series stay parked), and a final pass's detail for
// the frozen images. Destroying it cancels the pass in flight and waits for it to return.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "plot/plot_state.hpp"
#include "plotting/downsampling/pass_runner.hpp"
#include "plotting/downsampling/scheduler.hpp"
#include "plotting/tab_downsampling/scatter_overlays.hpp"

namespace trazzo::plotting {
class CellGrid;
class PlotCell;
}  // namespace trazzo::plotting

namespace trazzo::plotting::downsampling {

class TabDownsampler {
 public:
  explicit TabDownsampler(CellGrid& tab);
  ~TabDownsampler();
  TabDownsampler(const TabDownsampler&) = delete;
  TabDownsampler& operator=(const TabDownsampler&) = delete;

  // UI thread: the view of `cell` changed (pan, zoom, resize, or following a live stream).
  void request(const PlotCell& cell, const plot::AxisView& x, const plot::AxisView& y,
               bool follows_live);
  // UI thread: forgets every level cache and asks for a pass over the first cell's X range.
  void force();
  // The same pass as the final one, at once, for the view the next frame lays out (limits set
  // since the last frame, their tick labels narrowing the plot areas): for series added to a
  // view that stays. The request that frame makes for that view is served by it.
  void force_final();
  // UI thread: the series' data changed under the view (a live refresh). Forgets every level
  // cache and asks for a full-detail pass over the first cell's view at once, with no coarse
  // pass before it.
  void settle();
  // Stops the pass in flight and forgets what waits (the tab closes).
  void cancel();
  // No pass waits or runs; the last one has posted its results to the UI thread.
  bool at_rest() const { return scheduler_.at_rest(); }
  // UI thread: the detail of the newest pass asked for has reached the raster at rest (or the
  // tab's passes were cancelled). Until then what the series draw is about to be replaced:
  // coarse lines a final pass follows, or a final pass for a view that changed since.
  bool detail_settled() const { return answered_ >= asked_; }

 private:
  // How a line or stairs series is drawn on the GPU: a write makes the GPU copy of its values
  // on the pass's thread, so that the UI thread does not make many at once when a pass lands.
  struct GpuLineShape {
    plot::StairsMode stairs = plot::StairsMode::None;
    plot::AxisScale x_scale = plot::AxisScale::Linear;
    plot::AxisScale y_scale = plot::AxisScale::Linear;
  };
  struct Snapshot {
    std::vector<PassCell> cells;
    std::map<std::uint64_t, std::uint64_t> plot_of;      // series id -> cell id
    std::map<std::uint64_t, GpuLineShape> gpu_shape_of;  // by series id
    // By series id: a pass's results find their series without a walk of the tab.
    std::map<std::uint64_t, std::weak_ptr<plot::PlotSeries>> series_of;
    std::vector<ScatterCell> scatter_cells;
  };
  // The shown cells as the last frame drew them, or as the next frame will (`next_frame`).
  void take_snapshot(bool next_frame = false);
  // The view a forced pass serves, its snapshot taken; absent while the tab has no cells.
  std::optional<ViewRequest> forced_view(bool next_frame = false);
  void forget_level_caches();
  PassHooks hooks();

  CellGrid& tab_;  // owns this
  // Results posted to the UI thread find the tab through this; gone once this is destroyed.
  std::shared_ptr<CellGrid*> alive_;
  const Clock& clock_ = core::ui_clock();
  std::mutex mutex_;
  std::shared_ptr<const Snapshot> snapshot_;
  // UI thread: the numbers of the newest request handed to the scheduler and of the newest one
  // a final pass's offered detail served.
  std::uint64_t asked_ = 0;
  std::uint64_t answered_ = 0;
  // The X view of the last force_final and the widths it laid its cells out ahead of their
  // frame with, by cell id, until a request for another view comes.
  struct FinalAhead {
    std::pair<double, double> x_view;
    std::map<std::uint64_t, double> widths;
  };
  std::optional<FinalAhead> final_ahead_;
  DownsamplePass pass_;
  DownsampleScheduler scheduler_;
  DownsampleWorker worker_;  // last: its passes use all of the above
};

}  // namespace trazzo::plotting::downsampling
