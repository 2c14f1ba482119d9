#include "gui/file_dialog_window.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/natural_sort.hpp"
#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "core/utf8_path.hpp"
#include "gui/containers.hpp"
#include "gui/dialogs.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui {

namespace {

constexpr float window_width = 640;
constexpr float window_height = 440;
constexpr float button_width = 80;
// Below the list: the message, the filter and the buttons, and for a save the name field.
constexpr float footer_height = 64;
constexpr float name_row_height = 28;
// The setting that keeps, per dialog title, the folder the user last chose from.
constexpr std::string_view last_folders_key = "file_dialog_folders";

struct Entry {
  std::filesystem::path path;
  bool is_folder = false;
};

// Folders first, then names in natural order; case does not split the list ("Upper.csv" sorts
// among the u's).
bool listed_before(const Entry& a, const Entry& b) {
  if (a.is_folder != b.is_folder) return a.is_folder;
  const std::string name_a = a.path.filename().string(), name_b = b.path.filename().string();
  const std::string lower_a = core::to_lower(name_a), lower_b = core::to_lower(name_b);
  if (lower_a != lower_b) return core::natural_less(lower_a, lower_b);
  return core::natural_less(name_a, name_b);
}

// What the window asks for: files to open, a folder, or (with a file name) one path to save to.
struct Question {
  std::string title;
  std::string default_location;
  bool allow_multiple_files = false;
  std::vector<platform::FileFilter> filters;
  std::optional<std::string> save_name;
  bool location_first = false;  // the default location before the folder last used
  bool folders = false;         // the folder shown is chosen; only folders are listed
};

// The dialog's state: the window owns it (as its user data) and the widgets' hooks reach it
// weakly, so closing the window releases everything.
class FileWindow : public std::enable_shared_from_this<FileWindow> {
 public:
  FileWindow(Question question, platform::FilesChosen done)
      : request_(std::move(question)), done_(std::move(done)) {}

  std::shared_ptr<Window> build() {
    PopupRegistry& registry = popup_registry();
    registry.close_all_popups();
    auto window = std::make_shared<Window>(title());
    window_ = window;
    window->theme = registry.border_theme;
    window->modal = true;
    window->closable = true;
    window->no_collapse = true;
    const ImVec2 viewport = registry.viewport_size();
    window->set_pos({std::max(0.0f, viewport.x / 2 - window_width / 2),
                     std::max(0.0f, viewport.y / 2 - window_height / 2)});
    window->set_size({window_width, window_height});
    window->user_data = shared_from_this();
    std::weak_ptr<FileWindow> self = shared_from_this();
    window->hooks.close.clear();
    window->hooks.close.add([self](Item&) { with(self, [](FileWindow& w) { w.finish({}); }); });
    window->hooks.key_press.add([self](Item&, const KeyEvent& key) {
      if (key.key == GLFW_KEY_ESCAPE) with(self, [](FileWindow& w) { w.finish({}); });
    });

    auto top = window->add<HorizontalLayout>();
    auto up = top->add<Button>("Up##parent_folder");
    up->hooks.callback.add([self](Item&) {
      with(self, [](FileWindow& w) { w.open_folder(w.folder_.parent_path()); });
    });
    folder_field_ = top->add<InputText>("##folder");
    folder_field_->width = -1;
    folder_field_->on_enter = true;
    folder_field_->hooks.callback.add([self](Item& item) {
      with(self, [&item](FileWindow& w) { w.go_to(static_cast<InputText&>(item).value); });
    });

    list_ = window->add<ChildWindow>("##entries");
    list_->border = true;
    list_->size = {0, -(footer_height + (saving() ? name_row_height : 0))};
    message_ = window->add<Text>("##message");
    if (saving()) {
      auto name_row = window->add<HorizontalLayout>();
      name_row->add<Text>("File name:");
      name_field_ = name_row->add<InputText>("##file_name");
      name_field_->width = -1;
      name_field_->value = *request_.save_name;
      name_field_->on_enter = true;
      name_field_->hooks.callback.add(
          [self](Item&) { with(self, [](FileWindow& w) { w.save(); }); });
    }

    auto bottom = window->add<HorizontalLayout>();
    std::vector<std::string> labels;
    for (const auto& filter : request_.filters) labels.push_back(filter.label);
    filter_ = bottom->add<Combo>(labels, "##file_filter");
    filter_->width = 220;
    filter_->set_show(!request_.folders);
    if (!labels.empty()) filter_->value = labels.front();
    filter_->hooks.callback.add([self](Item&) { with(self, [](FileWindow& w) { w.refresh(); }); });
    auto buttons = window->add<HorizontalLayout>();
    buttons->align = HorizontalLayout::Align::right;
    auto cancel = buttons->add<Button>("Cancel");
    cancel->size = {button_width, 0};
    cancel->hooks.callback.add([self](Item&) { with(self, [](FileWindow& w) { w.finish({}); }); });
    open_ = buttons->add<Button>(saving() ? "Save" : request_.folders ? "Select" : "Open");
    open_->size = {button_width, 0};
    open_->hooks.callback.add([self](Item&) {
      with(self, [](FileWindow& w) {
        if (w.saving())
          w.save();
        else if (w.request_.folders)
          w.select_folder();
        else
          w.finish(w.chosen());
      });
    });

    open_folder(start_folder());
    if (auto host = registry.host()) host->attach(window);
    return window;
  }

