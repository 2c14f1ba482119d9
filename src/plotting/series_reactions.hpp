#pragma once
// What follows a change of a cell's plotted series, whoever made it (a command, its undo or
// redo, a drop, a workspace open, a template, a live stream): the cell's series take the
// colours of their places again (maintain_line_colours), and a series drawn anew (in another
// type, on another cell, given back by an undo or a redo) gets a downsampling pass of each tab
// it left or joined; the crossing labels of the cell's lines follow a series put on the other Y
// axis. All react to the live document's change events, a series added, removed, moved,
// retyped or put on the other Y axis, so that no edit has to see to them. The events that come
// together make one reaction per cell and one pass per tab, which run when the command run
// under way ends or when the UI queue comes to them, whichever is first; a cell about to draw
// takes its colours first.

namespace trazzo::plotting {

class PlotCell;

// Starts hearing the live document's changes and the command bus, and from then on a cell about
// to draw takes the colours that wait for its series first (PlotCell::before_drawing); a second
// call does nothing.
void watch_series_changes();
// The cell's series take the colours of their places now: after a theme's series colours
// changed, or items rebuilt with no edit of the live document (a file read again).
void recolour_series(PlotCell& cell);
// The cell's series take the colours of their places from the theme's series colour cycle
// (SeriesServices::series_colors), and its bands follow; whether a series took another colour,
// which thaws the cell's frozen image.
bool maintain_line_colours(PlotCell& cell);

}  // namespace trazzo::plotting
