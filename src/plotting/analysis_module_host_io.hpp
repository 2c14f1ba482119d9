#pragma once
// The saved form of a plot cell's analysis module: its settings, with the analysed series
// named by label and occurrence (record uids do not outlive the program), and where its floating
// windows (results table, FFT spectrum) stood; a save writes it from the cell's record alone
// (document::saved_module). Rebuilding merges the settings into the cell at once and puts the
// windows back a moment later, once the rebuilt plots have been laid out.
//
// Window places are stored in logical pixels (display pixels divided by the window's dpi);
// the fractional station inside the cell is what lasts across other window sizes.

#include <optional>

#include "document/fwd.hpp"
#include "gui/window.hpp"
#include "plotting/cell_codec.hpp"
#include "plotting/modules/results_table.hpp"

namespace trazzo::plotting {

// One setting of any module as a plain value, and back: a series reference is saved as null
// (its series is named beside it); the value's JSON type gives its type. Decoding throws
// std::invalid_argument, naming `key`, for a value that is no plain value.
Json encode_analysis_value(const AnalysisValue& value);
AnalysisValue decode_analysis_value(const std::string& key, const Json& value);

// One saved setting read leniently (document::ModuleSettingReader): a value of a module's key
// that the module cannot use (a number that is text, a module no entry has) becomes the key's
// default, and a value of a key no module has that is no plain value becomes null; gives what
// is wrong with the value read ("must be a number"), none for a value the cell can use.
std::optional<std::string> read_saved_setting(const std::string& key, Json& value);

// Where one floating window stands: `docked`, the station `fx`/`fy`, and `x`/`y` (from the
// drawn window, else from the place kept while it was hidden). Never fails on a window
// without state; may be empty.
Json overlay_logical_pos(const gui::Window& window, const FloatingWindowState& state, float dpi);

// The places of the cell's results table (with `visible`) and spectrum window, each followed
// by `logical`; none for a window the cell does not have.
struct OverlayPlaces {
  std::optional<Json> stats;
  std::optional<Json> fft;
};
OverlayPlaces serialize_overlay_places(const PlotCell& cell, float dpi);

// Saved settings as the values of a cell holding the series records of `cell`, the saved series
// selected again by its label and occurrence (a warning when none is). Throws
// std::invalid_argument for settings that are not a mapping of plain values.
AnalysisValues saved_analysis_values(const Json& saved, const document::Cell& cell);
// The module record of a loaded cell (`read`, a workspace file's or a tab copy's) as the live
// document holds it in `held`, the cell's record holding its series: the saved settings merged
// into the defaults (saved_analysis_values), the windows' places as read. None for a record that
// holds no settings, and for settings that cannot be read (logged): the cell's settings are then
// the defaults.
std::optional<document::Module> loaded_module(const document::Cell& read,
                                              const document::Cell& held);

// Puts one saved place on one window: docks it again, or undocks it at its station and at
// its place clamped into the window (`viewport` in logical pixels).
void apply_overlay_pos(gui::Window& window, FloatingWindowState& state, const Json& saved,
                       float dpi, ImVec2 viewport);

// The cell's module (document::Cell::module), saved as "analysis_config", "stats_overlay_pos"
// and "fft_overlay_pos" (document::saved_module). A rebuild shows the settings the cell's record
// holds at once; once the tab has been laid out it builds the module's windows, puts them back in
// place and recomputes the module.
CellRecordCodec analysis_record_codec();

}  // namespace trazzo::plotting
