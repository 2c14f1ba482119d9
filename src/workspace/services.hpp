#pragma once
// What the workspace needs of the rest of the program, reached as
// core::app().services<WorkspaceServices>(): where the plot books live, the display scale,
// the path prompts of Save As and Open, and the template side of plot tabs (which lives beyond
// this folder). The shell fills it at start-up.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_context.hpp"
#include "workspace/records.hpp"

namespace trazzo::gui {
class TabBar;
}
namespace trazzo::plotting {
class PlotTab;
}

namespace trazzo::workspace {

// Runs on the UI thread with the chosen path, or nothing when the user cancelled.
using PathChosen = std::function<void(std::optional<std::filesystem::path>)>;

// A plot tab's template as saves and copies carry it.
struct TabTemplate {
  Json data;  // the template in its file layout
  std::optional<std::string> name;
  std::optional<std::string> path;
  bool is_dirty = false;
  bool path_from_workspace = false;  // the path came from a workspace file (not saved)
};

struct WorkspaceServices {
  // The tab bar of the plot books; unset: there are no books to save or rebuild.
  std::weak_ptr<gui::TabBar> plot_book_tab_bar{};
  // Display pixels per logical pixel; unset: 1.
  std::function<float()> dpi{};
  // Adds an empty plot book with this label; unset: a new workspace has no book.
  std::function<void(const std::string& label)> add_plot_book{};
  // The modal progress window of a save or a load: opens the window titled `title` when it is
  // not open and shows the status and fraction; with `on_cancel`, the window has a "Cancel"
  // button that calls it. Unset: no window.
  std::function<void(std::string_view title, const std::string& status, float fraction,
                     std::function<void()> on_cancel)>
      show_progress{};
  std::function<void(std::string_view title)> close_progress{};

  // Unset: the command asks nothing and does nothing.
  std::function<void(PathChosen chosen)> save_path{};  // "Save Workspace As"
  std::function<void(PathChosen chosen)> open_path{};  // "Load Workspace"

  // Unset members leave templates out of saves and copies.
  // The tab's current template with its state; none when the tab has no template.
  std::function<std::optional<TabTemplate>(const plotting::PlotTab&)> capture_template{};
  // Rebuilds a template from its mapping, leniently, and makes it the tab's current one.
  std::function<void(plotting::PlotTab&, const Json& data)> set_current_template{};
  // Sets the tab's template name, path, modified mark and where the path came from, and
  // refreshes its template control.
  std::function<void(plotting::PlotTab&, const std::optional<std::string>& name,
                     const std::optional<std::string>& path, bool is_dirty,
                     bool path_from_workspace)>
      set_template_state{};
  // The user's template folder: the only place a template path read from a workspace file may
  // name. Unset: no such path is kept.
  std::function<std::filesystem::path()> template_folder{};
};

}  // namespace trazzo::workspace
