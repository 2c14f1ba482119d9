#pragma once
// Raster at rest: once a plot tab's view has been still for a settle delay, each plot cell of
// its grid draws its line and stairs series once, offscreen, into one texture drawn as the
// cell's first item, and the series are parked (their data set aside, a stub that draws
// nothing but spans the data in their place). Anything that would change the cell's pixels
// thaws it: the series come back, the texture hides, and the settle delay starts again.
//
// Everything here runs on the UI thread: the per-frame check drives freezing and thawing and
// asks for a bake's batches (drawn on the "line-bake" thread's own OpenGL context while frames
// go on, or where it has none, one batch per frame on the UI thread), the straight-alpha
// conversion of a finished bake runs on the "line-raster" worker and comes back to the UI
// thread to be shown. State is keyed by
// item ids and holds items weakly, so a closed tab leaves nothing alive behind it.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <imgui.h>

#include "gui/texture.hpp"
#include "plot/plot_item.hpp"
#include "plotting/raster/gpu_bake.hpp"

namespace trazzo::plotting {
class CellGrid;
class PlotCell;
}  // namespace trazzo::plotting

namespace trazzo::plotting::raster {

inline constexpr double SETTLE_DELAY = 0.4;
inline constexpr double HOLD_MAX = 2.0;
inline constexpr double PREVIEW_ABOVE_POINTS = 150000;
inline constexpr std::size_t EVENT_LOG_SIZE = 64;
// How long a bake whose renderer still draws its last batch waits before it looks again.
inline constexpr double DRAWING_POLL = 0.002;
// While frames come (input, frames asked for by others than the raster), a bake draws one
// batch per frame: a frame drawn less than FRAMES_COMING seconds ago and none since the last
// batch hold the next one back.
inline constexpr double FRAMES_COMING = 0.1;
// How often a plot that shows its coming bake (series_added) shows its progress, in seconds: at
// most every PROGRESS_PERIOD, and after batches that took PROGRESS_SHARE times as long as the
// last such frame, so that however long a frame of the plot takes, the bake goes on.
inline constexpr double PROGRESS_PERIOD = 0.1;
inline constexpr double PROGRESS_SHARE = 2.0;
// A plot whose new series hold more points than this (their full data) shows its coming bake
// instead of drawing them live: on a software renderer a frame of them costs more than the
// bake (drop_frames_bench). Fewer draw live at once, before the view has settled.
inline constexpr std::size_t WAIT_ABOVE_POINTS = 5000;
// A software renderer bins a batch's lines in many small blocks of the UI thread's heap; after
// a large batch they lie there freed but kept by the heap, tens of megabytes. A bake that drew
// at least this many points hands them back to the system once its image shows.
inline constexpr std::size_t RELEASE_AFTER_POINTS = 150000;

using SeriesDataPtr = std::shared_ptr<const plot::SeriesData>;
using Limits = std::array<double, 6>;  // X1 min, max, Y1 min, max, Y2 min, max

// A plot's inner area in framebuffer pixels, rounded.
struct PlotArea {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PlotArea&) const = default;
};

// What a frozen image was made for: the axis limits, the plot area and the shown state of
// each line series. Point data is not part of it.
struct Signature {
  Limits limits{};
  PlotArea area;
  // Per axis X1, Y1, Y2: grid lines off, grid in front; the image holds the grid under its lines.
  std::array<bool, 6> grid{};
  struct Series {
    std::uint64_t id = 0;
    bool show = true;
    bool enabled = true;
    bool operator==(const Series&) const = default;
  };
  // Shared by the signatures taken while the plot's series stay as they are, so that comparing
  // two of them costs nothing then; none is the empty list.
  std::shared_ptr<const std::vector<Series>> series;
  bool operator==(const Signature& other) const;
};

// Names the signature parts that differ: "axis limits", "plot area", "series list" joined
// by " + "; "nothing" when none does.
std::string why_changed(const Signature& before, const Signature& after);

// Whether `after` is the view of `before` moved by less than its own size, with nothing else
// changed: the same plot area, grid and series, every axis keeping its span, and a second Y
// axis (`y2_shown`) moved by the same share of its span as the first.
bool only_panned(const Signature& before, const Signature& after, bool y2_shown);

// The parts of `area` outside `covered`: up to four rectangles, none empty.
std::vector<plot::Rect> outside(const plot::Rect& area, const plot::Rect& covered);