 private:
  bool saving() const { return request_.save_name.has_value(); }

  template <class F>
  static void with(const std::weak_ptr<FileWindow>& weak, F&& action) {
    if (auto window = weak.lock()) action(*window);
  }

  // The folder this dialog was last used in, else the request's (the request's first when it
  // says so), else home.
  std::filesystem::path start_folder() const {
    std::error_code error;
    std::filesystem::path remembered;
    if (const auto folders = core::preferences().get(last_folders_key); folders.is_object())
      if (const auto it = folders.find(title()); it != folders.end() && it->is_string())
        remembered = core::path_from_utf8(it->get<std::string>());
    std::filesystem::path requested = platform::expand_home(request_.default_location);
    if (request_.location_first) std::swap(remembered, requested);
    for (const auto& candidate :
         {remembered, requested, platform::expand_home("~"), std::filesystem::current_path(error)})
      if (!candidate.empty() && std::filesystem::is_directory(candidate, error)) return candidate;
    return "/";
  }

  std::string title() const {
    return !request_.title.empty() ? request_.title : saving() ? "Save" : "Open";
  }

  void remember_folder(const std::filesystem::path& folder) const {
    core::Json folders = core::preferences().get(last_folders_key);
    if (!folders.is_object()) folders = core::Json::object();
    folders[title()] = folder.string();
    core::preferences().set(last_folders_key, std::move(folders));
    core::preferences().save_in_background();
  }

  // The path field: a folder opens, a file is chosen as it stands (saving: named in its folder).
  // A relative path starts from the folder shown.
  void go_to(const std::string& text) {
    std::filesystem::path target = platform::expand_home(core::trim(text));
    if (target.is_relative()) target = folder_ / target;
    std::error_code error;
    if (std::filesystem::is_directory(target, error))
      open_folder(target);
    else if (std::filesystem::is_regular_file(target, error) && saving()) {
      open_folder(target.parent_path());
      name_field_->value = target.filename().string();
    } else if (std::filesystem::is_regular_file(target, error) && !request_.folders)
      finish({target});
    else
      message_->set_label((request_.folders ? "No such folder: " : "No such folder or file: ") +
                          target.string() + "##message");
  }

  // The folder the path field names (which the user may have typed without going there).
  void select_folder() {
    std::filesystem::path folder = platform::expand_home(core::trim(folder_field_->value));
    if (folder.is_relative()) folder = folder_ / folder;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      message_->set_label("No such folder: " + folder.string() + "##message");
      return;
    }
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    finish({error ? folder : canonical});
  }

  void open_folder(std::filesystem::path folder) {
    std::error_code error;
    folder = std::filesystem::weakly_canonical(folder, error);
    std::vector<Entry> entries;
    std::filesystem::directory_iterator it(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error) {
      message_->set_label("Cannot open " + folder.string() + ": " + error.message() + "##message");
      return;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      const std::string name = it->path().filename().string();
      if (name.starts_with('.')) continue;
      std::error_code type_error;
      const bool is_folder = it->is_directory(type_error);
      if (request_.folders && !is_folder) continue;
      entries.push_back({it->path(), is_folder});
    }
    std::sort(entries.begin(), entries.end(), listed_before);
    folder_ = folder;
    entries_ = std::move(entries);
    folder_field_->value = folder_.string();
    refresh();
  }

