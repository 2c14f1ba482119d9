#pragma once
// Every scatter series with pyramid data is drawn a second time as one texture of all its
// full-resolution points, beneath its own (downsampled) markers: whatever the number of
// points, the cell draws one quad for it. Snapshots are taken on the UI thread, images are
// rendered on the downsampling thread, and the overlays are placed on the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "data/downsample/xy_data.hpp"
#include "plot/draw_in_plot.hpp"
#include "plotting/downsampling/scatter_raster.hpp"
#include "plotting/downsampling/scheduler.hpp"

namespace trazzo::plotting {
class PlotCell;
}

namespace trazzo::plotting::downsampling {

// The overlay of one scatter: a drawing in plot space with one image over a data rectangle.
class ScatterOverlay : public plot::DrawInPlot {
 public:
  explicit ScatterOverlay(std::uint64_t scatter_id);
  std::uint64_t scatter_id;
  std::optional<Extent> rendered_view;  // the view the image was rendered for
  std::shared_ptr<plot::DrawImage> image;
};

// What rendering the overlays of one cell needs, read on the UI thread.
struct ScatterCell {
  std::uint64_t plot_id = 0;
  double width_px = 0.0;
  double height_px = 0.0;
  std::optional<Extent> view_y1;  // absent on an axis that is not linear or time, or unusable
  std::optional<Extent> view_y2;
  struct Scatter {
    std::uint64_t id = 0;
    data::downsample::XYPtr points;  // full resolution, after the transform
    bool on_y2 = false;
    Rgba colour;
    int radius = 1;
  };
  std::vector<Scatter> scatters;  // those with data
};

struct RenderedOverlay {
  std::uint64_t scatter_id = 0;
  RgbaImage image;
  Extent quad;
  Extent view;
  bool on_y2 = false;
};

// UI thread. Absent when the cell has no scatter items.
std::optional<ScatterCell> snapshot_scatters(const PlotCell& cell);

// Any thread: the images of the cell's scatters; a scatter whose axis is unusable is left out
// (its overlay stays as it is).
std::vector<RenderedOverlay> render_overlays(const ScatterCell& cell);

// UI thread: deletes the overlays of scatters that are gone or have no data (`with_data`),
// shows the new images, each overlay directly before its scatter.
void apply_overlays(PlotCell& cell, const std::set<std::uint64_t>& with_data,
                    std::vector<RenderedOverlay> rendered);

// UI thread: an overlay shows while its scatter is shown and enabled and the view has not
// zoomed in on its image by more than MAX_STALE_MAGNIFICATION.
void sync_overlays(PlotCell& cell);

// Spaces the rebuilds of the whole program (one at a time; interactive ones throttled).
class ScatterRefresher {
 public:
  static ScatterRefresher& instance();
  // Renders every cell (waiting for a rebuild in flight); interactive rebuilds that come too
  // soon after the last one do nothing. `apply` receives each cell's result.
  void refresh(const std::vector<ScatterCell>& cells, bool final,
               const std::function<void(const ScatterCell&, std::vector<RenderedOverlay>)>& apply);

 private:
  std::mutex mutex_;
  std::mutex throttle_mutex_;
  RefreshThrottle throttle_;
  const Clock& clock_ = core::ui_clock();
};

}  // namespace trazzo::plotting::downsampling