// Whether `n_lines` lines of about `target_points` each are more than a live plot should draw.
bool too_many_points(std::size_t n_lines, std::size_t target_points);

// The points of (x, y) within [x_min, x_max] plus one on either side, as an index range
// [first, last); the whole range when the cut would leave fewer than 2 points.
std::pair<std::size_t, std::size_t> in_view(std::span<const double> x, double x_min, double x_max);

// The downsampler's settled data of one plot for the X range it was offered for.
struct Detail {
  std::weak_ptr<PlotCell> plot;
  std::pair<double, double> x_view;
  std::map<std::uint64_t, SeriesDataPtr> lines;  // by series item id
  bool shown = false;                            // the series already draw it
};

// The texture of a frozen plot: drawn first in the cell, pixel for pixel over the area the
// bake covered, and moved with the data while the view only pans. While the plot slides (its
// lines live again, the image still shown), the lines draw only where the moved image leaves
// the plot area uncovered.
class RasterTexture : public plot::PlotElement {
 public:
  RasterTexture() : plot::PlotElement("##line_raster_texture") {}
  std::shared_ptr<gui::Texture> texture = gui::Texture::create({}, gui::Texture::Filter::nearest);
  BakeArgs baked;  // the view the image was drawn for
  bool sliding = false;

  // How far (display pixels) the view of the image has moved in the view of `layout`; absent
  // when the view changed otherwise (zoom, resize).
  std::optional<plot::Point> shift_in(const plot::PlotLayout& layout) const;
  // The parts of the plot area of `layout` that the image, moved by `shift`, leaves uncovered.
  std::vector<plot::Rect> uncovered(const plot::PlotLayout& layout, plot::Point shift) const;

 protected:
  void draw_in_plot(plot::PlotFrameContext& frame) override;
};

// The drawing a bake has made so far: the bake's image, top row first (none before the bake
// has its backdrop), and where it lies, in display units.
struct BakeProgress {
  ImTextureID image{};
  plot::Point origin;
  plot::Point size;
};

// Drawn before the items of a plot that waits for its bake (LineRaster::series_added): its
// lines draw nothing, and the bake's drawing so far shows in the plot area.
void draw_progress(plot::PlotFrameContext& frame, const BakeProgress& progress);

class LineRaster {
 public:
  // How the raster sees a plot on screen; tests substitute their own.
  struct Probe {
    std::function<bool(const plot::Plot&)> visible;  // drawn in the last frame
    // The plot's area and axis mappings of the last frame; absent before its first frame.
    std::function<std::optional<BakeArgs>(const plot::Plot&)> geometry;
    // The same for the next frame, which lays out limits set since (Plot::next_layout); unset:
    // the last frame's.
    std::function<std::optional<BakeArgs>(plot::Plot&)> next_geometry;
    std::function<bool()> mouse_down;                     // left, right or middle button held
    std::function<bool(const CellGrid&)> detail_settled;  // CellGrid::detail_settled
  };
  struct Services {
    const Clock* clock = nullptr;
    Probe probe;
    OpenCanvas open_canvas;
    // Readies the renderer for a window's first canvas, so that its first bake does not pay
    // for that in the middle of a drop; called at the window's first frame that shows a plot
    // tab (default: from the UI queue, after that frame).
    std::function<void()> prepare_canvas;
    std::function<bool()> enabled;  // the preference raster_at_rest
    // Runs the straight-alpha conversion of a finished bake (default: the "line-raster"
    // worker) and brings its result back to the UI thread (default: the UI queue).
    std::function<void(std::function<void()>)> convert;
    std::function<void(std::function<void()>)> to_ui;
    // Hands freed memory back to the system after a bake of RELEASE_AFTER_POINTS points or
    // more, once its image shows or it has failed (default: the process's memory cleanup, at
    // once, off the UI thread).
    std::function<void()> release_memory;
    BakeBudget bake_budget;  // how a bake's batches are sized
  };

  explicit LineRaster(Services services);
  ~LineRaster();
  // The raster of the program: the real clock, OpenGL bakes, the preferences.
  static LineRaster& instance();

  bool enabled() const { return services_.enabled(); }
  // The services' bake_budget, for the bakes that start from now on.
  void set_bake_budget(const BakeBudget& budget) { services_.bake_budget = budget; }
  const BakeBudget& bake_budget() const { return services_.bake_budget; }

