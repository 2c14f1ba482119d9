#pragma once
// The floating "Advanced Search" window: a query builder over the sidebar search. Rows of form
// fields (channel names, channel-contents conditions, file-name rules) are turned into one
// query of the search language, previewed live, and written into the search bar on Apply.
// At most one window exists. UI thread.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::sidebar {

inline const std::vector<std::string> NAME_MODES{"contains", "exact"};
inline const std::vector<std::string> OPS{">", ">=", "<", "<=", "="};
inline const std::vector<std::string> IDX_MODES{"any value", "at index", "between"};
inline constexpr std::string_view empty_preview = "(empty - shows all)";

struct NameRow {
  std::string mode = NAME_MODES.front();
  std::string text;
  bool operator==(const NameRow&) const = default;
};
struct ContentRow {
  std::string channel;
  std::string op = OPS.front();
  std::string value;
  std::string idx = IDX_MODES.front();
  std::string start;
  std::string end;
  bool operator==(const ContentRow&) const = default;
};
struct FileRow {
  std::string text;
  bool operator==(const FileRow&) const = default;
};

template <class Row>
using RowList = std::vector<std::shared_ptr<Row>>;

// A channel name as a condition's column part: quoted when it holds a blank or a double quote.
std::string quote_channel(std::string_view name);

class AdvancedSearchDialog : public std::enable_shared_from_this<AdvancedSearchDialog> {
 public:
  AdvancedSearchDialog();

  // The model: every field edits its record; the query is built from the records alone.
  std::string match_mode = "AND";
  RowList<NameRow> name_rows;
  RowList<ContentRow> content_rows;
  RowList<FileRow> file_rows;

  std::string build_query() const;

  // The window.
  void open();
  void update_preview();
  void on_apply();  // writes the query into the search bar and runs the search
  void on_clear();  // one fresh row per section, an empty search bar, a search
  void close();

  void add_name_row();
  void add_content_row();
  void add_file_row();
  void rebuild_name_rows();
  void rebuild_content_rows();
  void rebuild_file_rows();
  // Shows the start field for "at index" and "between", the "to" text and end field for "between".
  static void apply_idx_visibility(std::string_view idx_mode, gui::Item& start, gui::Item& dash,
                                   gui::Item& end);

  std::shared_ptr<gui::Window> dialog;
  std::shared_ptr<gui::Item> name_container, content_container, file_container;
  std::shared_ptr<gui::Text> preview_text;

 private:
  template <class Row>
  void bind_text(gui::InputText& widget, const std::shared_ptr<Row>& row, std::string Row::*field);
  template <class Row>
  void bind_combo(gui::Combo& widget, const std::shared_ptr<Row>& row, std::string Row::*field);
  template <class Row>
  std::function<void()> delete_callback(RowList<Row>& rows, std::shared_ptr<Row> row,
                                        void (AdvancedSearchDialog::*rebuild)());
};

// Opens a fresh window, replacing the one open.
void open_advanced_search();
// The open window's dialog, if any.
std::shared_ptr<AdvancedSearchDialog> open_advanced_search_dialog();

}  // namespace trazzo::sidebar
