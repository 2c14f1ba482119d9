#pragma once
// The kinds of markup item a plot cell saves, one entry each in the table of annotation_io.cpp,
// by the "type" their records carry: how an item of the kind writes its record, whether a free
// label stands where the item's own label sits, and how the item is rebuilt from its record.
// A cell's free text annotations are no entry: they are the cell's own items, not markup in a
// container. A new kind is its item in annotations/, its commands in commands/annotations and
// one entry of the table; the table-driven test tests/plotting/annotation_kinds_test.cpp walks
// every entry.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "plot/draw_in_plot.hpp"
#include "plotting/cell_records.hpp"

namespace trazzo::plotting {

struct AnnotationKind {
  // The record's "type"; saved files keep it, never renamed.
  std::string_view type;
  // The item's record; none for an item of another kind. Unset for kinds that are only read
  // (files of earlier versions hold them).
  std::function<std::optional<Json>(const gui::Item& item)> save;
  // Whether a free label at (x, y) stands where the item's own label sits; unset: never.
  std::function<bool(const gui::Item& item, double x, double y)> owns_label_at;
  // Rebuilds the item in the container made for it.
  std::function<void(plot::Plot& cell, plot::DrawInPlot& container, const Json& record)> load;
};

// In the order a cell's markup is matched against them.
const std::vector<AnnotationKind>& annotation_kinds();

}  // namespace trazzo::plotting
