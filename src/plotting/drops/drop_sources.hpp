#pragma once
// What drops onto plot tabs need of the sidebar, which the shell lends: series rows and file
// rows as plain sources, the selection's drag rules, the loading queue and notifications.
// Plot tabs never see the sidebar's classes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "data/column.hpp"
#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "gui/item.hpp"
#include "gui/viewport.hpp"

namespace trazzo::plotting {

// One file's data as drops read it; callable from any thread.
class SeriesFileData {
 public:
  virtual ~SeriesFileData() = default;
  // The time axis "__index__": 64-bit seconds from the file's first sample.
  virtual data::ColumnPtr time_seconds() const = 0;
  // A whole data column; reading a lazy file's column from disk blocks. Throws when the
  // column is missing or cannot be read.
  virtual data::ColumnPtr column(const std::string& name) const = 0;
  // Reads the named columns that are still on disk with one read of the file.
  virtual void load_columns(const std::vector<std::string>& names) const = 0;
  virtual bool in_memory(const std::string& name) const = 0;
  // The whole table of a file held in memory; null for a lazy file.
  virtual data::DatasetPtr table() const = 0;
};

// A sidebar series row as a drop takes it, on the UI thread, when the drop starts.
struct SeriesSource {
  std::weak_ptr<gui::Item> row;
  std::weak_ptr<gui::Item> file_row;
  std::string label;        // the row's display name
  std::string column_name;  // the column's name in the file
  std::string file_label;
  bool use_timestamp = false;  // the file's timestamp switch
  bool live = false;           // the file is fed by a live stream
  std::shared_ptr<const data::DatasetMetadata> metadata;
  std::shared_ptr<const SeriesFileData> file;

  // The row is still in the sidebar: its file was not closed. UI thread only.
  bool attached() const;
  // The column must first be read from disk.
  bool pending_read() const { return file && !file->in_memory(column_name); }
};

// How a notification looks.
enum class NoticeKind { success, warning, error };

struct DropServices {
  // The source of a sidebar series row; none for an item that is no series row.
  std::function<std::optional<SeriesSource>(const std::shared_ptr<gui::Item>& row)> series_source{};
  // What a drag of `dragged` carries: the whole selection of its kind when the row is part of
  // it, otherwise the row alone.
  std::function<std::vector<std::shared_ptr<gui::Item>>(const std::shared_ptr<gui::Item>& dragged)>
      dragged_series{};
  std::function<std::vector<std::shared_ptr<gui::Item>>(const std::shared_ptr<gui::Item>& dragged)>
      dragged_files{};
  // The series rows of a file row, in display order.
  std::function<std::vector<std::shared_ptr<gui::Item>>(const gui::Item& file_row)> series_rows{};
  std::function<void(bool keep_checked_files)> clear_selection{};
  // The sidebar's file rows in display order.
  std::function<std::vector<std::shared_ptr<gui::Item>>()> file_rows{};
  // The path a file row was loaded from, when it is known.
  std::function<std::optional<std::filesystem::path>(const gui::Item& file_row)> file_source_path{};
  // Hands paths to the loading queue and returns at once.
  std::function<void(const std::vector<std::filesystem::path>&)> load_files{};
  // Runs `done` on the UI thread once the loading queue has loaded what it holds.
  std::function<void(std::function<void()> done)> after_loading{};
  std::function<void(NoticeKind kind, const std::string& title, const std::string& text)> notify{};
  // The viewport whose frames a drop keeps coming while it runs.
  gui::Viewport* viewport = nullptr;
};

// The sources of `rows`, in order; rows that are no series rows are left out.
std::vector<SeriesSource> series_sources(const std::vector<std::shared_ptr<gui::Item>>& rows);

}  // namespace trazzo::plotting
