#include "plotting/commands/series.hpp"

#include <algorithm>
#include <set>

#include "gui/ui_queue.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

// The child of `cell` with this id, of any kind.
std::shared_ptr<gui::Item> child_with_id(const PlotCell& cell, commands::ItemId id) {
  for (const auto& child : cell.children())
    if (child->uid() == id) return child;
  return nullptr;
}

// The id of the child after `item` among its siblings, or none when it is the last.
commands::ItemId next_sibling_id(const gui::Item& item) {
  const auto& siblings = item.parent()->children();
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [&](const auto& c) { return c.get() == &item; });
  return it + 1 == siblings.end() ? commands::no_item : (*(it + 1))->uid();
}

void refresh_cells(const std::set<PlotCell*>& cells) {
  for (PlotCell* cell : cells) {
    maintain_line_colours(*cell);
    sync_secondary_y_axis(*cell);
    notify_content_changed(*cell);
  }
  gui::ui::wake();
}

}  // namespace

AddSeriesCommand::AddSeriesCommand(const std::shared_ptr<PlotTab>& tab, const SeriesItems& lines) {
  subplot = tab;
  for (const auto& line : lines) {
    if (!line) throw commands::CommandError("a series item is missing");
    entries_.push_back({line->uid(), nullptr, {}, commands::no_item});
  }
}

PlotTab& AddSeriesCommand::tab() const {
  auto host = subplot.lock();
  auto* widget = dynamic_cast<PlotTab*>(host.get());
  if (!widget) throw commands::CommandError("The plot tab was closed");
  return *widget;
}

SeriesItems AddSeriesCommand::live_items() const {
  SeriesItems items;
  for (const auto& entry : entries_) {
    auto line = find_series(tab(), entry.id);
    if (!line) throw commands::CommandError("A dropped series is no longer plotted");
    items.push_back(std::move(line));
  }
  return items;
}

std::any AddSeriesCommand::do_() {
  if (!undone_) return live_items();
  for (const auto& entry : entries_)
    if (!entry.kept || !entry.cell.lock())
      throw commands::CommandError("The plot cell of a series is gone");
  std::set<PlotCell*> touched;
  // Back to front: each series goes in front of its follower, which is already back.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    auto cell = it->cell.lock();
    auto follower =
        it->follower != commands::no_item ? child_with_id(*cell, it->follower) : nullptr;
    if (follower) {
      cell->attach_before(it->kept, *follower);
    } else {
      cell->attach(it->kept);
    }
    it->kept.reset();
    touched.insert(cell.get());
  }
  undone_ = false;
  refresh_cells(touched);
  return live_items();
}

void AddSeriesCommand::undo() {
  const SeriesItems items = live_items();  // fails before anything changes
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* cell = dynamic_cast<PlotCell*>(items[i]->parent());
    if (!cell) throw commands::CommandError("A dropped series is no longer on a plot cell");
    entries_[i].cell = std::static_pointer_cast<PlotCell>(cell->shared_from_this());
    entries_[i].follower = next_sibling_id(*items[i]);
  }
  std::set<PlotCell*> touched;
  for (std::size_t i = 0; i < items.size(); ++i) {
    touched.insert(static_cast<PlotCell*>(items[i]->parent()));
    entries_[i].kept = items[i];
    items[i]->remove();
  }
  undone_ = true;
  refresh_cells(touched);
  after_undo(tab());
}

void AddSeriesCommand::for_each_item(const std::function<void(commands::ItemId&)>& visit) {
  for (auto& entry : entries_) {
    visit(entry.id);
    if (entry.follower != commands::no_item) visit(entry.follower);
  }
}

PlotSeriesCommand::PlotSeriesCommand(const std::shared_ptr<PlotTab>& tab, const SeriesItems& lines)
    : AddSeriesCommand(tab, lines) {
  if (lines.empty()) throw commands::CommandError("PlotSeriesCommand needs at least one line");
  label_ = lines.size() == 1 ? "Add Line" : "Add " + std::to_string(lines.size()) + " Lines";
}

DistributeSeriesCommand::DistributeSeriesCommand(const std::shared_ptr<PlotTab>& tab,
                                                 std::size_t drop_count, const SeriesItems& lines,
                                                 const std::string& source_label)
    : AddSeriesCommand(tab, lines) {
  if (drop_count == 0) throw commands::CommandError("DistributeSeriesCommand needs drops");
  if (lines.empty()) throw commands::CommandError("DistributeSeriesCommand needs lines");
  label_ = source_label.empty() ? "Distribute " + std::to_string(drop_count) + " Series"
                                : "Distribute '" + source_label + "'";
}

void DistributeSeriesCommand::after_undo(PlotTab& tab) { force_downsample(tab); }

}  // namespace trazzo::plotting
