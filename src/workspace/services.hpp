#pragma once
// What the workspace needs of the rest of the program, reached as
// core::app().services<WorkspaceServices>(): the view of the open workspace (its file rows,
// plot books and sidebar state), captured for a save and rebuilt from a load by their owners.
// The shell fills it at start-up (app/workspace_wiring.cpp). The files themselves the workspace
// reads and writes by the uids of their records, in the file store (files/file_store.hpp).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "document/saved_records.hpp"
#include "files/file_model.hpp"
#include "workspace/records.hpp"

namespace trazzo::workspace {

// A file of the open workspace as a save writes it: its place `n` in the save order gives it
// the id file_id(n).
struct FileToSave {
  std::size_t n = 0;
  std::string label;
  files::FileModelPtr model;
  std::optional<std::string> folder;
  std::map<std::string, std::string> channel_names{};  // the file record's
};

// What a save needs of the view, which first stores in the document what only the views know:
// the record uids of the files in save order (the sidebar's rows, then the files that plotted
// series still use although their row has left the sidebar), the inputs of the document's save
// (document/saved_records.hpp; their file ids the save gives) and the sidebar's state.
// A file a save writes that the document holds no record of, named by a uid of its own, which
// the series that read it name in their views (document::ShownSeries::file).
struct UnheldFile {
  document::Id uid = 0;
  std::string label;
  files::FileModelPtr model;
};

struct ViewCapture {
  std::vector<document::Id> files;
  // Written after `files`: the last data of plotted series whose file was closed or has lost
  // their column.
  std::vector<UnheldFile> unheld_files;
  document::SaveInputs inputs;
  std::optional<Json> sidebar_state;  // the rows' groups and colours, when kept
};

// A book or plot tab of the view as the view gave it: the workspace only hands it back.
using ViewItem = std::shared_ptr<void>;

// The record uids of a loaded workspace's files by file id, for its tabs rebuilt once shown.
using FileUidsById = std::map<std::string, document::Id>;

struct WorkspaceServices {
  // The view of the open workspace (UI thread). Unset: a save holds no file and no book, a
  // load rebuilds none.
  std::function<ViewCapture()> capture_view{};
  // Removes every file row, every book and the rows' groups.
  std::function<void()> clear_view{};
  // Opens a loaded file (files::open_file): puts `model` in the file store and adds the file's
  // record under uid `file`, named `label` and filed under `folder`, whose row the sidebar then
  // makes; false, opening nothing, when there is no sidebar.
  std::function<bool(document::Id file, files::FileModelPtr model, const std::string& label,
                     const std::string& folder)>
      open_file{};
  // Adds a book; with `keep_default_tab` false, without its default plot tab. None when
  // there are no books.
  std::function<ViewItem(const std::string& name, bool keep_default_tab)> add_book{};
  // Adds a plot tab at the end of `book`, rebuilt from `record` once it is first shown or asked
  // for its cells; null when it fails (logged).
  std::function<ViewItem(const ViewItem& book, const document::Tab& record,
                         const std::shared_ptr<const FileUidsById>& files)>
      add_tab{};
  // The record uids of the cells of a plot tab that add_tab gave, made now.
  std::function<std::vector<document::Id>(const ViewItem& tab)> tab_cells{};
  // Gives the rows their saved groups and colours (`ui_state`'s "sidebar"), or mirrors the
  // selection again when none were saved.
  std::function<void(const Json& ui_state)> restore_sidebar_state{};
  // On the loading thread: gives a series record its data read from its file's table (none
  // when the table has no such column). Unset: series come back without data, and so not at
  // all.
  std::function<void(document::Series& record, const data::DatasetPtr& table,
                     const data::DatasetMetadata& file_metadata)>
      read_series_data{};
  // On the loading thread: a file of the older layout read from its source; throws or gives
  // none when it cannot be read. Unset: no such file is read.
  std::function<files::FileModelPtr(const std::filesystem::path& source)> read_source_file{};
  // On the loading thread: reads one analysis setting of a cell record leniently
  // (document::ModuleSettingReader). Unset: the settings are taken as they stand.
  document::ModuleSettingReader read_module_setting{};
};
// Every hook above, for the wiring test; a hook added to WorkspaceServices goes here too.
constexpr auto hooks_of(std::type_identity<WorkspaceServices>) {
  return std::tuple{core::hook("capture_view", &WorkspaceServices::capture_view),
                    core::hook("clear_view", &WorkspaceServices::clear_view),
                    core::hook("open_file", &WorkspaceServices::open_file),
                    core::hook("add_book", &WorkspaceServices::add_book),
                    core::hook("add_tab", &WorkspaceServices::add_tab),
                    core::hook("tab_cells", &WorkspaceServices::tab_cells),
                    core::hook("restore_sidebar_state", &WorkspaceServices::restore_sidebar_state),
                    core::hook("read_series_data", &WorkspaceServices::read_series_data),
                    core::hook("read_source_file", &WorkspaceServices::read_source_file),
                    core::hook("read_module_setting", &WorkspaceServices::read_module_setting)};
}

}  // namespace trazzo::workspace
