#pragma once
// The fields of a cell's markup records as the program writes them, one function per kind the
// user adds, in the order a record keeps its keys after its "type". The commands, the items'
// menus and the theme write records through these; the kinds table (annotation_kinds.hpp) reads
// them back. Nothing here touches an item.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/fwd.hpp"
#include "document/markup_kinds.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// The records' "type" of each kind.
using document::free_label_kind;
using document::hline_kind;
using document::linked_vline_kind;
using document::text_point_kind;
using document::vline_kind;

document::Json vline_fields(double x, plot::Rgba color, bool show_intersections = true);
// `y_axis` "Y1" or "Y2".
document::Json hline_fields(double y, plot::Rgba color, bool show_intersections,
                            const std::string& y_axis);
document::Json text_point_fields(double x, double y, const std::string& text, plot::Rgba color,
                                 double radius = 2.0);
document::Json linked_vline_fields(double x, const std::string& line_id,
                                   bool show_intersections = true);
document::Json free_label_fields(double x, double y, const std::string& text);

// How many records of `kind` the cell holds: where the next new item of the kind takes its
// colour in its theme cycle.
long count_of_kind(const document::Cell& cell, std::string_view kind);
// The colour a new vertical or horizontal line or text point of the cell takes: the entry of its
// kind's theme cycle after those of the cell's records of the kind.
plot::Rgba next_theme_color(const document::Cell& cell, std::string_view kind);

// The records of the lines a new vertical, horizontal or linked line or text point gets, in the
// colour a new one takes: the next entry of its kind's theme cycle among the cell's records.
document::Markup new_vline(const document::Cell& cell, double x);
document::Markup new_hline(const document::Cell& cell, double y, const std::string& y_axis);
document::Markup new_text_point(const document::Cell& cell, double x, double y,
                                const std::string& text, std::optional<plot::Rgba> color);

// The linked line records of the document with the group id `line_id`, wherever they are.
std::vector<document::Id> linked_copies(const document::Model& model, const std::string& line_id);

// The record's colour, its components held to 0..255 (opaque without a fourth); none when
// absent or not a list of three or four numbers, so the item keeps its own.
std::optional<plot::Rgba> stored_color(const document::Json& fields);

// The record's fields with `key` set to `value`, its place among the keys kept.
document::Json with_field(document::Json fields, const char* key, document::Json value);

}  // namespace trazzo::plotting
