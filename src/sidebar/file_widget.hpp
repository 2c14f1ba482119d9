#pragma once
// A loaded file in the sidebar tree: a header row (check box, arrow, name) followed by one
// series row per data column. Rows are cheap until the file is first opened: only then do
// they get their click and drag behaviour and their hover tooltips, so that a file of ten
// thousand columns opens at once.

#include <atomic>
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "data/downsample/xy_data.hpp"
#include "data/lazy_frame.hpp"
#include "data/statistics.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "sidebar/rows.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

// Horizontal and vertical frame padding of a header, before display scaling.
inline constexpr float header_padding_x = 4.0f;
inline constexpr float header_padding_y = 3.0f;
inline constexpr double file_info_tooltip_delay_s = 0.6;

// A source file in the one spelling its row stores, so that the row's path compares equal to any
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

// The data behind a file's rows, shared with workers: readable from any thread.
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
  bool is_lazy() const { return lazy != nullptr; }

  // A copy to change before it replaces this model on the file's rows: the same tables and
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
  data::ColumnPtr column(const std::string& name) const;
  // Reads the named columns that are not in memory yet with one read of the file.
  void load_columns(const std::vector<std::string>& names) const;
  bool in_memory(const std::string& name) const;
  // The time axis of the whole file in seconds from its first row.
  data::ColumnPtr time_seconds() const;

 private:
  mutable std::mutex cache_mutex_;
  mutable std::map<std::string, data::ColumnPtr> cache_;
  mutable std::mutex preview_mutex_;
  mutable std::optional<Preview> sampled_;
};
// A stored time column as seconds from its first row (the time axis of every file).
data::ColumnPtr seconds_from_first_row(const data::Column& stored);

using FileModelPtr = std::shared_ptr<const FileModel>;

// The theme of the tooltips' small plots; the shell keeps its frame colour in step with the
// colour theme.
const std::shared_ptr<gui::Theme>& simple_plot_theme();

class FileWidget;

class SeriesWidget : public ChannelRow {
 public:
  SeriesWidget(std::string column, FileModelPtr model);

  const std::string& original_column_name() const { return original_column_name_; }
  const FileModelPtr& model() const { return model_; }
  FileWidget* file() const;

  // Changes the display name only; the data is still found by the original column name.
  void rename(const std::string& new_name);

  // Gives the row its selection and drag behaviour and its tooltips (first drawn in view in an
  // opened file).
  void enhance();
  bool enhanced() const { return tooltip_ != nullptr; }
  const std::shared_ptr<gui::Tooltip>& tooltip() const;

  // Builds the tooltip's content again from the file's current preview, keeping what it
  // shows when nothing comes of it; a row whose content was never built waits for its turn.
  void refresh_tooltip();

  // The file's data changed: the row reads `model` from now on (FileWidget::set_model).
  void set_model(FileModelPtr model) { model_ = std::move(model); }
  // The row's column was renamed: the row follows it, keeping a label the user gave it.
  void rename_column(const std::string& new_column);

 protected:
  void draw_content() override;

 private:
  void start_tooltip_build();
  void generate_tooltip();
  void fill_tooltip(std::optional<struct TooltipContent> content, const std::string& error);
  void on_hover_start();
  void on_hover_end();

  std::string original_column_name_;
  FileModelPtr model_;
  // The tooltip and the parts its content fills, made by enhance(): a row never drawn in view
  // keeps one pointer for them.
  struct TooltipParts {
    std::shared_ptr<gui::Tooltip> tooltip;
    std::shared_ptr<gui::Item> body;
    std::shared_ptr<gui::Text> title;  // set once content was shown
  };
  std::unique_ptr<TooltipParts> tooltip_;
  enum class Build { none, running, done, failed } build_ = Build::none;
  bool first_drawn_ = false;          // eager rows: the first drawing in view started the build
  bool enhance_posted_ = false;       // drawn in view in an opened file: enhance() will run
  bool hover_cancelled_ = false;      // lazy rows: the hover ended before the content came
  bool refresh_after_build_ = false;  // the preview changed while a build ran
};

class FileWidget : public FileHeader {
 public:
  FileWidget(std::string label, FileModelPtr model);

  const FileModelPtr& model() const { return model_; }
  // Points the file and every series row at `model`, the file's one table from now on.
  void set_model(FileModelPtr model);
  // A row for a column that `model()` has gained, shown and enhanced like its siblings.
  std::shared_ptr<SeriesWidget> add_series_row(const std::string& column);
  std::vector<std::shared_ptr<SeriesWidget>> series_rows() const;

  // The plain file name; the drawn text adds the glyphs and the badge.
  void rename(const std::string& new_name);
  std::string drawn_text() const;
  // The status of the stream that feeds a live file ("LIVE", "reconnecting", ...); empty for
  // other files.
  virtual std::string status_tag() const { return {}; }
  // "  [" + the status tag + "]" to follow the file's text; empty without a tag.
  std::string status_suffix() const;
  // What the header row shows: the drawn text, then the status suffix.
  std::string header_text() const { return drawn_text() + status_suffix(); }
  // Puts the series rows in the order of their labels; other children follow them.
  void sort_series();
  void set_open(bool open);
  bool is_open() const { return open; }
  bool enhanced() const { return enhanced_; }

  void render_selection(bool selected, bool any_file_selected, int selected_series) override;

  // Which zone of the header a press at `mouse_x` lands in.
  Zone zone_at(float mouse_x, float dpi) const;

  // Closes this file: removes it from the tree, drops its rows from the selection.
  void close();

  // The last file status query behind the information tooltip.
  struct InfoStat {
    std::filesystem::path path;
    double size_mb = 0;
    std::string modified;
  };
  std::optional<InfoStat>& info_stat() { return info_stat_; }
  const std::shared_ptr<gui::Tooltip>& info_tooltip() const { return info_tooltip_; }

  // The right-click menu of the file (kept so that tests can drive it).
  std::shared_ptr<gui::Popup> context_menu() const { return menu_; }

 protected:
  void draw_content() override;

 private:
  void add_series();
  void apply_open_state();
  void enhance_series_widgets();
  void on_press();
  void on_release();
  void on_reorder_drop(const gui::DropData& drop);
  void attach_info_tooltip();

  FileModelPtr model_;
  bool enhanced_ = false;  // opened once: its rows enhance themselves when first drawn in view
  bool hovered_ = false;
  struct SelectionState {
    bool selected = false, any_file_selected = false;
    int selected_series = 0;
    bool operator==(const SelectionState&) const = default;
  } selection_state_;
  std::shared_ptr<gui::Popup> menu_;
  std::optional<InfoStat> info_stat_;
  std::shared_ptr<gui::Tooltip> info_tooltip_;
};

// Closes files as one batch: one selection refresh at the end.
void close_files(const std::vector<std::shared_ptr<FileWidget>>& files);

}  // namespace trazzo::sidebar
