#include "plotting/drops/series_drop.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "commands/bus.hpp"
#include "commands/identity.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/span_trace.hpp"
#include "core/thread_pool.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting {
namespace {

// At the window's priority: the picture the user waits for is made of what a drop reads and
// builds, and a busy machine would hold up background threads for long. The parallel loops'
// workers that help stay in the background.
core::ThreadPool& drop_pool() {
  static core::ThreadPool pool("series_drop", 2);
  return pool;
}

// Frames keep coming while any drop runs; the last drop to end puts the viewport's wait for
// input back as it found it.
class ContinuousFrames {
 public:
  ContinuousFrames() : viewport_(core::app().services<DropServices>().viewport) {
    if (!viewport_) return;
    if (holders_++ == 0) {
      restore_ = viewport_->wait_for_input;
      viewport_->wait_for_input = false;
    }
  }
  ~ContinuousFrames() {
    if (!viewport_) return;
    // A drop abandoned at shutdown may end off the UI thread: the release happens there.
    if (!gui::ui::is_ui_thread()) {
      gui::ui::post([viewport = viewport_] { release(viewport); }, "continuous_frames_release");
      return;
    }
    release(viewport_);
  }
  ContinuousFrames(const ContinuousFrames&) = delete;
  ContinuousFrames& operator=(const ContinuousFrames&) = delete;

 private:
  static void release(gui::Viewport* viewport) {
    if (--holders_ == 0) viewport->wait_for_input = restore_;
  }
  gui::Viewport* viewport_;
  static inline int holders_ = 0;
  static inline bool restore_ = false;
};

// Items attached by a drop that has not finished yet: taken off again unless committed.
// The records a drop added, taken out again (and their items with them) unless the drop
// completes.
class AddedRecords {
 public:
  ~AddedRecords() {
    // A drop abandoned at shutdown may end on a worker: the closing document keeps them.
    if (committed_ || !gui::ui::is_ui_thread()) return;
    auto& model = live_document();
    for (document::Id uid : uids_) {
      if (!model.holds_series(uid)) continue;
      model.remove_series(uid);
      claim_parked_series(uid);  // nobody gives it back
    }
  }
  void add(document::Id uid) { uids_.push_back(uid); }
  const std::vector<document::Id>& uids() const { return uids_; }
  void commit() { committed_ = true; }

 private:
  std::vector<document::Id> uids_;
  bool committed_ = false;
};

enum class DropKind { cell, batch };

// A UI-queue entry of a big drop does at most this much (seconds, series) before it hands the
// rest on to an entry of its own, so that frames keep coming while the drop settles in.
constexpr double slice_seconds = 0.004;
constexpr std::size_t slice_series = 32;

// The X view a drop's fit left on the cell it fits from. The drop fits X more than once (as its
// items come, and once their data and transforms are in); a later fit applies only while the
// view is still this one, so that a zoom or pan made as the drop ends stays.
struct XViewLeft {
  double min = 0.0;
  double max = 0.0;

  static XViewLeft of(const PlotCell& cell) {
    const plot::AxisState& x = cell.plot_state().axis(plot::AxisSlot::X1);
    return {x.min(), x.max()};
  }
  bool still_shown(const PlotCell& cell) const {
    const XViewLeft shown = of(cell);
    // Far below a pixel: what a zoom or a pan moves is never this little.
    const double tolerance = 1e-6 * (max - min);
    return std::abs(shown.min - min) <= tolerance && std::abs(shown.max - max) <= tolerance;
  }
};

// Fits the tab's linked X axes to `source` unless the view moved since the drop's last fit;
// `left` becomes what this fit leaves.
void follow_x(PlotCell& source, std::optional<XViewLeft>& left) {
  if (left && !left->still_shown(source)) return;
  fit_x_across_tab(source);
  left = XViewLeft::of(source);
}

struct Created {
  std::size_t index;  // into the job's sources
  std::shared_ptr<plot::PlotSeries> item;
  std::shared_ptr<PlotCell> cell;
};

// One drop from start to end. Its UI parts (window, frames) are touched and released on
// the UI thread only: workers hand the job on to the UI queue as their last act.
class DropJob : public std::enable_shared_from_this<DropJob> {
 public:
  DropKind kind = DropKind::cell;
  std::weak_ptr<PlotTab> subplot;
  std::vector<SeriesSource> sources;
  std::vector<std::weak_ptr<PlotCell>> cells;  // per source
  bool record_undo = true;
  bool clear_selection = false;
  bool keep_zoomed_y = false;
  std::string source_label;
  DropDone on_done;

