#pragma once
// The document's books, tabs and cells as a save writes them, read from the model alone. What
// only the program's views know (a series' shown name and the metadata of the table its samples
// came from) and the records kept for a save outside the document (the series of files a load
// could not restore) come in as plain values, so that a save runs the same with no view at all,
// on a document read from a file. The view stores the rest of what it shows in the document
// before (plotting/view_state.hpp). Each record is written from the one the model holds, a field
// added to it saved with the rest: a save sets only what the live document alone holds and the
// form a file keeps of what it holds.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/document.hpp"

namespace trazzo::document {

class Model;

// What the view of one series shows that its record does not hold.
struct ShownSeries {
  std::optional<Json> metadata;  // of the table its samples came from; none: the record's
  // Its samples, for a copy held in memory; null: none.
  std::shared_ptr<plotting::SeriesDrawData> cached;
  // The file its samples are saved in when its record's file no longer holds its column (one the
  // save writes with the samples it shows); 0: its record's.
  Id file = 0;
};

struct SaveInputs {
  // The id a file record has in this save; unset or none: its series name no file.
  std::function<std::optional<std::string>(Id file)> file_id{};
  // By series uid; a series not listed is written as its record holds it.
  std::map<Id, ShownSeries> shown{};
  // By cell uid: series records written back into a cell that it does not hold, each at its
  // place among the cell's series.
  std::map<Id, std::vector<UnshownSeries>> more_series{};
  // A new cell as a save writes it, before its item is made and after. A cell is written only
  // while it holds more than these, or its file held it, since a load gives a cell a file leaves
  // out the same: a tab of empty cells costs a few values. A cell its grid does not show is
  // judged with its X range left aside, since it follows the range of the cells shown: a range a
  // drop or a zoom gives it is none the user put there. None: every cell is written.
  std::vector<Cell> new_cells{};
};

// Whether a rebuild shows a series record that a load or a tab copy gives it, `files` holding by
// id the files of the workspace it may read (a file closed since among them): one that brings its
// own samples (`orphaned`, with them) or names such a file, unless the load could not show it
// (`unshown`: it is kept in its cell at its place). A rebuild shows no other, and a save leaves it
// out.
template <class Files>
bool shown_by_rebuild(const Series& saved, const Files& files) {
  if (saved.unshown) return false;
  if (saved.orphaned) return saved.cached != nullptr;
  return saved.file_id && files.contains(*saved.file_id);
}

// A loaded tab record as the document of the open workspace holds it: each series reading its
// file by the uid of that file's record (`files`, by file id), its name falling back to its
// column; one the
// load could not show kept in its cell at its place; one that no rebuild shows
// (shown_by_rebuild) left out, as is one of a file the load could not restore, which stays with
// that file (workspace::carry_unrestored_series); a band of a file that names no place of its
// series given the place of its label's series, as a load does.
Tab tab_as_loaded(const Tab& read, const std::map<std::string, Id>& files);

// A series, a cell, a tab and every book as a save writes them. A saved series gets a new uid,
// the label its legend shows (series_label) and names its file by the id of this save. A tab writes
// the cells that hold more than a new cell (SaveInputs::new_cells) and those its file held, each at
// its index.
Series saved_series(const Series& held, const SaveInputs& inputs);
Cell saved_cell(const Cell& held, int index, const SaveInputs& inputs);
Tab saved_tab(const Tab& held, const SaveInputs& inputs);
std::vector<Book> saved_books(const Model& model, const SaveInputs& inputs);

// The parts of a cell that its features keep, as saved_cell writes them from the cell's record.
// Its markup: its free text annotations (but one that is the own label of one of its markup
// items, as older files wrote it: that label's text at its place, document/markup_kinds.hpp),
// then the others in the cell's order; a record kept as read keeps its place.
std::vector<Markup> saved_markup(const Cell& held);
// Its bands, each naming its base series by the label that series shows (series_label), as a file
// does, and by its place among `saved`, the cell's series as the save writes them; a band with no
// base series (one a load could not show) keeps the label and place it was read with, and one
// whose series the cell does not hold is left out (a warning).
std::vector<Band> saved_bands(const Cell& held, const std::vector<Series>& saved);
// Its analysis module: the settings as plain values, the analysed series null, followed by
// `selected_series_label` and `selected_series_occurrence` when it is a series of the cell with a
// label, counted among the cell's line and stairs series of that label; where the results table
// stood while it was up (a place holding `logical`, as every place a save writes does) and where
// the spectrum stood, as the cell's view last stored them (plotting/view_state.hpp).
Module saved_module(const Cell& held);

}  // namespace trazzo::document
