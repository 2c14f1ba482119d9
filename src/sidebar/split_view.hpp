#pragma once
// The sidebar's second view of the loaded files, for large numbers of them: the file pane above
// lists the file groups, then Unsorted, each followed by its files with check boxes; the series
// pane below lists the series of the checked files merged by name, one row standing for the same
// channel in every checked file ("Temp ×3"). The file and series widgets stay in the hidden tree;
// the view draws proxy rows that resolve to them, so drags, drops, the footer and the file menus
// act on the same objects in both views. The view also owns the switch between tree and split
// view and, with the group model, the sidebar's share of a workspace. UI thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/viewport.hpp"
#include "gui/virtual_list.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

inline constexpr std::string_view view_tree = "tree";
inline constexpr std::string_view view_split = "split";
inline constexpr double min_ratio = 0.15;  // the file pane's smallest share of the view's height
inline constexpr double max_ratio = 0.85;
inline constexpr float row_pad = 4.0f;       // spacing between series rows, unscaled pixels
inline constexpr float file_row_pad = 6.0f;  // spacing between file and group rows
inline constexpr float file_row_gap = 4.0f;  // spacing of the gap after each file or group row
inline constexpr std::string_view no_checked_files_text = "Select files to see their series";

class SplitView;

namespace split {

// A proxy row: a selectable that the pane's virtual list may leave undrawn, its text shown
// whole. `icons` glyph slots
// precede its text after `indent` blank slots; `pad` is its pane's vertical item spacing.
class Row : public gui::Selectable, public gui::VirtualLine {
 public:
  explicit Row(SplitView& view) : view(&view) { whole_label = true; }
  using gui::VirtualLine::set_show;
  using gui::VirtualLine::show;

  virtual int icons() const { return 1; }
  virtual int indent() const = 0;
  virtual float pad() const { return file_row_pad; }
  // Which part of the row a press at viewport x `mouse_x` lands on: the slots are as wide as
  // the text line is high times the icon advance ratio, the line being the drawn height less `pad`.
  Zone zone_at(float mouse_x, float dpi) const { return zone_in(state().rect, mouse_x, dpi); }
  Zone zone_in(const gui::Rect& drawn, float mouse_x, float dpi) const;

  SplitView* view;
};

class FileRow : public Row, public FileDragCarrier {
 public:
  FileRow(SplitView& view, ItemPtr file, GroupName group)
      : Row(view), file(std::move(file)), group(std::move(group)) {}
  int indent() const override { return 1; }
  Rows sidebar_drag_files() const override;

  ItemPtr file;
  GroupName group;  // the bucket the row was built in
};

class GroupRow : public Row, public FileDragCarrier {
 public:
  GroupRow(SplitView& view, GroupName key, Rows files)
      : Row(view), key(std::move(key)), files(std::move(files)) {}
  int icons() const override { return 2; }
  int indent() const override { return 0; }
  Rows sidebar_drag_files() const override { return files; }

  GroupName key;
  Rows files;  // the group's files the pane lists, folded or not
};

// Series merge by label and unit; the series widgets carry no unit, so it is always none.
using SeriesKey = std::pair<std::string, std::optional<std::string>>;

class MergedSeriesRow : public Row, public SeriesDragCarrier {
 public:
  MergedSeriesRow(SplitView& view, SeriesKey key, std::string name, Rows series_list)
      : Row(view),
        key(std::move(key)),
        name(std::move(name)),
        series_list(std::move(series_list)) {}
  int icons() const override { return 0; }
  int indent() const override { return 0; }
  float pad() const override { return row_pad; }
  Rows sidebar_drag_series() const override;

  SeriesKey key;
  std::string name;
  Rows series_list;  // the series of this key in every checked file, in checked-file order
};

struct MergedEntry {
  SeriesKey key;
  std::string name;
  Rows series_list;
};

}  // namespace split

// What the view uses of the program; each left empty takes the program's own.
struct SplitViewHooks {
  std::function<ItemPtr()> file_area;         // the tree's file area
  SidebarSelection* selection = nullptr;      // the one selection
  std::function<std::string()> series_query;  // the series part of the search text
  std::function<void(const std::vector<std::filesystem::path>&)> load_files;  // dropped files
};

class SplitView {
 public:
  // Builds the panes inside `container`; `viewport` (none in tests without a window) registers
  // them with the virtual list, `appearance` (optional) keeps their colours in step with the theme.
  SplitView(gui::Viewport* viewport, std::shared_ptr<gui::Item> container,
            std::shared_ptr<GroupModel> groups, SplitViewHooks hooks = {},
            gui::Appearance* appearance = nullptr);
  ~SplitView();
  SplitView(const SplitView&) = delete;
  SplitView& operator=(const SplitView&) = delete;

  // --- view mode ---
  bool active() const { return active_; }
  void set_active(bool active);
  std::weak_ptr<gui::Item> toggle_button;

  // --- files ---
  ItemPtr file_area() const;
  Rows files() const;  // the file headers of the file area, in its order
  Rows dragged_files(const ItemPtr& file) const;
  const Rows& pane_files() const { return pane_files_; }
  void set_pane_files(const Rows& files);
  Rows display_order();
  void expand_all();
  void collapse_all();

