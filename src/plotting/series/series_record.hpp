#pragma once
// The record of the live document that a series item shows: the item's draw data names it
// (SeriesDrawData::record), and the item shows it while it is the item bound to it
// (bound_items.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "document/fwd.hpp"
#include "plot/geometry.hpp"

namespace trazzo::plot {
class PlotSeries;
}  // namespace trazzo::plot

namespace trazzo::plotting {

class PlotCell;

// The uid of the record a series item shows; 0 for an item that shows none.
document::Id series_record_uid(const plot::PlotSeries& item);
// The column of its file that the record a series item shows reads; empty for an item that
// shows none or a record of no column.
std::string series_column(const plot::PlotSeries& item);
// Whether the record a series item shows has its "Link files" flag on; false for an item that
// shows none.
bool series_files_linked(const plot::PlotSeries& item);
// The uid of the open file's record that the record a series item shows reads; 0 for an item
// that shows none or a record of no file.
document::Id series_file(const plot::PlotSeries& item);
// The six transform factors of the record a series item shows; the identity for an item that
// shows none or a record that holds none.
document::TransformValues series_transforms(const plot::PlotSeries& item);
// The colour the user chose for the record a series item shows; none for an item that shows
// none or a record that takes the palette's colour.
std::optional<plot::Rgba> series_chosen_colour(const plot::PlotSeries& item);
// A colour as a series record holds it ("#rrggbb", opaque), and back (a text that is none:
// none).
std::string series_colour_text(const plot::Rgba& colour);
std::optional<plot::Rgba> series_colour(std::string_view text);

// Points a series at another column of its file (a renamed column), through its record; an item
// that shows no record reads none.
void read_series_column(const plot::PlotSeries& item, const std::string& column);

// An item rebuilt in the place of another (a type change, a move to `cell`) takes its record
// and uid, and is the item bound to it from then on; the record takes the new item's type, and
// the transform factors and "Link files" flag of `shown`, the record `to` was made to show, and
// moves to `cell`. Called before `to` is attached, so that the changes of the record show on no
// item. Nothing for an item `from` that shows no record, or a `to` without draw data.
void hand_over_series_record(const plot::PlotSeries& from, plot::PlotSeries& to, PlotCell& cell,
                             const document::Series& shown);

}  // namespace trazzo::plotting
