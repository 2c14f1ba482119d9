#include "loaders/loading_queue.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "core/app_context.hpp"
#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/natural_sort.hpp"
#include "core/strings.hpp"
#include "core/thread_guard.hpp"
#include "core/type_name.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "files/file_model.hpp"
#include "files/open_files.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/lazy_table.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"
#include "platform/background.hpp"
#include "platform/memory.hpp"

namespace trazzo::loaders {

data::LoadResult load_with_loaders(const std::filesystem::path& path, const AskTimeColumn& ask,
                                   const TimeFallback& fallback) {
  auto loader = get_loader(path);
  return load_with_time_column(*loader, ask, fallback);
}

namespace {

double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Reading a table this wide leaves a freed block or more per column behind in the worker's
// heap, which the UI thread, making a row per column next, cannot reuse.
constexpr std::size_t wide_table_columns = 10'000;

void trim_after_wide_tables(const std::vector<LoadedDataset>& datasets) {
  std::size_t columns = 0;
  for (const auto& dataset : datasets)
    if (const data::DatasetPtr table = dataset.model->df) columns += table->column_count();
  if (columns >= wide_table_columns) platform::trim_process_memory();
}

// Whether the window's sidebar shows as the worker looks (`when`); nothing without a sidebar.
void log_sidebar_visible(const QueueWindow& window, std::string_view when) {
  if (!window.sidebar_visible) return;
  if (const std::optional<bool> visible = window.sidebar_visible())
    core::debug_logger().info("[FILE QUEUE] Sidebar visible {}: {}", when,
                              *visible ? "True" : "False");
}

bool is_workspace_path(const std::filesystem::path& path) {
  return core::iends_with(path.string(), ".trazzo");
}

double ms_since(double start) { return (core::monotonic_seconds() - start) * 1000.0; }

// The places of a table's data columns in natural order of their names: ordered by place, so
// that a table of a million columns takes no lookups by name.
std::vector<std::size_t> natural_order(const data::Dataset& table) {
  const auto& fields = table.fields();
  std::vector<std::size_t> order;
  order.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name != data::index_column_name) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&fields](std::size_t a, std::size_t b) {
    return core::natural_less(fields[a].name, fields[b].name);
  });
  return order;
}

// A new table of the time axis first, then the data columns at the places `order` gives.
data::DatasetPtr time_and_columns(const data::Dataset& table,
                                  const std::vector<std::size_t>& order) {
  const auto& fields = table.fields();
  std::vector<data::Field> selected;
  selected.reserve(order.size() + 1);
  selected.push_back(
      {std::string(data::index_column_name), table.column_ptr(data::index_column_name)});
  for (const std::size_t i : order) selected.push_back(fields[i]);
  return std::make_shared<data::Dataset>(std::move(selected));
}

// The steps are timed as those of the sidebar entries of a loaded file. A table's column names
// need no making unique here: a table refuses a repeated name.
std::shared_ptr<files::FileModel> model_of(const data::DatasetEntry& entry,
                                           data::DatasetMetadata metadata) {
  const auto& perf = core::perf_logger();
  const double item_start = core::monotonic_seconds();
  auto model = std::make_shared<files::FileModel>();
  model->metadata = std::move(metadata);
  const auto* eager = std::get_if<data::EagerDataset>(&entry);
  perf.debug("Format check: {:.1f}ms", ms_since(item_start));
  if (eager) {
    const double parsing = core::monotonic_seconds();
    const data::Dataset& table = *eager->table;
    if (eager->source_path)
      model->file_path = files::canonical_file_path(core::path_from_utf8(*eager->source_path));
    perf.debug("Item parsing: {:.1f}ms", ms_since(parsing));
    const double sorting = core::monotonic_seconds();
    const std::vector<std::size_t> order = natural_order(table);
    const double selecting = core::monotonic_seconds();
    model->df = time_and_columns(table, order);
    const double done = core::monotonic_seconds();
    perf.debug("Column sorting total: {:.1f}ms", (done - sorting) * 1000.0);
    perf.debug("  natsorted(): {:.1f}ms", (selecting - sorting) * 1000.0);
    perf.debug("  df.select(): {:.1f}ms", (done - selecting) * 1000.0);
    return model;
  }
  const auto& lazy = std::get<data::LazyDatasetItem>(entry);
  model->lazy = lazy.lazy_df;
  model->file_path = files::canonical_file_path(core::path_from_utf8(lazy.csv_path));
  model->total_rows = lazy.total_rows;
  const auto schema = lazy.lazy_df->collect_schema();
  if (schema.fields.empty()) throw std::invalid_argument("the file has no columns");
  model->lazy_time_column = schema.fields.front().first;
  // The whole file's time axis is made as the preview's was, from the same first instant,
  // so that the preview and the full columns share one axis.
  const std::optional<double> start = model->metadata.start_time();
  model->to_seconds = [start](const data::Dataset& stored) {
    return process_preview_df(stored, start, std::nullopt)
        .table->column_ptr(data::index_column_name);
  };
  const data::Dataset& preview = *lazy.preview_df;
  model->df = time_and_columns(preview, natural_order(preview));
  return model;
}

}  // namespace

