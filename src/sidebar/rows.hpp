#pragma once
// The two kinds of sidebar tree rows, as the selection sees them: file headers (collapsing
// headers directly under the file area) and series rows (selectables directly under their
// file header). Rows are told apart by their widget class alone. Both show the name the user
// sees in the file or gave the row whole (gui::Item::whole_label).

#include <string>

#include "document/document.hpp"
#include "gui/virtual_list.hpp"
#include "gui/widgets.hpp"

namespace trazzo::sidebar {

// A file header: shows its file's selection state when the selection is mirrored. `show` is
// the row's logical state (the virtual list decides what is drawn).
//
// A header shows the record of an open file in the live document (file_records.hpp): it is
// named as the record and filed under its folder, and goes when the file is closed.
class FileHeader : public gui::CollapsingHeader, public gui::VirtualLine {
 public:
  // The row of file record `uid`, which the live document holds.
  explicit FileHeader(document::Id uid);
  ~FileHeader() override;
  using gui::VirtualLine::set_show;
  using gui::VirtualLine::show;
  document::Id record_uid() const { return record_uid_; }
  // False once the file was closed, though the row may live on a while.
  bool has_record() const { return has_record_; }
  // The file was closed and its record taken out (file_records.cpp). A closed row may go on a
  // worker that held it last; it then touches the live document no more.
  void record_closed() { has_record_ = false; }
  // The folder (group) the file is filed under, as its record holds it; empty for none.
  std::string folder;
  // Files the file under `name` (empty: under none) in its record, which the row then shows;
  // nothing once the file was closed.
  void set_folder(const std::string& name);
  virtual void render_selection(bool selected, bool any_file_selected, int selected_series) = 0;

 private:
  document::Id record_uid_;
  bool has_record_ = true;
};

// A series row. `search_match` is the row's own search verdict, true until a search pass
// writes it.
class ChannelRow : public gui::Selectable, public gui::VirtualLine {
 public:
  explicit ChannelRow(std::string label) : gui::Selectable(std::move(label)) { whole_label = true; }
  using gui::VirtualLine::set_show;
  using gui::VirtualLine::show;
  bool search_match = true;
};

bool is_series_row(const gui::Item& item);
bool is_file_header(const gui::Item& item);
// Whether the current search shows a file header, or a series row and its file. Series in
// collapsed files match while the search shows them.
bool matches_search(const gui::Item& item);

}  // namespace trazzo::sidebar
