#pragma once
// An edit of what a template describes marks the template of its tab as modified. A command's
// edits (a cell's title or an axis label, a series' transform, and the tab's own operations
// below) mark once it has run, undone or redone; one that sets the tab's template itself
// (applies, clears or restores one) leaves the mark to the template. The tab's own operations
// (its grid's size; a series renamed, moved to the other Y axis, retyped, dropped, taken off or
// moved to another cell; a band added, changed or deleted) mark at once when no command runs,
// unless the tab holds its marks while it rebuilds what was saved (TemplateMarksHeld). The mark
// goes on the tab's record, whether a widget shows the tab or not; the toolbar shows it from there.
// Titles, axis labels and transforms that no command edits (a restore, the template's own
// writes) mark nothing.

#include "document/id.hpp"

namespace trazzo::plotting {

// Starts hearing the live document's changes and the command bus; a second call does nothing.
void watch_template_edits();

// Holds the marks of `tab`'s template while it lives: rebuilding what was saved changes nothing
// the template holds, and the mark stays as saved.
class TemplateMarksHeld {
 public:
  explicit TemplateMarksHeld(document::Id tab);
  ~TemplateMarksHeld();
  TemplateMarksHeld(const TemplateMarksHeld&) = delete;
  TemplateMarksHeld& operator=(const TemplateMarksHeld&) = delete;

 private:
  document::Id tab_;
};

}  // namespace trazzo::plotting