std::vector<LoadedDataset> load_single_file(const std::filesystem::path& path,
                                            const AskTimeColumn& ask,
                                            const TimeFallback& fallback) {
  const std::string name = path.filename().string();
  data::LoadResult result;
  try {
    result = core::app().services<OpenServices>().load_file(path, ask, fallback);
  } catch (const UnsupportedFileType& e) {
    const std::string suffix =
        path.has_extension() && path.stem() != "" ? path.extension().string() : name;
    // The step that opens a text table under another extension stays with the refusal.
    show_error_notification("\"" + suffix + "\" is not a supported file type" + e.text_table_step);
    core::error_logger().warning("Not supported: {} - {}", suffix, e.what());
    return {};
  } catch (const std::invalid_argument& e) {
    const std::string text = e.what();
    show_error_notification(replace_all(text, path.string(), name));
    core::error_logger().warning("Failed to load {}: {}", path.string(), text);
    return {};
  }
  std::vector<LoadedDataset> loaded;
  const std::size_t n = std::min(result.df_list.size(), result.filename_list.size());
  for (std::size_t i = 0; i < n; ++i) {
    data::DatasetMetadata metadata;
    if (result.metadata_list && i < result.metadata_list->size() && (*result.metadata_list)[i])
      metadata = *(*result.metadata_list)[i];
    loaded.push_back({result.filename_list[i], model_of(result.df_list[i], std::move(metadata))});
  }
  return loaded;
}

std::shared_ptr<const files::FileModel> load_file_model(const std::filesystem::path& path) {
  auto loaded = load_single_file(path);
  return loaded.empty() ? nullptr : loaded.front().model;
}

// --- progress --------------------------------------------------------------------------

void ProgressTracker::start() { arm(); }

void ProgressTracker::arm() {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
  }
  std::weak_ptr<ProgressTracker> weak = weak_from_this();
  gui::ui::post_after(
      show_delay_s,
      [weak, generation] {
        if (auto tracker = weak.lock()) tracker->show(generation);
      },
      "progress_show");
}

void ProgressTracker::show(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (closed_ || paused_ || generation != generation_) return;
  shown_ = true;
  refresh_locked();
}

void ProgressTracker::start_file(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  current_name_ = path.filename().string();
  refresh_locked();
}

std::size_t ProgressTracker::increment() {
  std::lock_guard lock(mutex_);
  return ++completed_;
}

void ProgressTracker::add_total(std::size_t files) {
  std::lock_guard lock(mutex_);
  total_ += files;
}

std::size_t ProgressTracker::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void ProgressTracker::update_ui() {
  std::lock_guard lock(mutex_);
  refresh_locked();
}

void ProgressTracker::pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
  hide_locked();
}

void ProgressTracker::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
    if (closed_) return;
  }
  arm();
}

void ProgressTracker::cleanup() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  hide_locked();
}

void ProgressTracker::hide_locked() {
  ++generation_;
  if (shown_) gui::ui::post([] { file_queue().close_progress(); }, "progress_close");
  shown_ = false;
}

