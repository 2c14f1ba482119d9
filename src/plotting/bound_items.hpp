#pragma once
// The live items that show the live document's records, found by the uid of the record: a book,
// a plot tab, a plot cell, a plotted series. An item is bound while it shows its record; the
// binders bind and unbind them (document_binder.hpp), and whatever needs the item of a record
// finds it here, or finds none.

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/hooks.hpp"
#include "document/fwd.hpp"

namespace trazzo::plot {
class PlotSeries;
}  // namespace trazzo::plot

namespace trazzo::gui {
class Item;
class Tab;
}  // namespace trazzo::gui

namespace trazzo::plotting {

class CellGrid;
class PlotCell;
class PlotTab;

using document::live_document;

// The live items of a uid; null when none holds it.
PlotTab* bound_tab(document::Id uid);
PlotCell* bound_cell(document::Id uid);
// The tab of a uid as the features on its cells see it; null when none holds it.
CellGrid* bound_grid(document::Id uid);
// The live series item of a record; null when none holds it.
std::shared_ptr<plot::PlotSeries> bound_series(document::Id uid);
// The same for a record of `model`: null for a model other than the live document, whose records
// no item shows (a command made on another model edits the records alone).
PlotCell* bound_cell(const document::Model& model, document::Id uid);
std::shared_ptr<plot::PlotSeries> bound_series(const document::Model& model, document::Id uid);
// The series item that the binder took off its cell with a removed record, parked to show the
// record again when it comes back, held for as long as the returned handle lives (null when none
// is parked): whoever removed the record and may give it back claims it.
std::shared_ptr<const void> claim_parked_series(document::Id uid);
// A tab rebuilt lazily holds its saved layout from the start but restores its content, and
// writes its grid again, when its cells are made (PlotTab::defer_until_built): makes them now
// when a tab item holds the record, and finishes a restore going on in steps, so that the record
// is whole and no restore comes after an edit.
void complete_tab_record(document::Id tab);
// The book item of a record; null when none holds it.
std::shared_ptr<gui::Tab> bound_book(document::Id uid);
// The book items still on their bars (an item taken off its bar may outlive that for a while,
// with its record), in the document's order, those on `bar` only when one is given.
std::vector<std::shared_ptr<gui::Tab>> bound_books(const gui::Item* bar = nullptr);
// The same books handed to `visit` one at a time, until it returns false.
void visit_bound_books(const gui::Item* bar, const std::function<bool(gui::Tab&)>& visit);

// The binding of a book item to its record, which the document holds; an item that goes while
// the document still holds its record takes the record out with it.
class BookRecord {
 public:
  BookRecord(gui::Tab& book, document::Id record);
  ~BookRecord();
  BookRecord(const BookRecord&) = delete;
  BookRecord& operator=(const BookRecord&) = delete;
  document::Id uid() const { return uid_; }

 private:
  document::Id uid_;
};

// The items by the uids of their records, as the binders keep them: only they write here, and an
// item rebuilt in the place of another, which takes its record (hand_over_series_record).
struct BoundItems {
  std::unordered_map<document::Id, std::weak_ptr<gui::Tab>> books;
  std::unordered_map<document::Id, CellGrid*> tabs;
  std::unordered_map<document::Id, PlotCell*> cells;
  std::unordered_map<document::Id, std::weak_ptr<plot::PlotSeries>> series;
  // The parked series items nobody has claimed yet (claim_parked_series), held till then.
  std::unordered_map<document::Id, std::shared_ptr<const void>> unclaimed_series;
};
BoundItems& bound_items();

// What makes a tab item whole (complete_tab_record): the plot tab sets it as the first one is
// made, and before that no item is there to make whole.
struct TabCompletion {
  std::function<void(PlotTab&)> complete_tab;
};
constexpr auto hooks_of(std::type_identity<TabCompletion>) {
  return std::tuple{core::hook("complete_tab", &TabCompletion::complete_tab)};
}

}  // namespace trazzo::plotting
