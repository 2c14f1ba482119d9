#include "app/workspace_commands.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/config_file.hpp"
#include "core/logging.hpp"
#include "core/strings.hpp"
#include "core/thread_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/dialogs.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "platform/memory.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/tab_document.hpp"
#include "workspace/serializer.hpp"
#include "workspace/services.hpp"

namespace trazzo::app {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

std::atomic<bool> running{false};
std::atomic<bool> loading{false};         // the running operation is a load
std::atomic<bool> load_cancelled{false};  // what the running load reads is dropped
std::atomic<bool> save_wrote{false};      // the running or last save put its file in place
std::mutex worker_mutex;
std::jthread worker;

bool take_guard() {
  bool expected = false;
  return running.compare_exchange_strong(expected, true);
}

void start_worker(std::string name, std::function<void()> body) {
  std::lock_guard lock(worker_mutex);
  if (worker.joinable()) worker.join();  // the previous operation has already ended
  worker = std::jthread(core::guarded(std::move(name), std::move(body)));
}

// Progress from the worker, shown on the UI thread.
// The modal progress window of a save or a load, which the shell shows.
void show_progress(std::string_view title, const std::string& status, float fraction,
                   std::function<void()> on_cancel = {}) {
  if (const auto& show = core::app().services<WorkspaceCommandServices>().show_progress)
    show(title, status, fraction, std::move(on_cancel));
}

void close_progress(std::string_view title) {
  if (const auto& close = core::app().services<WorkspaceCommandServices>().close_progress)
    close(title);
}

workspace::ProgressCallback popup_progress(std::string_view title) {
  return [title](double fraction, const std::string& status) {
    gui::ui::post(
        [title, fraction, status] { show_progress(title, status, static_cast<float>(fraction)); },
        "workspace_progress");
    gui::ui::wake();
  };
}

std::string file_name(const std::filesystem::path& path) { return path.filename().string(); }

// How long one slice of a workspace's rebuild may hold the UI thread.
constexpr double apply_slice_seconds = 0.03;

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

// Asks on the UI thread whether the load may read the files a workspace names outside itself,
// and waits for the answer on the loading thread. A cancelled load stops waiting: no.
bool ask_to_read_outside(const std::vector<std::filesystem::path>& paths) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto answered = answer->get_future();
  std::vector<std::string> lines;
  for (const auto& path : paths) lines.push_back(path.string());
  gui::ui::post(
      [answer, lines] {
        const std::string message =
            lines.size() == 1
                ? "This workspace reads its data from a file outside itself. Read it only if "
                  "you trust where the workspace came from."
                : "This workspace reads its data from " + std::to_string(lines.size()) +
                      " files outside itself. Read them only if you trust where the workspace "
                      "came from.";
        gui::show_list_confirm_dialog(
            std::string(outside_files_title), message, lines,
            [answer](bool yes) { answer->set_value(yes); }, "Read Files", "Skip Them");
      },
      "workspace_outside_files");
  gui::ui::wake();
  while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (load_cancelled) return false;
  return answered.get();
}

// Names the files a load could not restore.
void report_unrestored(const std::vector<workspace::UnrestoredFile>& files) {
  if (files.empty()) return;
  std::vector<std::string> parts;
  for (const auto& file : files) parts.push_back(file.file.label + " (" + file.reason + ")");
  gui::show_warning_notification(
      (files.size() == 1 ? std::string("Could not restore 1 file: ")
                         : "Could not restore " + std::to_string(files.size()) + " files: ") +
      joined(parts, "; ") + ". Saving the workspace keeps what it holds of them.");
}

// Names the values of tab and cell records the load could not read, and what they cost.
void report_flaws(const std::vector<document::ReadFlaw>& flaws) {
  if (flaws.empty()) return;
  constexpr std::size_t listed = 8;
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < flaws.size() && i < listed; ++i)
    parts.push_back(flaws[i].where + ": " + flaws[i].problem);
  if (flaws.size() > listed)
    parts.push_back(fmt::format("{} more in the log", flaws.size() - listed));
  gui::show_warning_notification(
      "Some values of the workspace could not be read; what they set is restored as a new tab "
      "or cell has it: " +
      joined(parts, "; ") + ".");
}

// Ends `held` once the tab bars show the tabs the load left selected (a bar shows a tab picked
// for it a frame or two late, and drew the first of its tabs meanwhile), after a few frames at
// most: only the tabs on show are made.
void release_when_tabs_shown(std::shared_ptr<plotting::TabBuildsHeld> held, int frames_left = 10) {
  gui::ui::post_after_frame(
      [held = std::move(held), frames_left]() mutable {
        const auto bar =
            core::app().services<plotting::TabDocumentServices>().plot_book_tab_bar.lock();
        if (frames_left > 0 && bar && !plotting::shown_tabs_settled(*bar))
          release_when_tabs_shown(std::move(held), frames_left - 1);
      },
      "workspace_tabs_shown");
}

}  // namespace