  const platform::FileFilter* current_filter() const {
    for (const auto& filter : request_.filters)
      if (filter.label == filter_->value) return &filter;
    return nullptr;
  }

  void refresh() {
    list_->clear_children();
    const platform::FileFilter* filter = current_filter();
    std::erase_if(selected_, [filter](const std::filesystem::path& p) {
      return filter && !matches_filter(p, *filter);
    });
    std::weak_ptr<FileWindow> self = shared_from_this();
    for (const auto& entry : entries_) {
      if (!entry.is_folder && filter && !matches_filter(entry.path, *filter)) continue;
      const std::string name = entry.path.filename().string();
      auto row = list_->add<Selectable>(entry.is_folder ? name + "/" : name);
      row->value = is_selected(entry.path);
      row->user_data = entry.path;
      row->hooks.callback.add([self, entry](Item& item) {
        with(self, [&entry, &item](FileWindow& w) {
          // The second press of a double click that opened a folder lands on a row of the new
          // list: it neither opens nor picks anything there.
          if (item.click_continues_another()) {
            static_cast<Selectable&>(item).value = w.is_selected(entry.path);
            return;
          }
          if (entry.is_folder)
            w.open_folder(entry.path);
          else
            w.pick(entry.path, current_modifiers().ctrl() && w.request_.allow_multiple_files);
          if (w.saving() && !entry.is_folder) w.name_field_->value = entry.path.filename().string();
        });
      });
      // A double click on a file takes that file alone, as Open or Save would.
      if (!entry.is_folder)
        row->hooks.double_click.add([self, entry](Item&) {
          with(self, [&entry](FileWindow& w) {
            if (w.saving()) {
              w.name_field_->value = entry.path.filename().string();
              w.save();
            } else {
              w.finish({entry.path});
            }
          });
        });
    }
    show_choice();
  }

  // A click chooses the file alone; a Ctrl-click adds it to the choice or takes it out.
  void pick(const std::filesystem::path& file, bool toggle) {
    if (!toggle) selected_.clear();
    if (auto it = std::find(selected_.begin(), selected_.end(), file); it != selected_.end()) {
      if (toggle) selected_.erase(it);
    } else {
      selected_.push_back(file);
    }
    for (const auto& child : list_->children())
      if (auto* path = child->data<std::filesystem::path>())
        static_cast<Selectable&>(*child).value = is_selected(*path);
    show_choice();
  }

  bool is_selected(const std::filesystem::path& file) const {
    return std::find(selected_.begin(), selected_.end(), file) != selected_.end();
  }

  // Files chosen to open stay chosen across folders; while some lie outside the folder shown,
  // the message line says how many, so that nothing is opened unseen.
  void show_choice() {
    open_->set_enabled(saving() || request_.folders || !selected_.empty());
    std::ptrdiff_t elsewhere = 0;
    if (!saving() && !request_.folders)
      elsewhere = std::count_if(selected_.begin(), selected_.end(),
                                [this](const auto& p) { return p.parent_path() != folder_; });
    message_->set_label(
        elsewhere == 0 ? std::string("##message")
                       : fmt::format("{} {} chosen, {} in other folders##message", selected_.size(),
                                     selected_.size() == 1 ? "file" : "files", elsewhere));
  }

