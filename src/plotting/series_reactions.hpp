#pragma once
// What follows a change of a cell's plotted series, whoever made it (a command, its undo or
// redo, a drop, a workspace open, a template, a live stream): the cell's series take the
// colours of their places again (maintain_line_colours). It reacts to the live document's
// change events, a series added, removed, moved, retyped or put on the other Y axis, so that no
// edit has to see to it. The events of one cell that come together make one reaction, which
// runs when the command run under way ends, before the cell draws next, or when the UI queue
// comes to it, whichever is first.

namespace trazzo::plotting {

class PlotCell;

// Starts hearing the live document's changes and the command bus; a second call does nothing.
void watch_series_changes();
// Runs the reaction that waits for `cell`, if any, now.
void settle_series_changes(PlotCell& cell);
// The theme's series colours changed: the cell's series take theirs now.
void recolour_series(PlotCell& cell);

}  // namespace trazzo::plotting