std::filesystem::path with_workspace_extension(std::filesystem::path path) {
  if (!core::iends_with(path.string(), ".trazzo")) path += ".trazzo";
  return path;
}

void start_new_workspace() {
  {
    const auto quiet = core::workspace_state().suppress();
    workspace::clear_workspace();
    if (const auto& add_book = core::app().services<WorkspaceCommandServices>().add_plot_book)
      add_book("Book 1");
  }
  core::workspace_state().reset_new();
  core::debug_logger().info("New workspace created");
  platform::trim_process_memory();
}

bool operation_running() { return running.load(); }
bool load_running() { return running.load() && loading.load(); }
bool save_wrote_its_file() { return save_wrote.load(); }

void cancel_load() {
  if (!load_running()) return;
  load_cancelled = true;
  close_progress(loading_title);
  log().info("Workspace load cancelled");
}

void join_worker() {
  std::lock_guard lock(worker_mutex);
  if (worker.joinable()) worker.join();
}

void save_current_workspace(std::function<void()> on_complete) {
  if (auto path = core::workspace_state().path())
    save_workspace_to(*path, std::move(on_complete));
  else
    save_workspace_dialog(std::move(on_complete));
}

void save_workspace_dialog(std::function<void()> on_complete) {
  const auto& services = core::app().services<WorkspaceCommandServices>();
  if (!services.save_path) return;
  services.save_path(
      [on_complete = std::move(on_complete)](std::optional<std::filesystem::path> path) {
        if (!path || path->empty()) return;
        const std::filesystem::path target = with_workspace_extension(*path);
        // The dialog asked about the name it was given; the extension may name another file.
        std::error_code error;
        if (target != *path && std::filesystem::exists(target, error))
          gui::ask_to_replace(target,
                              [target, on_complete] { save_workspace_to(target, on_complete); });
        else
          save_workspace_to(target, on_complete);
      });
}

namespace {

// Reads the workspace for the save and writes it on a worker (the save guard taken).
void start_save(const std::filesystem::path& path, std::function<void()> on_complete) {
  try {
    auto snapshot = std::make_shared<workspace::WorkspaceSnapshot>(workspace::capture_workspace());
    if (!snapshot->series_without_file.empty()) {
      gui::show_warning_notification(
          "Their file was closed, so these series cannot be restored from the saved workspace: " +
          joined(snapshot->series_without_file, ", "));
    }
    if (!snapshot->unheld_files.empty())
      gui::show_info_notification(
          "Lines whose file was closed or no longer has their column are saved with the data "
          "they show, as files of their own: " +
          joined(snapshot->unheld_files, ", "));
    start_worker("workspace_save", [snapshot, path, on_complete] {
      try {
        const auto progress = popup_progress(saving_title);
        auto written = std::make_shared<workspace::WrittenWorkspace>(
            workspace::write_workspace(*snapshot, path, progress));
        save_wrote = true;
        workspace::remember_saved_entries(written->entries, path);
        progress(1.0, "Save complete!");
        log().info("Workspace saved successfully to {}", path.string());
        gui::ui::post(
            [path, on_complete, written] {
              try {
                close_progress(saving_title);
                core::workspace_state().mark_saved(path);
                core::remember_folder(workspace_folder_key, path.parent_path());
                workspace::carry_files(std::move(written->carried));
                gui::show_success_notification("Workspace saved: " + file_name(path));
                // What the save held goes back to the system.
                platform::trim_process_memory();
                if (!written->not_kept.empty())
                  gui::show_warning_notification(
                      "These files could not be restored when the workspace was opened, and "
                      "their saved data has gone since, so the saved workspace lacks them: " +
                      joined(written->not_kept, ", "));
                log().info("Workspace saved successfully");
                running = false;
                if (on_complete) on_complete();
              } catch (const std::exception& e) {
                running = false;
                gui::show_error_notification(
                    std::string("Failed to save: the file was written, but ") + e.what());
              }
            },
            "workspace_saved");
      } catch (const workspace::FileNotSaved& e) {
        // Not one file of the workspace is to be lost unseen: the refusal asks to be read.
        const std::string text = "The workspace was not saved: the data of '" + e.file +
                                 "' cannot be written, because " + e.why +
                                 ". The workspace file on disk is as it was.";
        gui::ui::post(
            [text] {
              close_progress(saving_title);
              log().error("Failed to save workspace: {}", text);
              gui::show_message_dialog("Workspace Not Saved", text);
              running = false;
            },
            "workspace_save_refused");
      } catch (const std::exception& e) {
        const std::string text = e.what();
        gui::ui::post(
            [text] {
              close_progress(saving_title);
              gui::show_error_notification("Failed to save: " + text);
              log().error("Failed to save workspace: {}", text);
              running = false;
            },
            "workspace_save_failed");
      }
      gui::ui::wake();
    });
  } catch (const std::exception& e) {
    close_progress(saving_title);
    gui::show_error_notification(std::string("Failed to save: ") + e.what());
    log().error("Failed to save workspace: {}", e.what());
    running = false;
  }
}

}  // namespace

