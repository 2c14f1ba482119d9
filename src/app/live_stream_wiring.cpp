#include "app/live_stream_wiring.hpp"

#include <atomic>
#include <map>

#include "app/main_window.hpp"
#include "core/logging.hpp"
#include "core/scope_guard.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "live/live_source.hpp"
#include "live/ui/live_connect.hpp"
#include "live/ui/services.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "sidebar/split_view.hpp"

namespace trazzo::app {

namespace {

// The live code's handle on a live file: it may be asked from any thread, and reaches the file
// by its record's uid and its data, never through the row.
class OpenedLiveFile : public live::LiveFileHandle,
                       public std::enable_shared_from_this<OpenedLiveFile> {
 public:
  OpenedLiveFile(std::string label, std::shared_ptr<files::FileModel> model)
      : model_(std::move(model)) {
    shared_->label.set(std::move(label));
  }

  const std::shared_ptr<LiveRowState>& shared() const { return shared_; }
  // UI thread: the file was opened under `uid`.
  void opened(document::Id uid) { uid_ = uid; }
  void give_up() { shared_->gone = true; }

  bool is_open() const override { return !shared_->gone; }
  std::string label() const override { return shared_->label.get(); }
  // The table becomes the file's, as long as the file is open with this data.
  void publish(std::shared_ptr<const data::Dataset> df) override {
    gui::ui::post(
        [self = shared_from_this(), df = std::move(df)]() mutable {
          if (self->uid_) files::replace_live_table(self->uid_, self->model_, std::move(df));
        },
        "live_publish");
  }
  // The tree draws the tag itself; the split view's labels are rewritten on the UI thread.
  void refresh_header() override {
    gui::ui::post(
        [] {
          if (auto* view = sidebar::active_split_view()) view->update_file_labels();
        },
        "live_status_labels");
    gui::ui::wake();
  }
  // The record of the file (UI thread); 0 until it is opened.
  document::Id uid() const { return uid_; }

 private:
  std::shared_ptr<LiveRowState> shared_ = std::make_shared<LiveRowState>();
  std::shared_ptr<files::FileModel> model_;
  document::Id uid_ = 0;
};

// What the live threads read of the open live files' records: their names, and whether they
// are still open. A file is closed once its record leaves the document, whoever still holds its
// row or its lines (UI thread).
class LiveFileRecords {
 public:
  void follow(document::Id file, const std::shared_ptr<LiveRowState>& state) {
    if (!changes_.active())
      changes_ = sidebar::live_document().subscribe([this](const document::Change& change) {
        if (const auto* renamed = std::get_if<document::FileRenamed>(&change))
          show(renamed->file);
        else if (const auto* removed = std::get_if<document::FileRemoved>(&change))
          closed(removed->file);
      });
    followed_[file] = state;
    show(file);
  }

 private:
  void show(document::Id file) {
    const auto it = followed_.find(file);
    if (it == followed_.end()) return;
    if (auto state = it->second.lock())
      state->label.set(sidebar::live_document().file(file).filename);
    else
      followed_.erase(it);
  }
  void closed(document::Id file) {
    const auto it = followed_.find(file);
    if (it == followed_.end()) return;
    if (auto state = it->second.lock()) state->gone = true;
    followed_.erase(it);
  }