  // UI thread
  std::optional<ContinuousFrames> frames;
  std::unique_ptr<ProgressPopup> popup;
  bool grid_was_empty = false;
  // The first target cell that showed its X fit of its series before the drop (after a drop or
  // a double click): X follows the new data from it, as a reload does. A zoomed view stays.
  std::weak_ptr<PlotCell> x_fit_shown;
  std::optional<XViewLeft> x_left;
  // The Y axes the drop fits: all, or with keep_zoomed_y those that showed their fit before.
  YAxes y_fits;
  double started = 0.0;
  std::vector<Created> created;
  // While the items are made: the next source to make one of, the records added so far, the
  // views the undo step gives back.
  std::size_t next_source = 0;
  std::optional<AddedRecords> added;
  CellViews before;
  bool items_made = false;
  bool finish_waiting = false;   // the pyramids came before the last slice
  std::size_t next_settled = 0;  // the next of `created` to get its data and pyramid

  // Worker results, read on the UI thread after the worker posted them.
  std::vector<std::optional<PreparedSeries>> prepared;
  std::vector<BuiltPyramid> pyramids;
  std::string error;
  std::vector<std::string> failed_reads;  // why each series that could not be read failed

  // Opens the window when the drop asks for one.
  void open_progress(PlotTab& tab);
  // Makes the items in slices of a few milliseconds and a few dozen items, one UI-queue entry
  // each, so that no frame waits on a big drop; the cell draws the first slice while the rest
  // follow.
  void create_items();
  // Hands each item its data and pyramid in slices as create_items makes them, then fits and
  // starts the settled pass.
  void finish();

 private:
  void progress(float fraction, const std::string& status) {
    if (popup) popup->update(fraction, status);
  }
  void enable_time_scale_for_datetime(PlotTab& tab);
  // True when it told of some.
  bool tell_of_series_off_the_calendar(const PlotTab& tab) const;
  void find_x_fit_shown();
  // The cell whose X the tab's linked X axes fit to after the drop, if any: `first` on a grid
  // that was empty.
  PlotCell* x_source(PlotCell* first) const {
    return grid_was_empty ? first : x_fit_shown.lock().get();
  }
  void make_items_slice();
  // The tab went away while the items were made.
  void leave_items();
  void complete_items(PlotTab& tab);
  void abandon_items(const std::exception& e);
  void finish_slice();
  void settle_data(Created& c, PlotTab* tab);
  void follow_up(PlotTab* tab);
  void follow_up_cell(PlotTab& tab, PlotCell& cell);
  void follow_up_batch(PlotTab& tab);
  void record(PlotTab& tab, const std::vector<document::Id>& series, CellViews before);
};

void post_progress(const std::weak_ptr<DropJob>& weak, float fraction, std::string status) {
  gui::ui::post(
      [weak, fraction, status = std::move(status)] {
        if (auto job = weak.lock(); job && job->popup) job->popup->update(fraction, status);
      },
      "series_drop_progress");
}

void work(std::shared_ptr<DropJob> job) {
  const std::weak_ptr<DropJob> weak = job;
  const std::size_t total = job->sources.size();
  try {
    const core::span_trace::Scope span("drop reads");
    load_pending_columns(job->sources);
    if (job->kind == DropKind::cell) post_progress(weak, 0.35f, "Preparing series data...");
    const double t = core::monotonic_seconds();
    job->prepared = read_all(
        job->sources,
        [&](std::size_t done) {
          if (job->kind == DropKind::batch)
            post_progress(
                weak, static_cast<float>(done) / static_cast<float>(total) * 0.9f,
                "Loading " + std::to_string(done) + " / " + std::to_string(total) + " series...");
        },
        &job->failed_reads);
    core::perf_logger().info("Thread executor completed: {:.3f}s", core::monotonic_seconds() - t);
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  const auto prepared = job->prepared;  // the UI thread reads the job's copy meanwhile
  gui::ui::post([job] { job->create_items(); }, "series_drop_items");
  gui::ui::wake();
  std::vector<BuiltPyramid> built;
  try {
    const core::span_trace::Scope span("drop pyramids");
    const double t = core::monotonic_seconds();
    built = build_all_pyramids(prepared);
    core::perf_logger().debug("Parallel pyramid creation: {:.4f}s", core::monotonic_seconds() - t);
  } catch (const std::exception& e) {
    core::error_logger().error("Building the pyramids of a drop failed: {}", e.what());
  }
  gui::ui::post(
      [job = std::move(job), built = std::move(built)]() mutable {
        job->pyramids = std::move(built);
        job->finish();
      },
      "series_drop_finish");
  gui::ui::wake();
}

void DropJob::open_progress(PlotTab& tab) {
  const std::size_t n = sources.size();
  if (kind == DropKind::batch) {
    popup = std::make_unique<ProgressPopup>(tab, applying_template_title);
    progress(0.0f, "Loading 0 / " + std::to_string(n) + " series...");
    return;
  }
  const bool reads =
      std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.pending_read(); });
  if (reads || n >= progress_popup_from_series) {
    popup = std::make_unique<ProgressPopup>(tab, loading_series_title);
    // Nothing is read yet when the window comes for a read from disk.
    progress(reads ? 0.0f : 0.05f, "Loading " + std::to_string(n) + " series...");
  }
}

