#pragma once
// The undo steps of the markup items' own gestures (plotting/annotations/markup_steps.hpp): each
// the command of plotting/commands/annotations on the record the item shows.

namespace trazzo::plotting {

// Makes every markup gesture from now on one undo step. Installing twice changes nothing.
void install_markup_edit();

}  // namespace trazzo::plotting