std::string ProgressTracker::text() const {
  const std::size_t n = std::min(completed_ + 1, total_);
  std::string text = "Loading " + std::to_string(n) + " / " + std::to_string(total_) + " files";
  if (!current_name_.empty())
    text +=
        ": " + (current_name_.size() > 36 ? current_name_.substr(0, 33) + "..." : current_name_);
  return text;
}

float ProgressTracker::fraction() const {
  return total_ == 0 ? 0.0f : static_cast<float>(completed_) / static_cast<float>(total_);
}

void ProgressTracker::refresh_locked() {
  if (!shown_) return;
  gui::ui::post(
      [text = text(), fraction = fraction()] { file_queue().show_progress(text, fraction); },
      "progress_update");
  gui::ui::wake();
}

// --- the queue -------------------------------------------------------------------------

FileLoadingQueue::~FileLoadingQueue() {
  threads_.clear();  // joins
}

void FileLoadingQueue::set_window(QueueWindow window) {
  std::lock_guard lock(mutex_);
  window_ = std::move(window);
}

void FileLoadingQueue::show_progress(const std::string& text, float fraction) {
  if (window_.show_progress) window_.show_progress(text, fraction, [this] { cancel(); });
}

void FileLoadingQueue::close_progress() {
  if (window_.close_progress) window_.close_progress();
}

void FileLoadingQueue::add_files(const std::vector<std::filesystem::path>& paths) {
  std::lock_guard lock(mutex_);
  queue_.insert(queue_.end(), paths.begin(), paths.end());
  if (!is_loading_) {
    start_loading();
    return;
  }
  if (cancelled_) {  // the worker still finishes a cancelled read: these files are a new batch
    cancelled_ = false;
    tracker_ = std::make_shared<ProgressTracker>(paths.size());
    tracker_->start();
    return;
  }
  if (tracker_) {
    tracker_->add_total(paths.size());
    tracker_->update_ui();
  }
}

void FileLoadingQueue::cancel() {
  std::lock_guard lock(mutex_);
  if (!is_loading_ || cancelled_) return;
  core::debug_logger().info("[FILE QUEUE] Loading cancelled; {} waiting files dropped",
                            queue_.size());
  queue_.clear();
  cancelled_ = true;
  ++batch_;
  if (read_stop_) read_stop_->request();
  if (tracker_) tracker_->cleanup();
}

void FileLoadingQueue::register_completion_callback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  core::debug_logger().debug("[FILE QUEUE] Registered completion callback");
  if (is_loading_) {
    completion_callbacks_.push_back(std::move(callback));
    return;
  }
  core::debug_logger().debug("[FILE QUEUE] Not loading, calling callback immediately");
  spawn("file_queue_callback", [callback = std::move(callback)] {
    try {
      callback();
    } catch (const std::exception& e) {
      core::error_logger().error("Error in completion callback: {}", e.what());
    }
  });
}

bool FileLoadingQueue::is_loading() const {
  std::lock_guard lock(mutex_);
  return is_loading_;
}

void FileLoadingQueue::start_loading() {
  core::debug_logger().info("[FILE QUEUE] _start_loading called at {:.3f}", unix_now());
  is_loading_ = true;
  time_choice_for_all_.reset();
  tracker_ = std::make_shared<ProgressTracker>(queue_.size());
  tracker_->start();
  spawn("file_queue_worker", [this] { worker(); });
}

