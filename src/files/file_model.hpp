#pragma once
// The data of an open file, apart from the views that show it: its table (or a lazy file's
// preview and the whole file on disk), metadata and source path, shared with workers and with
// the workspace that saves it. The file store (files/file_store.hpp) holds it by the uid of the
// file's record.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "data/downsample/xy_data.hpp"
#include "data/lazy_frame.hpp"

namespace trazzo::files {

// A source file in the one spelling its model stores, so that its path compares equal to any
// path of the file: canonical, or the normalised spelling when the file cannot be resolved.
std::filesystem::path canonical_file_path(const std::filesystem::path& path);

// The table of a file. A live file's table is replaced on the UI thread while workers
// (tooltips, workspace saves) read it, so every access takes or swaps the whole pointer
// under the slot's lock: a reader keeps the table it took alive for as long as it holds it.
class TableSlot : public data::downsample::SnapshotSlot<data::Dataset> {
 public:
  TableSlot() = default;
  TableSlot& operator=(data::DatasetPtr table) {
    store(std::move(table));
    return *this;
  }
  // The current table, held for the rest of the expression.
  data::DatasetPtr operator->() const { return load(); }
  explicit operator bool() const { return load() != nullptr; }
  template <class U>
  requires std::convertible_to<data::DatasetPtr, std::shared_ptr<U>>
  operator std::shared_ptr<U>() const { return load(); }
};

// What the name of a file of last data adds to its file's name ("grow (last data)", told apart
// from other names by "_1", ...).
inline constexpr std::string_view last_data_suffix = " (last data)";

// The data of a file, shared with workers: readable from any thread.
struct FileModel {
  TableSlot df;                  // eager files: the whole table; lazy files: the preview rows
  data::LazyFramePtr lazy;       // lazy files only: the whole file on disk
  std::string lazy_time_column;  // lazy files: the time column in its stored form
  // Lazy files: the stored time column (a one-column table) as seconds on the preview's axis.
  std::function<data::ColumnPtr(const data::Dataset&)> to_seconds;
  data::DatasetMetadata metadata;
  std::optional<std::filesystem::path> file_path;
  std::optional<std::int64_t> total_rows;  // lazy files: the row count the loader gave
  bool live_stream =
      false;  // fed by a live stream, which rebuilds the table and takes no derived columns
  // Read from the copy a workspace file holds, not from `file_path`, which names where the data
  // came from.
  bool restored_from_workspace = false;
  // A file of last data, the columns that plotted series showed of a file that lost them or was
  // closed: where that file came from, which those series follow again once it has the columns
  // back. Empty: a file of last data whose workspace names no file it came from (one an earlier
  // release saved, whose file the workspace lacks), which no line follows.
  std::optional<std::filesystem::path> last_data_of;
  bool is_lazy() const { return lazy != nullptr; }
  // Where the data came from: the source file, or for a file of last data that of its file.
  std::optional<std::filesystem::path> data_source() const {
    return file_path ? file_path : last_data_of;
  }

  // A copy to change before it replaces this model of the file: the same tables and
  // metadata, the columns read so far and the sampled preview.
  std::shared_ptr<FileModel> copy() const;
  // Keeps a whole column in memory as if it had been read (computed columns of a lazy file),
  // or forgets one.
  void keep_column(const std::string& name, data::ColumnPtr column) const;
  void forget_column(const std::string& name) const;

  // What the tooltips of a lazy file read: the first preview and the loader's statistics
  // until a sampled preview of the whole file replaces both (once, from any thread).
  struct Preview {
    data::DatasetPtr table;
    nlohmann::json column_stats;  // column name to "min", "max", "mean"; null: none gathered
  };
  Preview tooltip_preview() const;
  void install_sampled_preview(data::DatasetPtr table, nlohmann::json column_stats) const;

  // The whole column: for a lazy file read from disk once and kept. Never call it on the UI
  // thread for a lazy file. Throws when the column is missing or the read fails.
  // A read from disk is logged under `label` (the reading row's; the column's name when empty).
  data::ColumnPtr column(const std::string& name, std::string_view label = {}) const;
  // Reads the named columns that are not in memory yet with one read of the file, logged under
  // the file's `label`; the time axis comes in the same read unless it is in memory or being
  // read.
  void load_columns(const std::vector<std::string>& names, std::string_view label = {}) const;
  bool in_memory(const std::string& name) const;
  // The column as read and kept (index_column_name: the time axis in seconds); none while it is
  // not in memory.
  data::ColumnPtr held(const std::string& name) const;
  // The time axis of the whole file in seconds from its first row, read from disk once: a call
  // while another reads it waits for that read.
  data::ColumnPtr time_seconds() const;

 private:
  static const std::string& time_key();
  data::ColumnPtr seconds_of(const data::Dataset& stored_time) const;
  mutable std::mutex time_read_mutex_;  // held while the time axis is read from disk
  mutable std::mutex cache_mutex_;
  mutable std::map<std::string, data::ColumnPtr> cache_;
  mutable std::mutex preview_mutex_;
  mutable std::optional<Preview> sampled_;
};
// A stored time column as seconds from its first row (the time axis of every file), repeated
// times made distinct as every load makes them.
data::ColumnPtr seconds_from_first_row(const data::Column& stored);

using FileModelPtr = std::shared_ptr<const FileModel>;

}  // namespace trazzo::files