  // --- scheduling and thawing ---
  // Installs the cell's axis-press and second-Y hooks, and what it shows while it waits for
  // its bake.
  void attach(PlotCell& plot);
  void schedule(const CellGrid& grid, double delay = SETTLE_DELAY);
  // A pass was asked for, or levels of the grid's series are being derived: blocks freezing
  // of the grid until its detail has settled (Probe::detail_settled) and is offered, or for
  // HOLD_MAX seconds from now (a grid whose detail does not settle).
  void hold(const CellGrid& grid);
  void cancel(const CellGrid& grid);
  // The grid receives live data: it does not freeze for the next `seconds`.
  void keep_live(const CellGrid& grid, double seconds);
  // Whether the grid `grid_id` is within such a spell now.
  bool kept_live(std::uint64_t grid_id) const;
  void invalidate(plot::Plot& plot, bool reschedule = true);
  // The user moved the view of `plot` (pan, zoom, resize): a frozen or sliding plot whose view
  // only panned slides, any other is invalidated without rescheduling.
  void view_moved(plot::Plot& plot);
  void invalidate_subplot(CellGrid& grid, bool reschedule = true);

  // --- data of series that may be parked ---
  bool is_frozen(const plot::Plot& plot) const;
  // Panned since it froze: its lines are live, its image still shows, moved with the view.
  bool is_sliding(const plot::Plot& plot) const { return sliding_.contains(plot.uid()); }
  bool is_parked(const plot::PlotSeries& series) const;
  // What the series draws when live, parked or not.
  SeriesDataPtr series_xy(const plot::PlotSeries& series) const;
  // The write path of the downsampler: a parked line keeps its stub and gets the data it
  // will show when thawed (false); others show the data at once (true). Either way the
  // plot's settled detail is forgotten.
  bool set_series_data(plot::PlotSeries& series, SeriesDataPtr data);
  // The write path of a confidence band: it is never baked, so it shows the data at once; a
  // frozen plot whose band draws something new thaws.
  void set_band_data(plot::PlotSeries& band, SeriesDataPtr data);
  // Writers that set a series' data directly call this first.
  void drop_detail(const plot::PlotSeries& series);
  // The detail of a final pass, per plot id: (series id -> data, shown). Once the grid's
  // detail has settled, ends its hold and makes its freeze due at once; before, the grid waits
  // on: what its series draw is about to be replaced, and a bake of it would be thrown away.
  void offer_detail(
      CellGrid& grid,
      const std::map<std::uint64_t, std::pair<std::map<std::uint64_t, SeriesDataPtr>, bool>>&
          details);
  std::shared_ptr<Detail> fresh_detail(const plot::Plot& plot) const;

  // --- legend ---
  // Every series added to a plot: restarts the settle delay and hooks its legend entry once.
  void hook_legend(CellGrid& grid, plot::PlotSeries& series);
  // Series came to `plot`, `points` the points of their full data (not of a preview they may
  // draw first). While the series that came since it last froze hold more than
  // WAIT_ABOVE_POINTS and its bake comes, it shows the bake as it fills instead of drawing its
  // lines live, until it freezes, a mouse button goes down or no bake comes.
  void series_added(PlotCell& plot, std::size_t points);
  // Whether `plot` shows its coming bake instead of its live lines.
  bool waits_for_bake(const PlotCell& plot) const;
  bool highlight(PlotCell& plot, plot::PlotSeries& series);
  bool unhighlight(PlotCell& plot, plot::PlotSeries& series);

  // --- the per-frame driver ---
  // After every frame: thaws frozen plots whose signature moved, advances due freezes one
  // batch per frame, writes settled details that no bake will draw.
  void check_frozen();
  // Runs check_frozen once per frame number (several grids may ask in one frame); `root` is
  // the viewport's root item, under which plots count as still in the interface.
  void on_frame(std::uint64_t frame, const gui::Item& root);
  void set_root(const gui::Item* root) { root_ = root; }

  // (freezes, unfreezes, latest non-empty unfreeze reason) of the last `window` seconds.
  std::tuple<int, int, std::string> recent_events(double window = 5.0) const;
  // Plots of the grid's current rows x columns.
  static std::vector<std::shared_ptr<PlotCell>> grid_plots(const CellGrid& grid);
  Signature signature(const plot::Plot& plot) const;
  bool bake_in_progress() const { return bake_.has_value(); }
  // Whether the grid's plots are still to be baked: a freeze of it due or held, or a bake or
  // conversion of it under way, while the raster is on and no live data keeps the grid from
  // settling. A capture of the picture at rest waits for it.
  bool settling(const CellGrid& grid) const;
  // How many times the raster has walked the children of a plot: its checks walk them again
  // only when the plot's series changed, whatever the number of checks.
  std::size_t plot_walks() const { return plot_walks_; }
  bool converting(const plot::Plot& plot) const { return converting_.contains(plot.uid()); }