  // The name in the folder shown, with the type's extension when it has none of the type's;
  // a folder opens, an existing file is replaced only once the user says so.
  void save() {
    const std::string name(core::trim(name_field_->value));
    if (name.empty()) {
      message_->set_label("Enter a file name.##message");
      return;
    }
    // The folder the path field names, which the user may have typed without going there.
    std::filesystem::path folder = platform::expand_home(core::trim(folder_field_->value));
    if (folder.empty()) folder = folder_;
    if (folder.is_relative()) folder = folder_ / folder;
    std::filesystem::path target = folder / platform::expand_home(name);
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
      open_folder(target);
      name_field_->value.clear();
      return;
    }
    const platform::FileFilter* filter = current_filter();
    if (filter && !filter->extensions.empty() && !matches_filter(target, *filter))
      target += "." + filter->extensions.front();
    if (!std::filesystem::is_directory(target.parent_path(), error)) {
      message_->set_label("No such folder: " + target.parent_path().string() + "##message");
      return;
    }
    if (!std::filesystem::exists(target, error)) {
      finish({target});
      return;
    }
    std::weak_ptr<FileWindow> self = shared_from_this();
    ask_to_replace(
        target, [self, target] { with(self, [&target](FileWindow& w) { w.finish({target}); }); });
  }

  // The chosen files folder by folder, in the order the folders were first picked from, and
  // within a folder in the order its list shows them.
  std::vector<std::filesystem::path> chosen() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& file : selected_)
      if (std::find(folders.begin(), folders.end(), file.parent_path()) == folders.end())
        folders.push_back(file.parent_path());
    const auto folder_rank = [&folders](const std::filesystem::path& file) {
      return std::find(folders.begin(), folders.end(), file.parent_path()) - folders.begin();
    };
    std::vector<std::filesystem::path> files = selected_;
    std::stable_sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
      if (folder_rank(a) != folder_rank(b)) return folder_rank(a) < folder_rank(b);
      return listed_before({a}, {b});
    });
    return files;
  }

  void finish(std::vector<std::filesystem::path> files) {
    if (finished_) return;
    finished_ = true;
    if (!files.empty())
      remember_folder(request_.folders ? files.front() : files.front().parent_path());
    auto keep_alive = shared_from_this();  // the window owns this state
    auto done = std::move(done_);
    if (auto window = window_.lock()) window->remove();
    if (done) done(std::move(files));
  }

  Question request_;
  platform::FilesChosen done_;
  bool finished_ = false;
  std::filesystem::path folder_;
  std::vector<Entry> entries_;
  std::vector<std::filesystem::path> selected_;
  std::weak_ptr<Window> window_;
  std::shared_ptr<InputText> folder_field_;
  std::shared_ptr<InputText> name_field_;
  std::shared_ptr<ChildWindow> list_;
  std::shared_ptr<Text> message_;
  std::shared_ptr<Combo> filter_;
  std::shared_ptr<Button> open_;
};

}  // namespace

bool matches_filter(const std::filesystem::path& file, const platform::FileFilter& filter) {
  const std::string extension = core::to_lower(file.extension().string());
  for (const auto& wanted : filter.extensions)
    if (wanted == "*" || (!extension.empty() && extension.substr(1) == core::to_lower(wanted)))
      return true;
  return false;
}

std::shared_ptr<Window> ask_to_replace(const std::filesystem::path& file,
                                       std::function<void()> replace) {
  const std::string message =
      '"' + file.filename().string() + "\" already exists. Do you want to replace it?";
  return show_confirm_dialog("Replace File", message, std::move(replace), "Replace");
}

std::shared_ptr<Window> show_open_files_window(const platform::OpenFilesRequest& request,
                                               platform::FilesChosen done) {
  // A folder is asked for starting in the one proposed: the folder chosen so far.
  Question question{request.title,
                    request.default_location,
                    request.allow_multiple_files,
                    request.filters,
                    std::nullopt,
                    request.folders,
                    request.folders};
  return std::make_shared<FileWindow>(std::move(question), std::move(done))->build();
}

std::shared_ptr<Window> show_save_file_window(const platform::SaveFileRequest& request,
                                              platform::FilesChosen done) {
  Question question{request.title,   request.default_location, false,
                    request.filters, request.current_name,     request.location_first};
  return std::make_shared<FileWindow>(std::move(question), std::move(done))->build();
}

void InProgramFileDialog::open_files(const platform::OpenFilesRequest& request,
                                     platform::FilesChosen done) {
  ui::post([request,
            done = std::move(done)]() mutable { show_open_files_window(request, std::move(done)); },
           "show_open_files_window");
}

void InProgramFileDialog::save_file(const platform::SaveFileRequest& request,
                                    platform::FilesChosen done) {
  ui::post([request,
            done = std::move(done)]() mutable { show_save_file_window(request, std::move(done)); },
           "show_save_file_window");
}

}  // namespace trazzo::gui