void DropJob::enable_time_scale_for_datetime(PlotTab& tab) {
  if (tab.time_series_enabled()) return;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto& s = sources[i];
    if (!prepared[i] || !s.use_timestamp || !s.metadata || !s.metadata->is_datetime()) continue;
    if (s.metadata->start_time_or(0.0) == 0.0) continue;
    if (is_other_series_in_plot(tab)) {
      core::debug_logger().debug("NOT auto-enabling Time Scale - other series exist in subplots");
    } else {
      core::debug_logger().debug(
          "Auto-enabling Time Scale for timestamped series (all subplots empty)");
      tab.set_time_series_enabled(true);
    }
    return;
  }
}

// A file whose time counts seconds from its start has no place on a date and time axis: its
// series would lie at 1970-01-01, far out of view, with no word why.
bool DropJob::tell_of_series_off_the_calendar(const PlotTab& tab) const {
  if (!tab.time_series_enabled()) return false;
  std::vector<std::string> files;
  for (const auto& c : created) {
    const SeriesSource& s = sources[c.index];
    if (s.metadata && s.metadata->is_datetime()) continue;
    if (std::find(files.begin(), files.end(), s.file_label) == files.end())
      files.push_back(s.file_label);
  }
  if (files.empty()) return false;
  const auto& notify = core::app().services<DropServices>().notify;
  if (!notify) return true;
  const std::string named =
      files.size() == 1 ? "'" + files.front() + "'" : std::to_string(files.size()) + " files";
  notify(NoticeKind::warning, "Not on This Tab's Time Axis",
         named + (files.size() == 1 ? " counts" : " count") +
             " time in seconds from the start, not as dates and times: on this tab's date and "
             "time axis the series lie at 1970-01-01, out of view. Plot them on a tab whose X "
             "axis shows seconds.");
  return true;
}

void DropJob::find_x_fit_shown() {
  if (grid_was_empty) return;
  std::set<const PlotCell*> seen;
  for (const auto& weak : cells)
    if (auto cell = weak.lock();
        cell && seen.insert(cell.get()).second && shows_fit(*cell, plot::AxisSlot::X1)) {
      x_fit_shown = cell;
      x_left = XViewLeft::of(*cell);
      return;
    }
}