 private:
  struct Parked {
    std::weak_ptr<plot::PlotSeries> series;
    std::uint64_t plot_id =
        0;  // where it was parked: a series taken off the plot since still thaws with it
    SeriesDataPtr data;
    bool lit = false;
  };
  struct Due {
    std::uint64_t id;
    std::weak_ptr<CellGrid> grid;
    double deadline;
  };
  struct Bake {
    std::weak_ptr<CellGrid> grid;
    std::uint64_t grid_id = 0;
    std::weak_ptr<PlotCell> plot;
    std::uint64_t generation = 0;
    Signature signature;
    std::unique_ptr<BakeJob> job;
    std::vector<std::pair<std::weak_ptr<plot::PlotSeries>, SeriesDataPtr>> sources;
    std::shared_ptr<Detail> detail;
    // The plot's children_revision and the parked data's epoch when it started: while both
    // stay, so does the data of its sources.
    std::uint64_t revision = 0;
    std::uint64_t data_epoch = 0;
  };
  using View = std::vector<std::pair<Limits, PlotArea>>;
  // What the checks read off a plot's children, kept while the children (their list, shown and
  // enabled states and data) stay as they were.
  struct Lines {
    std::weak_ptr<const plot::Plot> plot;
    std::uint64_t revision = 0;                           // the plot's children_revision
    std::vector<std::weak_ptr<plot::PlotSeries>> series;  // line and stairs, in child order
    std::shared_ptr<const std::vector<Signature::Series>> shown;
    std::weak_ptr<RasterTexture> texture;
  };
  const Lines& lines_of(const plot::Plot& plot) const;
  // The plot's line and stairs series in child order: what is baked and parked.
  std::vector<std::shared_ptr<plot::PlotSeries>> line_series(const plot::Plot& plot) const;

  static Limits limits(const plot::Plot& plot);
  bool attached(const gui::Item& item) const;
  bool fresh(const Detail& detail) const;
  void drop_bake(const CellGrid* grid);
  PlotArea plot_area(const plot::Plot& plot) const;
  // Whether every plot of the grid was last drawn with the axis limits it has now.
  bool drawn_as_they_are(const CellGrid& grid) const;
  View view_of(const CellGrid& grid) const;
  std::uint64_t generation(std::uint64_t grid_id) const;
  void record_event(std::string kind, std::string reason = {});

  void park_line(plot::PlotSeries& series);
  void unpark_line(plot::PlotSeries& series);
  void unpark_lines(plot::Plot& plot);
  void unpark_plot(plot::Plot& plot);
  // A frozen plot whose view only panned: its lines come back live beside its moved image
  // until it is baked again.
  void slide(plot::Plot& plot, const Signature& baked);
  // Whether a change of the plot's view leaves its bakes alone: it waits for its coming bake,
  // with no image shown, and that bake and the canvas opened for it are checked against the
  // view they draw (stale_reason, canvas_for).
  bool bake_checks_view(const plot::Plot& plot) const;
  void check_sliding();
  std::shared_ptr<RasterTexture> texture_of(const plot::Plot& plot) const;

  // A freeze of the grid is due or held, or a bake of it runs, or one of `plot_id` converts.
  bool bake_coming(std::uint64_t grid_id, std::uint64_t plot_id) const;
  std::optional<BakeProgress> progress_of(const PlotCell& plot) const;
  // Whether a plot of the grid shows its coming bake instead of its live lines.
  bool shows_coming_bake(std::uint64_t grid_id) const;
  // Whether the next batch waits for a frame (FRAMES_COMING).
  bool batch_waits_for_frame(double now) const;
  void check_waiting();
  bool moving(const CellGrid& grid, double now);
  bool freeze_subplot(CellGrid& grid);
  bool freeze_now(CellGrid& grid);
  bool needs_bake(const PlotCell& plot) const;
  std::optional<Bake> start_bake(CellGrid& grid, PlotCell& plot);
  std::optional<std::string> stale_reason(const Bake& bake) const;
  // `release_memory`: the bake drew enough to call the services' release_memory once done.
  void hand_over(Bake bake, bool release_memory);
  void finish_bake(std::uint64_t grid_id, std::weak_ptr<PlotCell> plot, std::uint64_t generation,
                   const Signature& signature, const BakeArgs& args, gui::Image image,
                   const std::vector<std::weak_ptr<plot::PlotSeries>>& lines, double render_ms,
                   int batches, double worst_ms, double started, double converted);
  // The lines of a finished bake take the GPU copies it drew of their values (`lines` in the
  // order of the bake's series).
  void hand_copies_to(const BakeJob& job,
                      const std::vector<std::weak_ptr<plot::PlotSeries>>& lines);
  void check_details();
  void show_detail(Detail& detail);
  void due_set(const CellGrid& grid, double deadline, bool only_if_absent = false);
  void due_erase(std::uint64_t grid_id);
  // While a freeze waits or a bake runs, asks for the frames that drive it (the window
  // draws only on input or a wake).
  void keep_frames_coming();

