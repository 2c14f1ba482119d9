#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/downsample/level_selection.hpp"
#include "data/downsample/pyramid.hpp"
#include "data/downsample/xy_data.hpp"
#include "plot/items.hpp"
#include "plotting/downsampling/scheduler.hpp"

namespace trazzo::plotting::downsampling {

using data::downsample::LevelCache;
using data::downsample::Pyramid;
using data::downsample::SnapshotSlot;
using data::downsample::XYPtr;

// Plot-widget constants of a pass. A crowded cell draws at most COARSE_TOTAL_POINTS points
// of its lines live while it moves (never fewer than 100 per line): a software renderer
// draws some 5 microseconds per segment, so that a pan of hundreds of lines still moves.
inline constexpr std::size_t COARSE_TOTAL_POINTS = 40000;
// Series that one pass works on at once: the final pass of a crowded cell is on the way from a
// drop of hundreds of series to its first settled picture.
inline constexpr std::size_t DOWNSAMPLE_WORKERS = 8;
// Tasks from which a pass runs them on a pool.
inline constexpr std::size_t pool_from_tasks = 8;
// Pixels' worth of data added on each side of the view a pass serves.
inline constexpr double view_padding_pixels = 50.0;

enum class SeriesKind { Line, Stairs, Scatter };
inline bool is_line_kind(SeriesKind kind) { return kind != SeriesKind::Scatter; }

// Extra levels below a pyramid's coarsest level, built once per coarsest level and shared by
// every series drawing that pyramid (the series of one column share theirs).
class CoarseLevelCache {
 public:
  // The extra levels of `coarsest`; rebuilt when `coarsest` is not the level they were
  // built from (a new pyramid) and no other series holds them.
  std::vector<XYPtr> levels_for(const XYPtr& coarsest);

 private:
  std::mutex mutex_;
  XYPtr built_from_;
  std::shared_ptr<const std::vector<XYPtr>> levels_;
};

// A plotted series as downsampling passes see it: the downsampling side of its record
// (SeriesDrawData::downsample), shared by the series item and the passes.
struct PassSeries {
  std::uint64_t id = 0;
  SeriesKind kind = SeriesKind::Line;
  std::string label;
  bool has_source = true;         // a source table exists; without one nothing is downsampled
  SnapshotSlot<Pyramid> pyramid;  // the series as drawn, after its transform
  SnapshotSlot<data::downsample::XYData> normal_series;  // full-resolution data, NaN kept
  LevelCache level_cache;
  CoarseLevelCache coarse_levels;
};

// How a confidence band is drawn from its base series. Each level of the band is the base
// series' level shifted down (lower bound) and up (upper bound) by the half-width, on the
// base's very X: the band keeps no copy of the data and its levels always match the line
// it surrounds. A masked band keeps only the points whose X lies in [first, second] of the
// window (nothing when first > second); a half-width that is no number draws nothing.
// Where the base's line breaks (the gaps of a live stream, Pyramid::gaps) the band breaks
// too: it gets a point with NaN bounds at the gap, and the two sides are filled apart.
struct BandShape {
  std::shared_ptr<const Pyramid> base;
  double half_width = 0.0;
  std::optional<std::pair<double, double>> window;
};

// A band's drawn data: X, the lower bound as y and the upper bound as y2, replaced whole so
// that X and both bounds always belong together.
using BandData = std::shared_ptr<const plot::SeriesData>;

// The band drawn from one whole level of its base series.
BandData band_points(const data::downsample::XYData& level, const BandShape& shape);
// The band drawn from what its series draws now (X ascending; nothing otherwise).
BandData band_points(const plot::SeriesData& drawn, const BandShape& shape);
// The band drawn from `level` of its base for a view, as a line draws that level: the level
// in the view widened by the view buffer, the coarsest level elsewhere. Costs a bisection
// and the points drawn, whatever the base's length.
BandData band_at_level(const Pyramid& base, std::size_t level, double x_min, double x_max,
                       const BandShape& shape);

struct BandRecord {
  std::string label;
  bool is_confidence_band = false;
  SnapshotSlot<BandShape> shape;
};

// Settings and state that a pass shares with its per-series work.
struct PassSettings {
  double buffer = data::downsample::default_view_buffer;
  double ds_mult = 1.0;  // clamped with clamp_multiplier
  long long interaction_points = 400;
  bool final = false;          // the settled pass after the view came to rest
  bool keep_coarse = false;    // a final pass for the view coarse lines were drawn for
  bool raster_at_rest = true;  // the raster at rest is enabled
  // The X view the pass serves, before widening: its pixel columns are the buckets of the
  // dense drawing. Absent: the served range is taken for the view.
  std::optional<std::pair<double, double>> view;
};

double clamp_multiplier(double multiplier);

// The X range a pass serves: the view widened by 50 pixels' worth of data on each side (a
// missing or non-finite scale widens nothing). Absent when the range is not usable.
std::optional<std::pair<double, double>> served_range(const AxisView& x);

// Points per series across a plot cell `plot_width_pixels` wide.
std::size_t settled_target(const PassSettings& settings, double plot_width_pixels);
std::size_t target_points(const PassSettings& settings, double plot_width_pixels);

// Points per line of a crowded plot cell (`too_many` is the raster at rest's crowding rule
// at the settled target); 0 when the cell is not crowded or coarse drawing is off.
std::size_t coarse_points(
    const PassSettings& settings, std::size_t n_lines, double plot_width_pixels,
    const std::function<bool(std::size_t n_lines, std::size_t target)>& too_many);

struct SeriesWrite {
  std::uint64_t series_id = 0;
  XYPtr data;
};

// What the tasks of one pass collect; tasks on several threads may add at once.
class PassOutput {
 public:
  void write(std::uint64_t series_id, XYPtr data);
  void detail(std::uint64_t series_id, XYPtr data);
  std::vector<SeriesWrite> take_writes();
  std::vector<SeriesWrite> take_details();