  // --- series ---
  static Rows series_of(const gui::Item& file);
  std::string series_query() const;
  std::vector<split::MergedEntry> series_entries() const;
  Rows dragged_series(const split::MergedSeriesRow& row) const;
  void select_all_series();
  void rename_series(const split::MergedSeriesRow& row, const std::optional<std::string>& new_name);
  bool row_selected(const split::MergedSeriesRow& row) const;

  // --- clicks, resolved on release ---
  void click_file_row(split::FileRow& row, bool ctrl, bool shift, Zone zone);
  void click_group_row(split::GroupRow& row, bool ctrl, bool shift, Zone zone);
  void click_series_row(split::MergedSeriesRow& row, bool ctrl, bool shift, Zone zone);
  void clear_files();   // empty space of the file pane
  void clear_series();  // empty space of the series pane
  void on_right_click(gui::Item& row);

  // --- redraw ---
  void refresh();
  void refresh_values();  // labels and highlights only
  void update_file_labels();
  void on_selection_event(std::string_view event);

  // --- splitter ---
  double ratio() const { return ratio_; }
  // The file pane's share of the view's height as applied: the ratio to three decimals.
  double top_height() const;
  void apply_ratio();
  void on_splitter_press();
  void on_splitter_drag(float delta_y);
  void on_splitter_release();

  // --- workspace ---
  nlohmann::ordered_json view_state() const;  // "view" and "split_ratio"
  void apply_view_state(const nlohmann::ordered_json& state);
  void reset_view();

  // The panes and rows, for the frame loop's tests and the menus.
  std::shared_ptr<gui::ChildWindow> file_pane() const { return top_; }
  std::shared_ptr<gui::ChildWindow> series_pane() const { return bottom_; }
  std::shared_ptr<gui::Button> splitter() const { return splitter_; }
  std::shared_ptr<gui::Item> series_header() const { return series_header_; }
  std::shared_ptr<gui::Text> series_title() const { return series_title_; }
  const std::vector<std::shared_ptr<split::FileRow>>& file_rows() const { return file_rows_; }
  const std::vector<std::shared_ptr<split::GroupRow>>& group_rows() const { return group_rows_; }
  const std::vector<std::shared_ptr<split::MergedSeriesRow>>& series_rows() const {
    return series_rows_;
  }
  GroupModel& groups() { return groups_; }
  std::shared_ptr<gui::Item> container() const { return container_; }

 private:
  struct Bucket {
    GroupName key;
    std::string label;
    Rows files;
  };
  using FileStructure = std::vector<std::tuple<GroupName, std::vector<const gui::Item*>, bool>>;
  using SeriesStructure =
      std::pair<bool, std::vector<std::pair<split::SeriesKey, std::vector<const gui::Item*>>>>;

  void build();
  void install_row_behaviour(split::Row& row, std::function<std::string(split::Row&)> describe);
  void release_row(split::Row& row);
  std::vector<Bucket> buckets(const Rows& files);
  void refresh_files();
  void build_file_rows(const std::vector<Bucket>& shown);
  void refresh_series();
  void build_series_rows(const std::vector<split::MergedEntry>& entries);
  void update_series_labels();
  void mirror_files();
  void check_in_display_order(const std::vector<const gui::Item*>& checked);
  void on_row_drop(split::Row& row, const gui::DropData& drop);
  void load_into_group(const std::vector<std::filesystem::path>& paths, const GroupName& name);
  float dpi() const;
  void wake() const;

  gui::Viewport* viewport_;
  std::shared_ptr<gui::Item> container_;
  std::shared_ptr<GroupModel> groups_owner_;  // kept while the view serves it
  GroupModel& groups_;
  SplitViewHooks hooks_;
  SidebarSelection& sel_;
  bool active_ = false;
  double ratio_ = 0.5;
  Rows pane_files_;
  std::weak_ptr<gui::Item> file_anchor_;
  std::optional<split::SeriesKey> series_anchor_;
  std::optional<std::string> last_query_;
  std::optional<FileStructure> file_structure_;
  std::optional<SeriesStructure> series_structure_;
  std::vector<std::shared_ptr<split::FileRow>> file_rows_;
  std::vector<std::shared_ptr<split::GroupRow>> group_rows_;
  std::vector<std::shared_ptr<split::MergedSeriesRow>> series_rows_;
  std::string query_;
  bool mirroring_ = false;
  bool splitter_pressed_ = false;
  std::optional<float> drag_start_;

  std::shared_ptr<gui::Theme> muted_theme_, file_gap_theme_;
  std::shared_ptr<gui::ChildWindow> top_, bottom_;
  std::shared_ptr<gui::Button> splitter_;
  std::shared_ptr<gui::HorizontalLayout> series_header_;
  std::shared_ptr<gui::Text> series_title_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // listeners outlive no view
};

// The program's one view: built once by `install_split_view` inside `container`, published here.
SplitView* installed_split_view();
SplitView& install_split_view(gui::Viewport& viewport, const std::shared_ptr<gui::Item>& container,
                              const std::shared_ptr<gui::Item>& toggle_button,
                              gui::Appearance* appearance = nullptr);
// Forgets the installed view (tests).
void uninstall_split_view();
// The view while it is the one showing, else none.
SplitView* active_split_view();
std::string_view current_view_mode();
// Shows the split view for "split", the tree for anything else; with `save`, stores the mode
// now showing in the preference `sidebar_view` and writes the settings.
void set_view_mode(std::string_view mode, bool save = true);
void toggle_view_mode();

}  // namespace trazzo::sidebar
