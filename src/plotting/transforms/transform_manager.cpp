#include "plotting/transforms/transform_manager.hpp"

#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "core/logging.hpp"
#include "core/thread_pool.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "platform/background.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"
#include "plotting/transforms/series_transformer.hpp"
#include "plotting/transforms/transform_controls.hpp"

namespace trazzo::plotting::transforms {

using document::live_document;

namespace {

core::ThreadPool& transform_pool() {
  static core::ThreadPool pool("transform", 2, {}, platform::run_current_thread_in_background);
  return pool;
}

void release_on_worker(XYPtr normal, PyramidPtr pyramid) {
  transform_pool().submit([normal = std::move(normal), pyramid = std::move(pyramid)]() mutable {
    normal.reset();
    pyramid.reset();
  });
}

SeriesDrawData& checked_draw_data(const plot::PlotSeries& line) {
  auto* draw_data = std::any_cast<SeriesDrawDataPtr>(&line.user_data);
  if (!draw_data || !*draw_data)
    throw std::invalid_argument("'" + line.label() + "' is no plotted series");
  return **draw_data;
}

// Links or unlinks a series' X factors through its record in the live document; an item that
// shows no record shows the flag on its popup's box alone.
void link_files(const plot::PlotSeries& line, bool linked) {
  if (const document::Id uid = series_record_uid(line))
    live_document().link_series_files(uid, linked);
  else
    TransformManager::show_link_files(line, linked);
}

}  // namespace

// What one re-transform reads: immutable snapshots and plain values only.
struct TransformManager::Job {
  std::weak_ptr<plot::PlotSeries> line;
  std::uint64_t id = 0;
  XYPtr original;
  PyramidPtr original_pyramid;
  TransformValues values;
  double t0 = 0.0;
  // What the series draws for its cell's view, worked out with the data.
  downsampling::SeriesKind kind = downsampling::SeriesKind::Line;
  bool has_source = true;
  std::optional<DetailView> view;
};

// What one re-transform gives the series.
struct TransformManager::Result {
  XYPtr normal;
  PyramidPtr pyramid;
  XYPtr drawn;  // null: the item keeps what it draws until the next pass
};

TransformManager::TransformManager(CellGrid& grid)
    : grid_(grid), alive_(std::make_shared<TransformManager*>(this)) {}

TransformManager::~TransformManager() = default;

void TransformManager::apply_transform_values(plot::PlotSeries& line,
                                              const TransformValues& values) {
  checked_draw_data(line);
  if (const document::Id uid = series_record_uid(line)) {
    live_document().set_series_transform(uid, values);
  } else {
    show_transform_values(line, values);
  }
}

void TransformManager::show_transform_values(plot::PlotSeries& line,
                                             const TransformValues& values) {
  checked_draw_data(line);
  const std::string key = series_key(line);
  if (ensure_registered(line, key)) apply_base_transform(key, line, values);
  sync_sliders(line, values);
}

bool TransformManager::ensure_registered(plot::PlotSeries& line, const std::string& series_id) {
  if (series_transformer().contains(series_id)) return true;
  SeriesDrawData& draw_data = checked_draw_data(line);
  XYPtr untouched = draw_data.original_untransformed();
  if (!untouched) {
    // Before its first transform a series draws its untouched data.
    untouched = draw_data.normal_series();
    if (!untouched) return false;
    draw_data.set_original_untransformed(untouched);
  }
  series_transformer().register_series(series_id, untouched);
  return true;
}

double TransformManager::time_offset_of(const plot::PlotSeries& line,
                                        const SeriesDrawData& draw_data) const {
  const auto* cell = cell_of(line);
  return time_offset(draw_data, cell && cell->grid().time_series_enabled());
}

void TransformManager::apply_base_transform(const std::string& series_id, plot::PlotSeries& line,
                                            const TransformValues& values) {
  try {
    XYPtr original = series_transformer().original(series_id);
    if (!original) {
      core::debug_logger().warning("Series {} not found in transformer", series_id);
      return;
    }
    SeriesDrawData& draw_data = checked_draw_data(line);
    // The first transform keeps the levels as they were built: every later one starts there.
    if (!draw_data.original_pyramid() && draw_data.pyramid())
      draw_data.set_original_pyramid(draw_data.pyramid());
    auto job = std::make_shared<Job>();
    job->line = std::static_pointer_cast<plot::PlotSeries>(line.shared_from_this());
    job->id = line.uid();
    job->original = std::move(original);
    job->original_pyramid = draw_data.original_pyramid();
    job->values = values;
    job->t0 = time_offset_of(line, draw_data);
    job->kind = draw_data.downsample->kind;
    job->has_source = draw_data.downsample->has_source;
    if (const auto* cell = cell_of(line)) job->view = detail_view(*cell);
    start(std::move(job));
    core::debug_logger().debug("applied transform");
  } catch (const std::exception& e) {
    core::error_logger().error("Error applying base transform: {}", e.what());
  }
}

void TransformManager::start(std::shared_ptr<Job> job) {
  if (auto running = work_.find(job->id); running != work_.end()) {
    running->second.waiting = std::move(job);
    return;
  }
  work_.emplace(job->id, Work{});
  transform_pool().submit([job = std::move(job), alive = std::weak_ptr<TransformManager*>(alive_)] {
    Result result;
    try {
      result = derive(*job);
    } catch (const std::exception& e) {
      core::error_logger().error("Error transforming pyramid data: {}", e.what());
    }
    gui::ui::post(
        [job, alive, result = std::move(result)] {
          if (auto manager = alive.lock()) (*manager)->finish(*job, result);
        },
        "series_transform");
    gui::ui::wake();
  });
}

TransformManager::Result TransformManager::derive(const Job& job) {
  Result result;
  const auto& levels = job.original_pyramid;
  if (levels && !levels->empty())
    result.pyramid =
        std::make_shared<const Pyramid>(transform_pyramid(*levels, job.values, job.t0));
  // Level 0 holds the full data itself when the series has no NaN sample: it is kept once.
  if (result.pyramid && levels->finest() == job.original && !reverses_x(job.values)) {
    result.normal = result.pyramid->finest();
  } else {
    result.normal = transform_series(job.original, job.values, job.t0);
  }
  if (!result.pyramid || result.pyramid->empty()) {
    // Without levels the downsampling has nothing to draw from: the item draws the data itself.
    result.drawn = preview_of(result.normal, std::numeric_limits<std::size_t>::max());
  } else if (job.view) {
    downsampling::PassSeries series;
    series.kind = job.kind;
    series.has_source = job.has_source;
    series.pyramid.store(result.pyramid);
    series.normal_series.store(result.normal);
    result.drawn = settled_detail(*job.view, series);
  }
  return result;
}

void TransformManager::finish(const Job& job, const Result& result) {
  if (auto node = work_.extract(job.id); node && node.mapped().waiting)
    start(std::move(node.mapped().waiting));
  update_series(job, result);
  if (!work_.empty()) {
    // Levels of more series are on their way, and a pass after them: a bake now would be of
    // data they replace.
    raster::LineRaster::instance().hold(grid_);
    return;
  }
  // The cells, their bands and one pass hear of the new data once the transforms in flight
  // are in: after each of thousands of series, they would walk the whole tab as often.
  settle_updated();
  force_downsample(grid_);
  for (auto& fn : std::exchange(when_idle_, {})) fn();
}

void TransformManager::update_series(const Job& job, const Result& result) {
  auto line = job.line.lock();
  auto draw_data = line ? draw_data_of(*line) : nullptr;
  if (!result.normal || !draw_data) return;
  try {
    raster::LineRaster::instance().drop_detail(*line);
    // The snapshots replaced here may be the last hold on hundreds of megabytes: they are
    // kept until the new ones are in, then a worker lets them go.
    auto old_normal = draw_data->normal_series();
    auto old_pyramid = draw_data->pyramid();
    draw_data->set_normal_series(result.normal);
    if (const auto& pyramid = result.pyramid) {
      draw_data->set_pyramid(pyramid);
      if (!pyramid->empty() && !pyramid->finest()->empty()) {
        draw_data->data_xmin = pyramid->finest()->x().front();
        draw_data->data_xmax = pyramid->finest()->x().back();
      }
    }
    release_on_worker(std::move(old_normal), std::move(old_pyramid));
    // The series shows its new data at once; the pass that follows settles the whole tab.
    if (result.drawn) set_series_data(*line, result.drawn);
    updated_.push_back(line);
    gui::ui::wake();
  } catch (const std::exception& e) {
    core::error_logger().error("Error updating plot line: {}", e.what());
  }
}

void TransformManager::settle_updated() {
  // One look at each cell: a cell of thousands of series mostly has no band.
  std::map<PlotCell*, bool> banded;
  for (const auto& weak : std::exchange(updated_, {})) {
    const auto line = weak.lock();
    PlotCell* cell = line ? cell_of(*line) : nullptr;
    if (!cell) continue;
    const auto [at, added] = banded.try_emplace(cell, false);
    if (added) {
      notify_content_changed(*cell);
      at->second = has_confidence_bands(*cell);
    }
    if (at->second) update_confidence_bands_for_series(grid_, *line);
  }
}

bool TransformManager::busy() const { return !work_.empty(); }

void TransformManager::when_idle(std::function<void()> fn) {
  if (work_.empty()) {
    fn();
  } else {
    when_idle_.push_back(std::move(fn));
  }
}

void TransformManager::update_transform_and_apply(plot::PlotSeries& line, Factor factor,
                                                  double value) {
  checked_draw_data(line);
  TransformValues values = series_transforms(line);
  factor_of(values, factor) = value;
  apply_transform_values(line, values);
  if (is_x_factor(factor) && series_files_linked(line)) propagate_x_transform(line);
}

void TransformManager::sync_sliders(const plot::PlotSeries& line, const TransformValues& values) {
  for (const auto factor : all_factors)
    if (const auto slider = transform_slider(line, factor))
      slider->value = factor_of(values, factor);
}

// ---- "Link files" ----

void TransformManager::visit_linked_lines(
    const plot::PlotSeries& line, document::Id file,
    const std::function<bool(const std::shared_ptr<plot::PlotSeries>&)>& visit) const {
  if (!file) return;
  for (const auto& cell : grid_.plot_list())
    for (const auto& child : cell->children()) {
      if (child.get() == &line || !is_series_item(*child)) continue;
      const auto& other = static_cast<const plot::PlotSeries&>(*child);
      if (series_file(other) == file && !visit(std::static_pointer_cast<plot::PlotSeries>(child)))
        return;
    }
}

std::vector<std::shared_ptr<plot::PlotSeries>> TransformManager::linked_lines(
    const plot::PlotSeries& line) const {
  std::vector<std::shared_ptr<plot::PlotSeries>> group;
  visit_linked_lines(line, series_file(line), [&](const std::shared_ptr<plot::PlotSeries>& other) {
    group.push_back(other);
    return true;
  });
  return group;
}

TransformManager::ManySeriesAdded::ManySeriesAdded(TransformManager& manager)
    : manager_(manager), outermost_(!manager.files_with_flag_) {
  if (!outermost_) return;
  auto& files = manager.files_with_flag_.emplace();
  for (const auto& cell : manager.grid_.plot_list())
    for (const auto& child : cell->children())
      if (is_series_item(*child))
        if (const auto& series = static_cast<const plot::PlotSeries&>(*child);
            series_files_linked(series) && series_file(series))
          files.insert(series_file(series));
}

TransformManager::ManySeriesAdded::~ManySeriesAdded() {
  if (outermost_) manager_.files_with_flag_.reset();
}

void TransformManager::propagate_x_transform(const plot::PlotSeries& line) {
  const TransformValues source = series_transforms(line);
  for (const auto& member : linked_lines(line)) {
    const TransformValues current = series_transforms(*member);
    const TransformValues merged = with_x_factors(current, source);
    if (merged != current) apply_transform_values(*member, merged);
  }
}

TransformValues TransformManager::inherited_x_factors(const plot::PlotSeries& line,
                                                      document::Series& shown,
                                                      const TransformValues& given) const {
  // The item shows no record yet: its file is the one the record it is made for reads.
  const document::Id file = shown.file;
  if (shown.link_x_files) {
    if (files_with_flag_ && file) files_with_flag_->insert(file);
    return given;
  }
  // No flagged series of the file on the tab: nothing to inherit.
  if (files_with_flag_ && (!file || !files_with_flag_->contains(file))) return given;
  TransformValues inherited = given;
  visit_linked_lines(line, file, [&](const std::shared_ptr<plot::PlotSeries>& member) {
    auto member_data = draw_data_of(*member);
    if (!member_data || !series_files_linked(*member)) return true;
    shown.link_x_files = true;
    if (files_with_flag_) files_with_flag_->insert(file);
    inherited = with_x_factors(given, series_transforms(*member));
    return false;
  });
  return inherited;
}

void TransformManager::show_link_files(const plot::PlotSeries& line, bool enabled) {
  if (const auto box = link_files_box(line); box && box->value != enabled) box->value = enabled;
}

std::vector<std::shared_ptr<plot::PlotSeries>> TransformManager::set_link_files(
    plot::PlotSeries& line, bool enabled) {
  auto group = linked_lines(line);
  link_files(line, enabled);
  for (const auto& member : group) link_files(*member, enabled);
  return group;
}

void TransformManager::settle_new_series(plot::PlotSeries& line) {
  const auto draw_data = draw_data_of(line);
  if (!draw_data) return;
  const TransformValues values = series_transforms(line);
  // A series that was ever transformed holds derived levels; it is derived again for the
  // time axis its cell has now.
  if (!values.is_identity() || draw_data->original_pyramid() ||
      time_offset_of(line, *draw_data) != 0.0)
    apply_transform_values(line, values);
}

void TransformManager::reapply_for_time_axis() {
  for (const auto& cell : grid_.plot_list())
    for (const auto& line : plot_lines(*cell)) settle_new_series(*line);
}

}  // namespace trazzo::plotting::transforms