  Services services_;
  std::vector<Due> due_;  // in insertion order
  std::map<std::uint64_t, std::pair<std::weak_ptr<PlotCell>, Signature>> frozen_;
  std::map<std::uint64_t, std::pair<std::weak_ptr<PlotCell>, Signature>>
      sliding_;  // by the baked signature
  std::map<std::uint64_t, std::shared_ptr<Detail>> details_;
  std::map<std::uint64_t, std::uint64_t> generation_;
  std::map<std::uint64_t, double> held_;
  std::map<std::uint64_t, double> live_until_;  // by grid id
  std::map<std::uint64_t, View> last_view_;
  std::map<std::uint64_t, double> last_motion_;
  std::map<std::uint64_t, Parked> parked_;  // by series id
  std::uint64_t data_epoch_ = 0;  // moves with every change of parked data or settled detail
  mutable std::map<std::uint64_t, Lines> lines_;  // by plot id
  mutable std::size_t plot_walks_ = 0;
  std::set<std::uint64_t> legend_hooked_;
  // Plots whose finished bake converts on the worker, with the bake kept to show meanwhile.
  std::map<std::uint64_t, std::unique_ptr<BakeJob>> converting_;
  // Grids whose freeze found nothing to bake but a plot converting (freeze_now).
  std::set<std::uint64_t> passed_over_;
  // Plots that may show their coming bake (series_added), with the points that came to them.
  struct Awaiting {
    std::weak_ptr<PlotCell> plot;
    std::size_t points = 0;
  };
  std::map<std::uint64_t, Awaiting> awaiting_;
  // The canvas of the coming bake of a plot that shows it, opened when the grid's pass is asked
  // for (hold) with the geometry of the next frame, so that its backdrop is copied by the time
  // the pass settles, in the frame that lays out the axes the pass is for; taken by the bake
  // when it starts with the same geometry and generation, else dropped.
  struct EarlyCanvas {
    BakeArgs args;
    std::uint64_t generation = 0;
    std::unique_ptr<BakeCanvas> canvas;
  };
  std::map<std::uint64_t, EarlyCanvas> early_canvases_;  // by plot id
  void open_early_canvas(PlotCell& plot);
  std::unique_ptr<BakeCanvas> canvas_for(const BakeArgs& args, PlotCell& plot);
  // Whether so many points came to the plot that it shows its coming bake while one comes.
  bool crowded(std::uint64_t plot_id) const;
  // When the last frame of a plot tab that the raster did not ask for was drawn, and when the
  // last batch of a bake was.
  double frame_at_ = -std::numeric_limits<double>::infinity();
  double batch_at_ = -std::numeric_limits<double>::infinity();
  // When a frame last showed a bake's progress: asked for, then drawn.
  double progress_frame_ = 0.0;
  bool progress_frame_due_ = false;   // that frame is asked for and not yet drawn
  double progress_frame_cost_ = 0.0;  // from asking for that frame to its end
  std::optional<Bake> bake_;
  std::deque<std::tuple<double, std::string, std::string>> events_;
  std::uint64_t last_frame_ = 0;
  const gui::Item* root_ = nullptr;
  std::optional<double> wake_at_;  // when the wake that keep_frames_coming posted comes
  std::uint64_t wakes_ = 0;        // counts them: only the last one posted does its work
  std::map<std::uint64_t, std::pair<double, double>> last_y2_;  // by plot id
  // Kept alive by the conversions in flight, which find it gone once the raster is.
  std::shared_ptr<LineRaster*> alive_ = std::make_shared<LineRaster*>(this);
};

}  // namespace trazzo::plotting::raster
