#pragma once
// What a drop onto a plot tab takes: the channels of open files, named by their file record's uid
// and their column (a drag of series rows carries files::ChannelRefs), read from the live
// document and the file store. The shell lends what only the sidebar knows: which files a drag
// of file rows carries, the selection, the loading queue and notifications.

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "data/column.hpp"
#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "document/document.hpp"
#include "files/channel.hpp"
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

// A channel of an open file as a drop takes it, on the UI thread, when the drop starts: its
// file record's uid and column, the names the record gives them, and the file's data.
struct SeriesSource {
  document::Id file_uid = 0;  // none for data that no file record holds (benchmarks)
  std::string column_name;    // the column's name in the file
  std::string label;          // the channel's name, the user's if given
  std::string file_label;
  bool use_timestamp = false;  // the file's timestamp switch
  bool live = false;           // the file is fed by a live stream
  std::shared_ptr<const data::DatasetMetadata> metadata;
  std::shared_ptr<const SeriesFileData> file;

  // The file is still open: it was not closed while the drop ran. UI thread only.
  bool attached() const;
  // The column must first be read from disk.
  bool pending_read() const { return file && !file->in_memory(column_name); }
};

// How a notification looks.
enum class NoticeKind { success, warning, error };

struct DropServices {
  // The open files a drag of sidebar files carries (its payload): the whole selection of files
  // when the dragged row is part of it, otherwise that file alone.
  std::function<std::vector<document::Id>(const std::any& payload)> dragged_files{};
  std::function<void(bool keep_checked_files)> clear_selection{};
  // Hands paths to the loading queue and returns at once.
  std::function<void(const std::vector<std::filesystem::path>&)> load_files{};
  // Runs `done` on the UI thread once the loading queue has loaded what it holds.
  std::function<void(std::function<void()> done)> after_loading{};
  std::function<void(NoticeKind kind, const std::string& title, const std::string& text)> notify{};
  // The viewport whose frames a drop keeps coming while it runs.
  gui::Viewport* viewport = nullptr;
};
// Every hook above, for the wiring test; a hook added to DropServices goes here too.
constexpr auto hooks_of(std::type_identity<DropServices>) {
  return std::tuple{core::hook("dragged_files", &DropServices::dragged_files),
                    core::hook("clear_selection", &DropServices::clear_selection),
                    core::hook("load_files", &DropServices::load_files),
                    core::hook("after_loading", &DropServices::after_loading),
                    core::hook("notify", &DropServices::notify),
                    core::hook("viewport", &DropServices::viewport)};
}

// The source of one channel of an open file; none when the live document holds no such file
// or the file no such channel, or the file store holds no data of it.
std::optional<SeriesSource> series_source(const files::ChannelRef& channel);
// The sources of `channels`, in order; channels that are no channels of an open file are left
// out.
std::vector<SeriesSource> series_sources(const files::ChannelRefs& channels);
// The channels of open file `file`, in the order its record lists them (the sidebar's).
files::ChannelRefs file_channels(document::Id file);

}  // namespace trazzo::plotting