  std::map<document::Id, std::weak_ptr<LiveRowState>> followed_;
  core::Subscription changes_;
};

LiveFileRecords& live_file_records() {
  // Never destroyed: handles outlive the program's statics.
  static LiveFileRecords& records = *new LiveFileRecords;
  return records;
}

// The streams of the live files being opened by their records' uids, for the rows the sidebar
// makes of those records (UI thread).
struct OpeningLiveFile {
  std::shared_ptr<live::PmuStream> stream;
  std::shared_ptr<LiveRowState> shared;
};
using OpeningLiveFiles = std::map<document::Id, OpeningLiveFile>;

std::shared_ptr<sidebar::FileWidget> make_live_row(const OpeningLiveFiles& opening,
                                                   document::Id file) {
  const auto it = opening.find(file);
  if (it == opening.end()) return nullptr;
  return std::make_shared<LivePmuFileWidget>(file, it->second.stream, it->second.shared);
}

std::shared_ptr<live::LiveFileHandle> open_live_file(
    live::NewLiveFile file, const std::shared_ptr<OpeningLiveFiles>& opening) {
  auto model = std::make_shared<files::FileModel>();
  model->df = file.df;
  model->metadata = std::move(file.metadata);
  model->live_stream = true;
  auto handle = std::make_shared<OpenedLiveFile>(file.label, model);
  gui::ui::post(
      [handle, model, opening, stream = file.stream, label = file.label] {
        if (!sidebar::selection().file_area()) {
          handle->give_up();
          return;
        }
        const document::Id uid = document::new_id();
        (*opening)[uid] = {stream, handle->shared()};
        const core::AtExit forget([&] { opening->erase(uid); });
        files::open_file(label, model, uid);
        handle->opened(uid);
        live_file_records().follow(uid, handle->shared());
        sidebar::selection().refresh();
        sidebar::apply_file_search_global();
        gui::ui::wake();
      },
      "create_live_file");
  return handle;
}

void show_notification(std::string_view kind, std::string_view message) {
  std::string text(message);
  if (kind == "success")
    gui::show_success_notification(std::move(text));
  else if (kind == "warning")
    gui::show_warning_notification(std::move(text));
  else if (kind == "error")
    gui::show_error_notification(std::move(text));
  else
    gui::show_info_notification(std::move(text));
}

// Every plot tab's grid, book by book.
std::vector<std::shared_ptr<plotting::PlotTab>> all_plot_tabs() {
  const auto books = main_window().plot_book_tab_bar.lock();
  return books ? plotting::bound_plot_tabs(books.get())
               : std::vector<std::shared_ptr<plotting::PlotTab>>{};
}

// The live updater's new tables by their files' records (UI thread).
plotting::live::LiveTableMap tables_by_file(const live::LiveTables& tables) {
  plotting::live::LiveTableMap out;
  for (const auto& [file, df] : tables) {
    const auto* handle = dynamic_cast<const OpenedLiveFile*>(file.get());
    if (handle && handle->uid()) out[handle->uid()] = df;
  }
  return out;
}

std::vector<live::PlotCellId> refresh_live_plots(const live::LiveTables& tables, bool mouse_down) {
  const auto files = gui::ui::call([&] { return tables_by_file(tables); }, "live_files").get();
  const auto touched = plotting::live::refresh_live_plots(files, mouse_down);
  return {touched.begin(), touched.end()};
}

}  // namespace

LivePmuFileWidget::LivePmuFileWidget(document::Id uid, std::shared_ptr<live::PmuStream> stream,
                                     std::shared_ptr<LiveRowState> shared)
    : FileWidget(uid), live_stream_(std::move(stream)), shared_(std::move(shared)) {}

LivePmuFileWidget::~LivePmuFileWidget() { shared_->gone = true; }

void add_live_file_menu_entries(sidebar::FileWidget& file, gui::Item& menu) {
  const auto* live_row = dynamic_cast<const LivePmuFileWidget*>(&file);
  if (const auto stream = live_row ? live_row->live_stream() : nullptr)
    live::add_live_stream_menu_entries(stream, menu);
}

void install_live_services() {
  core::app().services<live::LiveUiServices>() = {
      .file_dialog = program_file_dialog,
      .dialog_parent = program_dialog_parent,
  };
  live::LiveServices services;
  services.notify = show_notification;
  const auto opening = std::make_shared<OpeningLiveFiles>();
  services.open_file = [opening](live::NewLiveFile file) {
    return open_live_file(std::move(file), opening);
  };
  services.wake = [] { gui::ui::wake(); };
  services.serve_ui = [] {
    if (auto* queue = gui::ui::installed(); queue && gui::ui::is_ui_thread()) queue->run_pending();
  };
  services.mouse_down = [] {
    return gui::ui::call(plotting::live::mouse_button_down, "live_mouse_down").get();
  };
  services.refresh_live_plots = refresh_live_plots;
  services.recompute_plots = [](const std::vector<live::PlotCellId>& cells) {
    gui::ui::post([cells] { plotting::live::recompute_plots(cells); }, "live_recompute");
  };
  services.update_all_follow_controls = [] {
    gui::ui::post(plotting::live::update_all_follow_controls, "live_follow_controls");
  };
  services.stop_all_glides = [] {
    gui::ui::post(plotting::live::glide::stop_all, "live_stop_glides");
  };
  live::set_live_services(std::move(services));
  auto& lines = core::app().services<plotting::live::LiveLinesServices>();
  lines.plot_tabs = all_plot_tabs;
  lines.charge_live_memory = live::charge_live_memory;
  auto& sidebar_services = core::app().services<sidebar::SidebarServices>();
  sidebar_services.extra_file_entries = add_live_file_menu_entries;
  sidebar_services.make_file_row = [opening](document::Id file) {
    return make_live_row(*opening, file);
  };
}

}  // namespace trazzo::app
