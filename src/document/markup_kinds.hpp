#pragma once
// What a save reads of the kinds of markup record with no item made: the "type" of each kind the
// program writes, and where the items of the kinds that draw a label of their own put it. What
// else a kind holds, its item and its menu entry are plotting's (plotting/annotations/).

#include <string_view>

#include "document/document.hpp"

namespace trazzo::document {

// The records' "type" of each kind the user adds; saved files keep them, never renamed.
inline constexpr std::string_view vline_kind = "VerticalLineAnnotation";
inline constexpr std::string_view hline_kind = "HorizontalLineAnnotation";
inline constexpr std::string_view text_point_kind = "DragPoint";
inline constexpr std::string_view linked_vline_kind = "LinkedVLine";
// A cell's free text annotation, read from files only.
inline constexpr std::string_view free_label_kind = "PlotAnnotation";

// Where the item of a kind that draws a label of its own puts it: the keys of its record's fields
// that place the label on X and on Y; null: anywhere that way.
struct OwnLabelPlace {
  std::string_view kind;
  const char* x;
  const char* y;
};
inline constexpr OwnLabelPlace own_label_places[] = {{text_point_kind, "x", "y"},
                                                     {hline_kind, nullptr, "y_position"},
                                                     {vline_kind, "x_position", nullptr},
                                                     {linked_vline_kind, "x_position", nullptr}};

// Whether a free label at (x, y) stands where the own label of the item made from `record` sits,
// within a thousandth each way; a key its fields lack places at 0, and a value that is neither a
// number nor text that reads as one places nothing.
bool owns_label_at(const Markup& record, double x, double y);

}  // namespace trazzo::document
