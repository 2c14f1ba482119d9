#pragma once
// Opening files: the one loading queue, which loads data files one after another on its
// worker "file_queue_worker", behind a progress window that shows only when a batch takes
// longer than a moment, and opens each loaded dataset as a file of the live document
// (files::open_file), with a window or without; the views that show files follow the records.

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/hooks.hpp"
#include "core/read_stop.hpp"
#include "data/load_result.hpp"
#include "document/document.hpp"
#include "gui/item.hpp"
#include "gui/viewport.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/time_column_dialog.hpp"

namespace trazzo::files {
struct FileModel;
}

namespace trazzo::loaders {

// Reads one data file completely with the program's loaders (get_loader), asking about time
// columns through `ask` and taking the batch's remembered answer from `fallback`.
data::LoadResult load_with_loaders(const std::filesystem::path& path, const AskTimeColumn& ask,
                                   const TimeFallback& fallback);

// What the shell lends the opening of files, reached as core::app().services<OpenServices>().
struct OpenServices {
  // Reads one data file completely on the calling thread (the file queue's worker), asking
  // about time columns through `ask` and taking the batch's remembered answer from
  // `fallback`; throws std::invalid_argument for a file it cannot handle (reported as a toast;
  // the batch goes on). The program's loaders unless a test lends its own reader.
  std::function<data::LoadResult(const std::filesystem::path&, const AskTimeColumn& ask,
                                 const TimeFallback& fallback)>
      load_file{load_with_loaders};
  // Opens a workspace file through the unsaved-changes guard; calls `settled` once on the UI
  // thread when the question is over: opened, cancelled or failed.
  std::function<void(std::filesystem::path, std::function<void()> settled)> open_workspace{};
};
// Every hook above, for the wiring test; a hook added to OpenServices goes here too.
constexpr auto hooks_of(std::type_identity<OpenServices>) {
  return std::tuple{core::hook("load_file", &OpenServices::load_file),
                    core::hook("open_workspace", &OpenServices::open_workspace)};
}

// Told on the UI thread once the datasets of one file read by the queue are open, in order.
struct FilesOpened {
  std::vector<document::Id> files;
};

// A dataset ready to be opened: columns in natural order after the time axis.
struct LoadedDataset {
  std::string name;
  std::shared_ptr<const files::FileModel> model;
};

// Runs the loader and turns its result into datasets. A file the loaders cannot handle gives
// an error notification (the path in its text replaced by the file name) and an empty list.
std::vector<LoadedDataset> load_single_file(const std::filesystem::path& path,
                                            const loaders::AskTimeColumn& ask = {},
                                            const loaders::TimeFallback& fallback = {});
// The first table of a file read as load_single_file reads it, asking nothing; none when the
// file cannot be read.
std::shared_ptr<const files::FileModel> load_file_model(const std::filesystem::path& path);

// UI thread: opens one file per dataset (files::open_file), tells FilesOpened and gives their
// uids.
std::vector<document::Id> open_datasets(const std::vector<LoadedDataset>& datasets);

// What a window shows of the queue: where the "Choose Time Column" dialog opens and in which
// colours, and the progress window of a batch (its text, its fraction and what its "Cancel"
// does). Without one, questions are answered automatically and no progress shows.
struct QueueWindow {
  gui::Viewport* viewport = nullptr;
  ThemeColor color;
  std::function<void(const std::string& text, float fraction, std::function<void()> cancel)>
      show_progress;
  std::function<void()> close_progress;
  // Any thread: whether the window's sidebar was drawn in its last frame, which the worker logs;
  // none (or no function) while the window has no sidebar.
  std::function<std::optional<bool>()> sidebar_visible;
};

// The display of one batch: a modal "Loading Files..." shown only once the batch has run
// for show_delay_s, with "Loading {n} / {total} files: {name}" and a bar.
class ProgressTracker : public std::enable_shared_from_this<ProgressTracker> {
 public:
  static constexpr double show_delay_s = 0.3;

  explicit ProgressTracker(std::size_t total) : total_(total) {}
  void start();  // arms the delayed show
  void start_file(const std::filesystem::path& path);
  std::size_t increment();
  void add_total(std::size_t files);
  std::size_t total() const;
  void update_ui();
  void pause();
  void resume();
  void cleanup();

  // "Loading {n} / {total} files: {name}", the name cut to 33 characters and "..." past 36.
  std::string text() const;
  float fraction() const;

 private:
  void arm();
  void show(std::uint64_t generation);
  void refresh_locked();
  // Closes the progress window if it shows; a pending show of it is dropped.
  void hide_locked();

  mutable std::mutex mutex_;
  std::size_t total_ = 0;
  std::size_t completed_ = 0;
  std::string current_name_;
  bool closed_ = false;
  bool paused_ = false;
  bool shown_ = false;
  std::uint64_t generation_ = 0;  // a show timer runs only for the generation it was armed in
};

class FileLoadingQueue {
 public:
  FileLoadingQueue() = default;
  ~FileLoadingQueue();
  FileLoadingQueue(const FileLoadingQueue&) = delete;
  FileLoadingQueue& operator=(const FileLoadingQueue&) = delete;

  void add_files(const std::vector<std::filesystem::path>& paths);
  // Ends the running batch: the files still waiting are dropped, the progress window closes,
  // and the file being read stops at the reader's next block (CSV and Parquet); what a read
  // that cannot stop gives is thrown away when it returns.
  void cancel();
  // Runs once after the running batch, or at once (on a thread of its own) when idle.
  void register_completion_callback(std::function<void()> callback);
  bool is_loading() const;
  // UI thread, before the first batch.
  void set_window(QueueWindow window);
  // UI thread: the window's progress display, when it has one.
  void show_progress(const std::string& text, float fraction);
  void close_progress();

 private:
  void start_loading();
  void worker();
  loaders::TimeChoice ask_time_column(const loaders::TimeColumnRequired& request);
  // Starts a thread; threads that have ended are joined first. Called with mutex_ held.
  void spawn(std::string name, std::function<void()> body);

  mutable std::mutex mutex_;
  std::deque<std::filesystem::path> queue_;
  bool is_loading_ = false;
  bool cancelled_ = false;   // the running batch was cancelled; files added later start a new one
  std::uint64_t batch_ = 0;  // raised by each cancel: a read begun in an older batch is dropped
  std::shared_ptr<core::ReadStop> read_stop_;  // of the file being read
  std::shared_ptr<ProgressTracker> tracker_;
  std::vector<std::function<void()>> completion_callbacks_;
  std::optional<loaders::TimeChoice> time_choice_for_all_;  // worker only, reset per batch
  QueueWindow window_;  // set on the UI thread before the worker reads it
  struct Thread {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<Thread> threads_;
};

FileLoadingQueue& file_queue();

// Where every request to open files arrives (menu, drops, command line). Data files go to
// the queue; a workspace file goes to the shell first, and data files dropped with it wait
// until the workspace question is settled.
void load_timeseries_data(const std::vector<std::filesystem::path>& paths);
// The paths of a drop from the desktop: a file list, or text holding one path a line.
std::vector<std::filesystem::path> dropped_paths(const gui::DropData& drop);

}  // namespace trazzo::loaders
