#pragma once
// What a save reads of the kinds of markup record with no item made: the "type" of each kind the
// program writes, and where the items of the kinds that draw a label of their own put it, with
// what text. What else a kind holds, its item and its menu entry are plotting's
// (plotting/annotations/).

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

// The text of a kind's own label: the record's field `key` holds it; without a key it is the
// label's place along the line (on the axis the line does not fix), as the line writes the value
// where it meets a series (core/label_text.hpp): a number in fixed-point with up to 10 decimals,
// between `before` and `after`, or where `time_of_day`, on a time axis, that place as a time of
// day in any of its forms.
struct OwnLabelText {
  const char* key = nullptr;
  std::string_view before = {};
  std::string_view after = {};
  bool time_of_day = false;
};

// Where the item of a kind that draws a label of its own puts it: the keys of its record's fields
// that place the label on X and on Y (null: anywhere that way), and its text.
struct OwnLabelPlace {
  std::string_view kind;
  const char* x;
  const char* y;
  OwnLabelText text;
};
// A text point labels itself with its text; a vertical line labels the value of each series at
// its x, a horizontal line the x ("t=1.250s", on a time axis "1:02:03.250pm") where each series
// crosses its level.
inline constexpr OwnLabelPlace own_label_places[] = {
    {text_point_kind, "x", "y", {"text"}},
    {hline_kind, nullptr, "y_position", {nullptr, "t=", "s", true}},
    {vline_kind, "x_position", nullptr, {}},
    {linked_vline_kind, "x_position", nullptr, {}}};

// Whether a free label with `text` at (x, y) is the own label of the item made from `record`, as
// older files wrote it: it stands where that label sits, within a thousandth each way, and reads
// as that label does. A key its fields lack places at 0, and a value that is neither a number nor
// text that reads as one places nothing.
bool owns_label_at(const Markup& record, double x, double y, std::string_view text);

}  // namespace trazzo::document