void DropJob::create_items() {
  auto tab = subplot.lock();
  if (!tab || !error.empty()) {
    if (tab) core::error_logger().error("Series drop failed: {}", error);
    items_made = true;
    return;
  }
  // Series that could not be read are left out; the user hears why (a file cut short on
  // disk, a column gone).
  if (!failed_reads.empty()) {
    if (const auto& notify = core::app().services<DropServices>().notify)
      notify(NoticeKind::error, "Drop Error",
             "Failed to read " + std::to_string(failed_reads.size()) +
                 " series: " + failed_reads.front());
  }
  try {
    added.emplace();
    // Every cell of the tab: a drop on an empty grid moves the linked X axes of them all.
    std::vector<document::Id> tab_cells;
    for (const auto& cell : tab->built_cells()) tab_cells.push_back(cell->record_uid());
    before = shown_views(tab_cells);
    find_x_fit_shown();
    if (auto cell = cells.front().lock(); keep_zoomed_y && cell) y_fits = y_axes_showing_fit(*cell);
    enable_time_scale_for_datetime(*tab);
  } catch (const std::exception& e) {
    abandon_items(e);
    return;
  }
  make_items_slice();
}

void DropJob::make_items_slice() {
  auto tab = subplot.lock();
  if (!tab) {
    leave_items();
    return;
  }
  const double t = core::monotonic_seconds();
  const bool first_slice = created.empty();
  const std::size_t slice_end = std::min(sources.size(), next_source + slice_series);
  try {
    const transforms::TransformManager::ManySeriesAdded adding(tab->transform_manager());
    const auto& template_choices = core::app().services<SeriesServices>().template_choices;
    const TemplateChoice choose = template_choices ? template_choices(*tab) : TemplateChoice{};
    while (next_source < slice_end && core::monotonic_seconds() - t < slice_seconds) {
      const std::size_t i = next_source++;
      auto cell = cells[i].lock();
      // A cell removed or a file closed while the series were read drops out.
      if (!prepared[i] || !cell || !cell->parent() || !sources[i].attached()) continue;
      const SeriesChoice choice = choose ? choose(*cell, prepared[i]->column_name) : SeriesChoice{};
      document::Series record = dropped_series_record(*prepared[i], choice);
      auto item = create_plotline(*cell, *prepared[i], record);
      if (!item) continue;
      item->set_show(true);
      added->add(add_drawn_series(*cell, item, std::move(record)));
      created.push_back({i, std::move(item), std::move(cell)});
    }
    if (!created.empty()) {
      // The previews are not baked: the settled pass for the drop's view follows the pyramids.
      raster::LineRaster::instance().hold(*tab);
      // The first picture shows the first slice across X; the last slice fits it again.
      if (first_slice && grid_was_empty) follow_x(*created.front().cell, x_left);
    }
  } catch (const std::exception& e) {
    abandon_items(e);
    return;
  }
  core::perf_logger().debug("PlotLine creation: {:.4f}s", core::monotonic_seconds() - t);
  if (next_source < sources.size()) {
    gui::ui::post([job = shared_from_this()] { job->make_items_slice(); }, "series_drop_items");
    return;
  }
  // In the entry of the last slice: no frame draws the drop's items before their records are
  // in (their colours, the undo step, the fit).
  complete_items(*tab);
}

void DropJob::leave_items() {
  created.clear();
  added.reset();
  items_made = true;
  if (finish_waiting) finish();
}

void DropJob::complete_items(PlotTab& tab) {
  try {
    std::set<PlotCell*> with_y2;
    for (const auto& c : created)
      if (c.item->y_axis == plot::AxisSlot::Y2) with_y2.insert(c.cell.get());
    for (PlotCell* cell : with_y2) sync_secondary_y_axis(*cell);
    // Their 1970 would pull a followed X off the dated data the cell shows.
    if (tell_of_series_off_the_calendar(tab)) x_fit_shown.reset();
    if (PlotCell* fit_from = created.empty() ? nullptr : x_source(created.front().cell.get()))
      follow_x(*fit_from, x_left);
    if (clear_selection && core::app().services<DropServices>().clear_selection)
      core::app().services<DropServices>().clear_selection(true);
    if (record_undo && !created.empty()) record(tab, added->uids(), std::move(before));
    added->commit();
  } catch (const std::exception& e) {
    abandon_items(e);
    return;
  }
  items_made = true;
  if (kind == DropKind::cell) progress(0.8f, "Processing series...");
  gui::ui::wake();
  if (finish_waiting) finish();
}