void save_workspace_to(const std::filesystem::path& path, std::function<void()> on_complete) {
  if (!take_guard()) {
    log().info("Save already in progress - ignoring duplicate request");
    return;
  }
  save_wrote = false;
  show_progress(saving_title, "Initializing...", 0.0f);
  // The popup is on the screen before the workspace is read for the save.
  gui::ui::post_after_frame(
      [path, on_complete = std::move(on_complete)] { start_save(path, on_complete); },
      "workspace_save_start");
}

void load_workspace_dialog() {
  const auto& services = core::app().services<WorkspaceCommandServices>();
  if (!services.open_path) return;
  services.open_path([](std::optional<std::filesystem::path> path) {
    if (path && !path->empty()) load_workspace_file(*path);
  });
}

void load_workspace_file(const std::filesystem::path& path, std::function<void()> settled) {
  if (!take_guard()) {
    log().info("A workspace save or load is in progress - ignoring request to load {}",
               path.string());
    gui::show_warning_notification("Please wait until the running save or load has finished");
    if (settled) settled();
    return;
  }
  loading = true;
  load_cancelled = false;
  show_progress(loading_title, "Initializing...", 0.0f, [] { cancel_load(); });
  gui::ui::wake();
  start_worker("workspace_load", [path, settled] {
    // A cancelled load ends quietly: its progress window is already closed.
    const auto dropped = [settled] {
      if (!load_cancelled) return false;
      log().info("The cancelled workspace load has ended; what it read is dropped");
      loading = false;
      running = false;
      if (settled) settled();
      return true;
    };
    const auto fail = [settled, dropped](const std::string& text) {
      if (dropped()) return;
      loading = false;
      close_progress(loading_title);
      gui::show_error_notification("Failed to load: " + text);
      log().error("Failed to load workspace: {}", text);
      running = false;
      if (settled) settled();
    };
    try {
      const workspace::ProgressCallback progress = [shown = popup_progress(loading_title)](
                                                       double f, const std::string& s) {
        if (!load_cancelled) shown(f, s);
      };
      auto loaded = std::make_shared<workspace::LoadedWorkspace>(
          workspace::read_workspace(path, progress, ask_to_read_outside));
      auto apply = std::make_shared<workspace::WorkspaceApply>(*loaded);
      const auto finished = [loaded, apply, settled] {
        core::workspace_state().mark_loaded(loaded->path);
        core::remember_folder(workspace_folder_key, loaded->path.parent_path());
        close_progress(loading_title);
        if (const std::size_t lost = apply->failed_tabs(); lost > 0)
          gui::show_warning_notification(
              fmt::format("Workspace loaded: {}, but {} plot {} could not be restored",
                          file_name(loaded->path), lost, lost == 1 ? "tab" : "tabs"));
        else
          gui::show_success_notification("Workspace loaded: " + file_name(loaded->path));
        report_unrestored(loaded->unrestored);
        report_flaws(loaded->manifest.flaws);
        log().info("Workspace loaded successfully");
        loading = false;
        running = false;
        platform::trim_process_memory();
        platform::freeze_long_lived();
        if (settled) settled();
      };
      // One slice per UI-queue entry; frames are drawn between them, and the tabs the slices
      // add are made only once the last has run and the tab bars show the tabs the load leaves
      // selected.
      auto step = std::make_shared<std::function<void()>>();
      *step = [loaded, apply, fail, dropped, finished, weak = std::weak_ptr(step),
               held = std::shared_ptr<plotting::TabBuildsHeld>()]() mutable {
        if (!held) held = std::make_shared<plotting::TabBuildsHeld>();
        if (load_cancelled.load()) {
          // What was rebuilt so far is no workspace the user chose: a new one takes its place.
          if (apply->started()) start_new_workspace();
          dropped();
          return;
        }
        try {
          bool done = false;
          {
            const auto quiet = core::workspace_state().suppress();
            done = apply->step(apply_slice_seconds, [](double fraction, const std::string& status) {
              show_progress(loading_title, status, static_cast<float>(fraction));
            });
          }
          if (done) {
            release_when_tabs_shown(std::move(held));
            return finished();
          }
          if (const auto next = weak.lock())
            gui::ui::post([next] { (*next)(); }, "workspace_apply");
          gui::ui::wake();
        } catch (const std::exception& e) {
          fail(e.what());
        }
      };
      gui::ui::post([step] { (*step)(); }, "workspace_apply");
    } catch (const std::exception& e) {
      gui::ui::post([fail, text = std::string(e.what())] { fail(text); }, "workspace_load_failed");
    }
    gui::ui::wake();
  });
}

}  // namespace trazzo::app
