#pragma once
// How the shell starts the update client and the feedback form.

#include "update/update_check.hpp"

namespace trazzo::gui {
class Appearance;
}

namespace trazzo::app {

// The running program's GUI as the update windows use it; `appearance` outlives the program's
// windows.
update::UpdateUi update_ui(gui::Appearance& appearance);

// The start-up check: silent with the "auto_update_silent" preference (unless --test-update),
// otherwise when config.json's auto_update is on or --test-update was given.
void start_update_check(bool test_update, gui::Appearance& appearance);

}  // namespace trazzo::app
