#pragma once
// A command that edits what a template describes (a cell's title or an axis label, a series'
// transform) marks the template of its tab as modified once it has run, undone or redone; one
// that sets the tab's template itself (applies, clears or restores one) leaves the mark to the
// template. What else edits those records (a restore, the template's own writes) marks nothing.

namespace trazzo::plotting {

// Starts hearing the live document's changes and the command bus; a second call does nothing.
void watch_template_edits();

}  // namespace trazzo::plotting