void DropJob::abandon_items(const std::exception& e) {
  created.clear();
  added.reset();  // takes the records back out
  items_made = true;
  core::error_logger().error("Series drop failed: {}", e.what());
  if (const auto& notify = core::app().services<DropServices>().notify)
    notify(NoticeKind::error, "Drop Error", std::string("Failed to process drop: ") + e.what());
  if (finish_waiting) finish();
}

void DropJob::record(PlotTab& tab, const std::vector<document::Id>& series, CellViews before) {
  if (kind == DropKind::cell) {
    commands::bus().dispatch(
        tab_command<PlotSeriesCommand>(tab.record_uid(), series, std::move(before)));
  } else {
    commands::bus().dispatch(tab_command<DistributeSeriesCommand>(
        tab.record_uid(), sources.size(), series, source_label, std::move(before)));
  }
}

void DropJob::finish() {
  if (!items_made) {
    finish_waiting = true;
    return;
  }
  finish_slice();
}

void DropJob::finish_slice() {
  auto tab = subplot.lock();
  const double t = core::monotonic_seconds();
  const std::size_t slice_end = std::min(created.size(), next_settled + slice_series);
  while (next_settled < slice_end && core::monotonic_seconds() - t < slice_seconds) {
    try {
      settle_data(created[next_settled++], tab.get());
    } catch (const std::exception& e) {
      // The series keeps its preview; the rest of the drop goes on.
      core::error_logger().error("Series drop: handing a series its data failed: {}", e.what());
    }
  }
  if (next_settled < created.size()) {
    gui::ui::post([job = shared_from_this()] { job->finish_slice(); }, "series_drop_finish");
    return;
  }
  follow_up(tab.get());
}

void DropJob::settle_data(Created& c, PlotTab* tab) {
  // An item rebuilt meanwhile (its type changed, moved to another cell) gets the data.
  if (!c.item->parent() && tab)
    if (auto live = find_series(*tab, commands::current(c.item->uid()))) c.item = std::move(live);
  if (c.index >= pyramids.size() || !pyramids[c.index].pyramid) return;
  auto draw_data = draw_data_of(*c.item);
  // Whatever wrote the record's data meanwhile (a transform, a live reload) stays.
  if (!draw_data || draw_data->pyramid() || draw_data->normal_series()) return;
  const auto& built = pyramids[c.index];
  if (!draw_data->original_untransformed())
    draw_data->set_original_untransformed(built.normal_series);
  draw_data->set_normal_series(built.normal_series);
  draw_data->set_pyramid(built.pyramid);
  // Factors given before the data was there (a template's) apply now.
  if (tab && c.item->parent()) tab->transform_manager().settle_new_series(*c.item);
}

void DropJob::follow_up(PlotTab* tab) {
  if (tab && !created.empty()) {
    try {
      if (kind == DropKind::cell) {
        progress(0.95f, "Rendering...");
        follow_up_cell(*tab, *created.front().cell);
      } else {
        progress(0.95f, "Finalizing...");
        follow_up_batch(*tab);
      }
    } catch (const std::exception& e) {
      core::error_logger().error("Series drop follow-up failed: {}", e.what());
    }
  }
  core::perf_logger().info("_on_series_drop completed in {:.4f} seconds",
                           core::monotonic_seconds() - started);
  popup.reset();
  frames.reset();
  SeriesItems items;
  for (const auto& c : created) items.push_back(c.item);
  if (on_done) on_done(items);
}

