#include "sidebar/lazy_reads.hpp"

#include <map>
#include <mutex>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/thread_pool.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "platform/background.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/progress_popup.hpp"
#include "sidebar/services.hpp"

namespace trazzo::sidebar {

namespace {

struct Deferral {
  std::mutex mutex;
  bool done = false;
  bool shown = false;
  std::string label;
};

void report(const std::shared_ptr<Deferral>& state, float fraction, std::string text) {
  std::lock_guard lock(state->mutex);
  if (!state->shown || state->done) return;
  gui::ui::post([label = state->label, text = std::move(text),
                 fraction] { show_progress_window(label, text, fraction); },
                "lazy_series_progress");
  gui::ui::wake();
}

// Reads each file's pending columns with one read, then row by row what the batch missed.
// Returns the rows that could not be read and the first error met.
std::pair<Rows, std::string> read_pending(const Rows& pending,
                                          const std::shared_ptr<Deferral>& state) {
  std::vector<std::pair<const files::FileModel*, Rows>> by_file;
  for (const auto& row : pending) {
    const auto* series = static_cast<const SeriesWidget*>(row.get());
    auto it = std::find_if(by_file.begin(), by_file.end(),
                           [&](auto& f) { return f.first == series->model().get(); });
    if (it == by_file.end()) it = by_file.insert(by_file.end(), {series->model().get(), {}});
    it->second.push_back(row);
  }
  Rows failed;
  std::string first_error;
  for (std::size_t i = 0; i < by_file.size(); ++i) {
    const auto& [model, rows] = by_file[i];
    const auto* first = static_cast<const SeriesWidget*>(rows.front().get());
    const std::string file = first->file() ? first->file()->label() : std::string();
    report(state, static_cast<float>(i) / static_cast<float>(by_file.size()),
           "Reading " + std::to_string(rows.size()) + " series from " + file);
    std::vector<std::string> names;
    for (const auto& row : rows)
      names.push_back(static_cast<const SeriesWidget*>(row.get())->original_column_name());
    try {
      model->load_columns(names, file);
    } catch (const std::exception& e) {
      core::error_logger().error("materialize_columns failed for {}: {}", file, e.what());
    }
    for (const auto& row : rows) {
      const auto& name = static_cast<const SeriesWidget*>(row.get())->original_column_name();
      if (model->in_memory(name)) continue;
      try {
        model->column(name);
      } catch (const std::exception& e) {
        if (first_error.empty()) first_error = e.what();
        failed.push_back(row);
      }
    }
  }
  return {failed, first_error};
}

core::ThreadPool& reader_pool() {
  static core::ThreadPool pool("lazy_series_load", 1, {},
                               platform::run_current_thread_in_background);
  return pool;
}

}  // namespace

Rows lazy_series_pending(const Rows& series) {
  Rows pending;
  for (const auto& row : series)
    if (const auto* s = dynamic_cast<const SeriesWidget*>(row.get());
        s && s->model()->is_lazy() && !s->model()->in_memory(s->original_column_name()))
      pending.push_back(row);
  return pending;
}

bool defer_for_lazy_load(const Rows& series, LazyReadDone then, std::string label) {
  Rows pending = lazy_series_pending(series);
  if (pending.empty() || !gui::ui::is_ui_thread()) return false;
  auto state = std::make_shared<Deferral>();
  state->label = std::move(label);
  gui::ui::post_after(
      loaders::ProgressTracker::show_delay_s,
      [state, n = pending.size()] {
        std::lock_guard lock(state->mutex);
        if (state->done) return;
        state->shown = true;
        show_progress_window(state->label, "Reading " + std::to_string(n) + " series from disk...",
                             0.0f);
      },
      "lazy_series_popup");
  reader_pool().submit([state, pending = std::move(pending), then = std::move(then)] {
    auto [failed, error] = read_pending(pending, state);
    bool was_shown;
    {
      std::lock_guard lock(state->mutex);
      state->done = true;
      was_shown = state->shown;
    }
    if (!failed.empty()) {
      core::error_logger().error("Background series load failed: {}", error);
      show_toast(ToastKind::error,
                 "Failed to read " + std::to_string(failed.size()) + " series: " + error);
    }
    gui::ui::post(
        [state, was_shown, failed = std::move(failed), then] {
          if (was_shown) close_progress_window(state->label);
          then(failed);
        },
        "lazy_series_loaded");
    gui::ui::wake();
  });
  return true;
}

void cache_time_column(const FileWidget& file) {
  const files::FileModelPtr model = file.model();
  if (!model->is_lazy()) return;
  static core::ThreadPool pool("lazy-time", 2, {}, platform::run_current_thread_in_background);
  constexpr std::size_t warm_up_rows = 1000;
  pool.submit([model, label = file.label()] {
    try {
      core::perf_logger().info("Pre-caching time column for {}", label);
      const data::Dataset head =
          model->lazy->select(data::col(model->lazy_time_column)).head(warm_up_rows).collect();
      core::perf_logger().info("Time sample cached ({} points)",
                               core::group_thousands(head.row_count()));
    } catch (const std::exception& e) {
      core::error_logger().error("Time caching failed: {}", e.what());
    }
  });
  pool.submit([model, label = file.label()] {
    try {
      core::perf_logger().info("Loading and caching FULL time column for {}", label);
      const data::ColumnPtr seconds = model->time_seconds();
      core::debug_logger().debug("Cached time data shape: {}", seconds->size());
    } catch (const std::exception& e) {
      core::error_logger().error("Reading the time column of {} failed: {}", label, e.what());
    }
  });
}

}  // namespace trazzo::sidebar