void FileLoadingQueue::spawn(std::string name, std::function<void()> body) {
  std::erase_if(threads_, [](const Thread& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back(
      {done, std::jthread([name = std::move(name), body = std::move(body), done]() mutable {
         core::run_thread_body(name, [&] {
           platform::run_current_thread_in_background();
           body();
         });
         // What the body holds goes while the thread counts as running: a done thread is
         // joined under the queue's lock, and has nothing left to do that could take it.
         body = nullptr;
         done->store(true);
       })});
}

std::vector<document::Id> open_datasets(const std::vector<LoadedDataset>& datasets) {
  FilesOpened opened;
  if (datasets.empty()) return opened.files;
  // Each file's row, and its channels' rows, are made as its record is added, timed as the
  // sidebar entries of one loaded file.
  const auto& perf = core::perf_logger();
  const double call_start = core::monotonic_seconds();
  perf.debug("Starting main loop...");
  const double loop_start = core::monotonic_seconds();
  for (const auto& dataset : datasets) {
    const double item_start = core::monotonic_seconds();
    perf.debug("Processing item: {}", dataset.name);
    const char* const kind =
        dataset.model && dataset.model->is_lazy() ? "LazyFileWidget" : "FileWidget";
    perf.debug("Starting {} creation...", kind);
    const double created = core::monotonic_seconds();
    opened.files.push_back(files::open_file(dataset.name, dataset.model));
    perf.debug("{} creation: {:.1f}ms", kind, ms_since(created));
    perf.debug("Total item processing: {:.1f}ms", ms_since(item_start));
  }
  perf.debug("Batch processing: {:.1f}ms", ms_since(loop_start));
  perf.debug("Main loop completed: {:.1f}ms", ms_since(loop_start));
  core::app().events().publish(opened);
  perf.debug("_create_file_widgets TOTAL: {:.1f}ms", ms_since(call_start));
  return opened.files;
}

namespace {

// Opens the datasets of one file on the UI thread and waits until they are open.
void open_on_ui_thread(std::vector<LoadedDataset> datasets) {
  if (datasets.empty()) return;
  gui::ui::call([datasets = std::move(datasets)] { open_datasets(datasets); }, "open_datasets")
      .get();
}

}  // namespace

void FileLoadingQueue::worker() {
  std::shared_ptr<ProgressTracker> tracker;
  std::vector<std::function<void()>> callbacks;
  const core::Logger& log = core::debug_logger();
  try {
    {
      std::lock_guard lock(mutex_);
      log.info("[FILE QUEUE] Starting loading worker at {:.3f} with {} files", unix_now(),
               queue_.size());
      log_sidebar_visible(window_, "in worker");
    }
    for (;;) {
      std::filesystem::path path;
      std::uint64_t batch;
      auto read_stop = std::make_shared<core::ReadStop>();
      {
        std::lock_guard lock(mutex_);
        tracker = tracker_;
        batch = batch_;
        read_stop_ = read_stop;
        if (queue_.empty()) {
          log.debug("Queue is empty, exiting worker");
          log.info("[FILE QUEUE] All files loaded at {:.3f}, cleaning up", unix_now());
          log_sidebar_visible(window_, "at loading end");
          is_loading_ = false;
          cancelled_ = false;
          log.debug("Calling cleanup on progress tracker");
          tracker->cleanup();
          callbacks = std::exchange(completion_callbacks_, {});
          break;
        }
        path = queue_.front();
        queue_.pop_front();
        core::debug_logger().debug("Loading file: {} ({} remaining)", path.string(), queue_.size());
      }
      tracker->start_file(path);
      try {
        const auto start = std::chrono::steady_clock::now();
        AskTimeColumn ask;
        if (std::lock_guard lock(mutex_); window_.viewport)
          ask = [this](const TimeColumnRequired& request) { return ask_time_column(request); };
        std::vector<LoadedDataset> datasets;
        try {
          const core::ScopedReadStop stoppable(read_stop);
          datasets = load_single_file(path, ask, [this] { return time_choice_for_all_; });
        } catch (const core::ReadStopped&) {
          core::debug_logger().info("Loading of {} was stopped", path.string());
        }
        if (std::lock_guard lock(mutex_); batch != batch_) {
          core::debug_logger().info("Loading of {} was cancelled; what it read is dropped",
                                    path.string());
          continue;
        }
        trim_after_wide_tables(datasets);
        const auto opening = std::chrono::steady_clock::now();
        open_on_ui_thread(std::move(datasets));
        const auto opened = std::chrono::steady_clock::now();
        const auto ms = [](auto from, auto to) {
          return std::chrono::duration<double, std::milli>(to - from).count();
        };
        core::perf_logger().debug("_create_file_widgets took {:.1f}ms", ms(opening, opened));
        core::perf_logger().debug("Loading {} took {:.1f}ms", path.filename().string(),
                                  ms(start, opened));
      } catch (const std::exception& e) {
        core::error_logger().error("Failed to load '{}': {}", path.string(), e.what());
        log.error("[FILE QUEUE] Load error traceback:\n{}",
                  core::describe_failure(std::current_exception()));
        show_error_notification("Failed to load '" + path.filename().string() + "': " + e.what());
      }
      const std::size_t completed = tracker->increment();
      log.debug("File loaded, updating progress: {}/{}", completed, tracker->total());
      tracker->update_ui();
    }
  } catch (const std::exception& e) {
    core::error_logger().error("Error in file loading worker: {}", e.what());
    show_error_notification(std::string("File loading failed: ") + e.what());
    std::lock_guard lock(mutex_);
    is_loading_ = false;
    cancelled_ = false;
    if (tracker_) tracker_->cleanup();
    callbacks = std::exchange(completion_callbacks_, {});
  }
  log.info("[FILE QUEUE] Loading worker completed at {:.3f}", unix_now());
  platform::freeze_long_lived();
  log.info("[FILE QUEUE] Invoking {} completion callbacks", callbacks.size());
  for (const auto& callback : callbacks) {
    log.debug("[FILE QUEUE] Calling completion callback: {}",
              core::type_name(callback.target_type()));
    try {
      callback();
    } catch (const std::exception& e) {
      core::error_logger().error("Error in completion callback: {}", e.what());
      log.error("[FILE QUEUE] Callback error traceback:\n{}",
                core::describe_failure(std::current_exception()));
    }
  }
}

// Hides the progress popup while the user answers; an answer applied to all files is kept
// for the rest of the batch.
TimeChoice FileLoadingQueue::ask_time_column(const TimeColumnRequired& request) {
  std::size_t remaining;
  std::shared_ptr<ProgressTracker> tracker;
  gui::Viewport* viewport;
  ThemeColor color;
  {
    std::lock_guard lock(mutex_);
    remaining = queue_.size();
    tracker = tracker_;
    viewport = window_.viewport;
    color = window_.color;
  }
  tracker->pause();
  TimeColumnAnswer answer;
  try {
    answer = loaders::ask_time_column(*viewport, request, static_cast<int>(remaining), color);
  } catch (...) {
    tracker->resume();
    throw;
  }
  tracker->resume();
  if (answer.apply_to_all) time_choice_for_all_ = answer.choice;
  return answer.choice;
}

FileLoadingQueue& file_queue() {
  static FileLoadingQueue queue;
  return queue;
}

void load_timeseries_data(const std::vector<std::filesystem::path>& paths) {
  core::debug_logger().info("[FILE LOAD] load_timeseries_data called at {:.3f} with {} files",
                            unix_now(), paths.size());
  if (paths.empty()) return;
  std::vector<std::filesystem::path> data_paths;
  std::optional<std::filesystem::path> workspace;
  for (const auto& path : paths) {
    if (!is_workspace_path(path))
      data_paths.push_back(path);
    else if (!workspace)
      workspace = path;
  }
  // Added files are an edit of the workspace they join.
  const auto queue_data_files = [data_paths] {
    if (data_paths.empty()) return;
    file_queue().add_files(data_paths);
    core::debug_logger().info("[FILE LOAD] Files added to queue at {:.3f}", unix_now());
    core::workspace_state().mark_dirty();
  };
  if (workspace && core::app().services<OpenServices>().open_workspace) {
    // Data files dropped with a workspace wait until the workspace question is settled, so
    // that a workspace being rebuilt never clears them, and the files mark the workspace that
    // is open then.
    core::app().services<OpenServices>().open_workspace(*workspace, queue_data_files);
    return;
  }
  if (workspace) show_error_notification("\".trazzo\" is not a supported file type");
  queue_data_files();
}

std::vector<std::filesystem::path> dropped_paths(const gui::DropData& drop) {
  if (const auto* files = std::any_cast<gui::FileList>(&drop.payload)) return *files;
  std::vector<std::filesystem::path> lines;
  if (const auto* text = std::any_cast<std::string>(&drop.payload)) {
    std::size_t start = 0;
    while (start <= text->size()) {
      const auto end = std::min(text->find('\n', start), text->size());
      if (end > start) lines.emplace_back(text->substr(start, end - start));
      start = end + 1;
    }
  }
  return lines;
}

}  // namespace trazzo::loaders