// The axes fit the new series once their factors and time offset are applied, and the
// series draw the detail of the view they settle in: its final pass for the cells laid out for
// the new axes (their tick labels may narrow the plot areas), so that the first picture with
// detail is the settled one. A grid of one row knows that layout before the next frame draws
// it, so the pass, and the bake of its detail, start at once; in a taller grid the cells of a
// column align their plot areas, which the next frame lays out first. The manager runs what
// waits for it only while it lives, and the tab and its cells live as long.
void fit_after_transforms(PlotTab& tab, PlotCell* x_source, std::optional<XViewLeft> x_left,
                          std::vector<PlotCell*> cells, YAxes y_axes = {}) {
  tab.transform_manager().when_idle(
      [&tab, x_source, x_left, cells = std::move(cells), y_axes]() mutable {
        if (x_source) follow_x(*x_source, x_left);
        const auto& reapply = core::app().services<SubplotServices>().reapply_template_axis_values;
        for (PlotCell* cell : cells) {
          if (reapply) reapply(*cell, false);
          fit_y_axes(*cell, y_axes);
        }
        if (tab.rows() == 1) {
          tab.force_final_downsample();
          return;
        }
        gui::ui::post_after_frame(
            [weak = std::weak_ptr<gui::Item>(tab.shared_from_this())] {
              if (const auto shown = std::dynamic_pointer_cast<PlotTab>(weak.lock()))
                shown->force_final_downsample();
            },
            "series_drop_final_pass");
      });
}

void DropJob::follow_up_cell(PlotTab& tab, PlotCell& cell) {
  cell.set_time_axis(tab.time_series_enabled());
  // Before the fit: the change thaws the cell, which would make the bake started for the
  // fitted view stale.
  notify_content_changed(cell);
  fit_after_transforms(tab, x_source(&cell), x_left, {&cell}, y_fits);
  gui::ui::wake();
}

void DropJob::follow_up_batch(PlotTab& tab) {
  const double t = core::monotonic_seconds();
  std::vector<PlotCell*> non_empty;
  for (const auto& cell : tab.plot_list())
    if (!plot_lines(*cell).empty()) non_empty.push_back(cell.get());
  for (PlotCell* cell : non_empty) notify_content_changed(*cell);
  fit_after_transforms(tab, x_source(created.front().cell.get()), x_left, non_empty);
  gui::ui::wake();
  const double main_end = core::monotonic_seconds();
  for (PlotCell* cell : non_empty) cell->set_time_axis(tab.time_series_enabled());
  const double end = core::monotonic_seconds();
  core::perf_logger().info(
      "[BATCH] Drops: {:.3f}s | main post: {:.3f}s | apply_time_series: {:.3f}s | Total: {:.3f}s",
      t - started, main_end - t, end - main_end, end - started);
}

void start_job(std::shared_ptr<DropJob> job) {
  if (job->sources.empty()) {
    if (job->on_done) job->on_done({});
    return;
  }
  auto tab = job->subplot.lock();
  job->started = core::monotonic_seconds();
  job->frames.emplace();
  job->grid_was_empty = !is_other_series_in_plot(*tab);
  job->open_progress(*tab);
  core::perf_logger().debug("Starting data preparation at {:.3f}", job->started);
  drop_pool().submit([job = std::move(job)]() mutable { work(std::move(job)); });
}

}  // namespace

void drop_series_on_cell(PlotTab& subplot, PlotCell& cell, std::vector<SeriesSource> sources,
                         CellDropOptions options) {
  std::stable_sort(sources.begin(), sources.end(),
                   [](const SeriesSource& a, const SeriesSource& b) {
                     return core::natural_less(a.label, b.label);
                   });
  auto job = std::make_shared<DropJob>();
  job->kind = DropKind::cell;
  job->subplot = std::static_pointer_cast<PlotTab>(subplot.shared_from_this());
  job->cells.assign(sources.size(), std::static_pointer_cast<PlotCell>(cell.shared_from_this()));
  job->sources = std::move(sources);
  job->record_undo = options.record_undo;
  job->clear_selection = options.clear_selection;
  job->keep_zoomed_y = options.keep_zoomed_y;
  job->on_done = std::move(options.on_done);
  start_job(std::move(job));
}