 private:
  std::mutex mutex_;
  std::vector<SeriesWrite> writes_;
  std::vector<SeriesWrite> details_;
};

// What a series draws at `level` for the served range: the level cut to the view with the
// coarsest level elsewhere, or the coarsest level whole.
XYPtr at_level(const Pyramid& pyramid, std::size_t level, double x_min, double x_max);

// The pixel columns of the view across `plot_width_pixels`, each `pixels_per_column` wide.
data::downsample::Columns view_columns(const PassSettings& settings, double x_min, double x_max,
                                       double plot_width_pixels, double pixels_per_column = 1.0);

// What a series draws where its view holds more points than its target: the first, lowest,
// highest and last point of every column of full-resolution data in the served range
// widened by the view buffer, the coarsest level elsewhere. The line drawn through them
// has the envelope of the data in every column.
XYPtr dense_cut(const Pyramid& pyramid, double x_min, double x_max,
                data::downsample::Columns columns);

// About `points` points over the served range from the pyramid extended by coarser levels.
XYPtr coarse_xy(PassSeries& record, const Pyramid& pyramid, double x_min, double x_max,
                std::size_t points, double buffer);

// The decision for one series in one pass: its write and, on a final pass, its detail. Where
// the view holds no more points than the target the chosen level is cut to the view (in
// practice the full-resolution data); where it holds more, the dense cut per pixel column.
// Failures are logged ("ERROR downsampling <label>: ...") and leave the series as it was.
void process_line(const PassSettings& settings, PassSeries& record, double x_min, double x_max,
                  double plot_width_pixels, std::size_t coarse, const CancelToken& cancel,
                  PassOutput& output);

// A confidence band's data for the served range, or absent when it keeps what it has.
// Failures are logged ("ERROR processing confidence band <label> in <ms>ms: ...").
std::optional<BandData> process_band(const PassSettings& settings, const BandRecord& band,
                                     double x_min, double x_max, double plot_width_pixels,
                                     const CancelToken& cancel);

// A tab's record of the pass whose writes were applied last. Passes may finish out of order;
// a batch is dropped whole when a pass with a higher number has already applied its own.
class AppliedPasses {
 public:
  using SetSeriesData = std::function<void(std::uint64_t series_id, const XYPtr& data)>;

  // Applies `writes` in order through `set_series_data` under the tab's lock and empties
  // them; true when the batch was not dropped. A failing write is logged ("Downsample write
  // failed: ...") and ends the batch.
  bool apply(std::uint64_t seq, std::pair<double, double> view_x, std::vector<SeriesWrite>& writes,
             const SetSeriesData& set_series_data);

  std::uint64_t written() const;
  std::optional<std::pair<double, double>> coarse_view() const;
  void reset_coarse_view();

 private:
  mutable std::mutex mutex_;
  std::uint64_t written_ = 0;
  std::optional<std::pair<double, double>> coarse_view_;
};

}  // namespace trazzo::plotting::downsampling
