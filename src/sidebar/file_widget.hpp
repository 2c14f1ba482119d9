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
#include "files/channel.hpp"
#include "files/file_model.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "sidebar/rows.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

// Horizontal and vertical frame padding of a header, before display scaling.
inline constexpr float header_padding_x = 4.0f;
inline constexpr float header_padding_y = 3.0f;
inline constexpr double file_info_tooltip_delay_s = 0.6;

// The theme of the tooltips' small plots; the shell keeps its frame colour in step with the
// colour theme.
const std::shared_ptr<gui::Theme>& simple_plot_theme();

class FileWidget;

class SeriesWidget : public ChannelRow {
 public:
  SeriesWidget(std::string column, files::FileModelPtr model);

  const std::string& original_column_name() const { return original_column_name_; }
  const files::FileModelPtr& model() const { return model_; }
  FileWidget* file() const;
  // The channel the row shows: its file record's uid (0 off a file) and its column.
  files::ChannelRef channel() const;

  // Changes the display name only; the data is still found by the original column name. The
  // name is the file record's (`channel_names`): the row shows it once the record tells it.
  void rename(const std::string& new_name);
  // Shows the name the record gives the row's channel.
  void show_name(const std::string& name);

  // Gives the row its selection and drag behaviour and its tooltips (first drawn in view in an
  // opened file).
  void enhance();
  bool enhanced() const { return tooltip_ != nullptr; }
  const std::shared_ptr<gui::Tooltip>& tooltip() const;

  // Builds the tooltip's content again from the file's current preview, keeping what it
  // shows when nothing comes of it; a row whose content was never built waits for its turn.
  void refresh_tooltip();

  // The row's column was renamed: the row follows it, keeping a label the user gave it.
  void rename_column(const std::string& new_column);

 protected:
  void draw_content() override;

 private:
  friend class FileWidget;  // hands the row its file's data when the data is replaced
  void start_tooltip_build();
  void generate_tooltip();
  void fill_tooltip(std::optional<struct TooltipContent> content, const std::string& error);
  void on_hover_start();
  void on_hover_end();

  std::string original_column_name_;
  files::FileModelPtr model_;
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

// The channels of `rows`, in order; rows that are no series rows of an open file are left out.
files::ChannelRefs channel_refs(const std::vector<std::shared_ptr<gui::Item>>& rows);

class FileWidget : public FileHeader {
 public:
  // The row of open file `uid`, whose data the file store holds.
  explicit FileWidget(document::Id uid);

  // The file's data as the file store holds it, taken when the row is made and whenever the
  // record tells a replace: whatever changes a file's data replaces it in the store
  // (files::replace_file_data), and the row follows.
  const files::FileModelPtr& model() const { return model_; }
  std::vector<std::shared_ptr<SeriesWidget>> series_rows() const;

  // The file records' binder tells the row what changed of its file. The data was replaced: the
  // row and every series row read the store's data from now on.
  void show_stored_data();
  // The record's channels changed: the rows of channels it no longer lists go (and leave the
  // selection), a row for each new channel comes at the end, shown and enhanced like its
  // siblings; the other rows stay as they are.
  void show_channels(const std::vector<std::string>& channels);

  // The record gave channel `column` another name: its row shows it, in its sorted place.
  void show_channel_name(const std::string& column);

  // The plain file name; the drawn text adds the glyphs and the badge.
  void rename(const std::string& new_name);
  std::string drawn_text() const;
  // The status of the stream that feeds a live file ("LIVE", "reconnecting", ...); empty for
  // other files.
  virtual std::string status_tag() const { return {}; }
  // "  [" + the status tag + "]" to follow the file's text; empty without a tag.
  std::string status_suffix() const;
  // While another open file has the same name: where this one comes from (its source's file
  // name, with its folder when that is needed too), shown after the name. Empty otherwise.
  const std::string& namesake_hint() const { return namesake_hint_; }
  void set_namesake_hint(std::string hint) { namesake_hint_ = std::move(hint); }
  // "  (" + the namesake hint + ")" to follow the file's name; empty without a hint.
  std::string namesake_suffix() const;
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
    bool found = false;  // the file was there to examine
  };
  std::optional<InfoStat>& info_stat() { return info_stat_; }
  const std::shared_ptr<gui::Tooltip>& info_tooltip() const { return info_tooltip_; }

  // The right-click menu of the file (kept so that tests can drive it).
  std::shared_ptr<gui::Popup> context_menu() const { return menu_; }

 protected:
  void draw_content() override;

 private:
  void add_series();
  void add_series_row(const std::string& column);
  void apply_open_state();
  void enhance_series_widgets();
  void on_press();
  void on_release();
  void on_reorder_drop(const gui::DropData& drop);
  void attach_info_tooltip();

  friend class SeriesWidget;  // the first row to be enhanced times it
  files::FileModelPtr model_;
  bool enhanced_ = false;  // opened once: its rows enhance themselves when first drawn in view
  bool handlers_timed_ = false;  // a lazy file: its first row enhanced was timed
  bool hovered_ = false;
  struct SelectionState {
    bool selected = false, any_file_selected = false;
    int selected_series = 0;
    bool operator==(const SelectionState&) const = default;
  } selection_state_;
  std::shared_ptr<gui::Popup> menu_;
  std::optional<InfoStat> info_stat_;
  std::shared_ptr<gui::Tooltip> info_tooltip_;
  std::string namesake_hint_;
};

// Closes files as one batch: their records go, and with them their rows; one selection refresh
// at the end. A uid of a file no longer open is passed over.
void close_files(const std::vector<std::shared_ptr<FileWidget>>& files);
void close_files(const std::vector<document::Id>& uids);

}  // namespace trazzo::sidebar