void simulate_series_drop(PlotTab& subplot, const files::ChannelRef& channel, PlotCell& cell,
                          DropDone on_done, bool keep_zoomed_y) {
  try {
    core::debug_logger().debug("Simulating drop for series {}", channel.column);
    CellDropOptions options;
    options.record_undo = false;
    options.keep_zoomed_y = keep_zoomed_y;
    options.on_done = std::move(on_done);
    drop_series_on_cell(subplot, cell, series_sources({channel}), std::move(options));
  } catch (const std::exception& e) {
    core::debug_logger().error("Error simulating series drop: {}", e.what());
  }
}

void run_batch_drops(PlotTab& subplot, std::vector<DropPair> drops, std::string source_label,
                     DropDone on_done) {
  auto job = std::make_shared<DropJob>();
  job->kind = DropKind::batch;
  job->subplot = std::static_pointer_cast<PlotTab>(subplot.shared_from_this());
  for (auto& drop : drops) {
    job->sources.push_back(std::move(drop.source));
    job->cells.push_back(std::move(drop.cell));
  }
  job->source_label = std::move(source_label);
  job->on_done = std::move(on_done);
  start_job(std::move(job));
}

void on_series_drop(PlotTab& subplot, PlotCell& cell, const gui::DropData& drop) {
  auto& log = core::debug_logger();
  log.debug("series drop");
  log.debug("payload_type='{}'", drop.type);
  if (const auto* item = std::any_cast<std::shared_ptr<gui::Item>>(&drop.payload)) {
    if (auto series = std::dynamic_pointer_cast<plot::PlotSeries>(*item);
        series && is_series_item(*series)) {
      log.debug("Handling PlotLine drag-drop (legend drag)");
      if (const auto& move = core::app().services<SeriesServices>().move_series) move(cell, series);
    }
    return;
  }
  const auto* channels = std::any_cast<files::ChannelRefs>(&drop.payload);
  if (!channels) return;
  auto sources = series_sources(*channels);
  if (sources.empty()) return;
  log.debug("Found {} selected series:", sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) log.debug("  {}: {}", i, sources[i].label);
  CellDropOptions options;
  options.clear_selection = true;
  drop_series_on_cell(subplot, cell, std::move(sources), std::move(options));
}

YAxes y_axes_showing_fit(const PlotCell& cell) {
  const bool empty = plot_lines(cell).empty();
  const auto follows = [&](plot::AxisSlot slot) {
    return empty || !cell.plot_state().axis(slot).enabled || shows_fit(cell, slot);
  };
  return {follows(plot::AxisSlot::Y1), follows(plot::AxisSlot::Y2)};
}

void fit_y_axes(PlotCell& cell, YAxes axes) {
  if (!axes.y1 && !axes.y2) return;
  if (axes.y1) fit_axis(cell, plot::AxisSlot::Y1);
  if (axes.y2 && cell.axis(plot::AxisSlot::Y2).enabled) fit_axis(cell, plot::AxisSlot::Y2);
  // The template's Y ends win over the fit; X stays as it was.
  if (const auto& reapply = core::app().services<SubplotServices>().reapply_template_axis_values)
    reapply(cell, true);
  gui::ui::wake();
}

void fit_x_across_tab(PlotCell& source) {
  fit_axis(source, plot::AxisSlot::X1);
  source.plot_tab().sync_x_axes(source);
}

void delayed_y_fit(PlotCell& cell, YAxes axes) {
  gui::ui::post_after(
      0.05,
      [weak = std::weak_ptr<gui::Item>(cell.shared_from_this()), axes] {
        auto item = weak.lock();
        auto* cell = PlotCell::of(item.get());
        if (!cell) return;
        fit_y_axes(*cell, axes);
        core::debug_logger().debug("Delayed Y-axis fit completed (50ms delay)");
      },
      "delayed_y_fit");
}

}  // namespace trazzo::plotting
