#include "sidebar/sidebar_frame.hpp"

#include <atomic>
#include <functional>
#include <optional>

#include <imgui.h>

#include "gui/context_menu.hpp"
#include "gui/virtual_list.hpp"
#include "loaders/loading_queue.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/progress_popup.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "sidebar/split_view.hpp"

namespace trazzo::sidebar {

namespace {

void clear_tree_selection() {
  if (!selection().selected().empty()) selection().clear(true);
}

const gui::Item& root_of(const gui::Item& item) {
  const gui::Item* root = &item;
  while (root->parent()) root = root->parent();
  return *root;
}

// Makes `file_area` open the files dropped on it from the desktop.
void set_up_file_area_file_drop(gui::Item& file_area) {
  file_area.accepted_drop_types.push_back(std::string(gui::payload_text));
  file_area.accepted_drop_types.push_back(std::string(gui::payload_file));
  file_area.hooks.drop.add([](gui::Item&, const gui::DropData& drop) {
    if (auto paths = loaders::dropped_paths(drop); !paths.empty())
      loaders::load_timeseries_data(paths);
  });
}

inline constexpr float footer_menu_width = 130;

// "Clear selection", and "Deselect hidden" while the search hides some selected rows, just above
// the count. The menu lives with the other popups at the window's root, so that it shows
// whichever pane (the tree or the split view) holds the rows.
void show_footer_menu(const gui::Item& count) {
  std::vector<gui::ContextMenuItem> entries{
      gui::ContextMenuItem::entry("Clear selection", [] { selection().clear(true); })};
  if (selection().hidden_count() != 0)
    entries.push_back(
        gui::ContextMenuItem::entry("Deselect hidden", [] { selection().deselect_hidden(); }));
  auto menu = gui::show_context_menu(entries, footer_menu_width);
  menu->place(count.state().rect.min, {0, 1});
}

// Whether `sidebar_window` was drawn in the viewport's last drawn frame (before the first one,
// whether it is to show: files named on the command line load before it), readable from any
// thread (the loading worker may not read an item); none once the window is gone.
std::function<std::optional<bool>()> sidebar_visibility(
    gui::Viewport& viewport, const std::shared_ptr<gui::Item>& sidebar_window) {
  static gui::FrameHookList::Attachment mirror;
  if (!sidebar_window) {
    mirror.detach();
    return {};
  }
  auto visible = std::make_shared<std::atomic<bool>>(sidebar_window->show());
  std::weak_ptr<gui::Item> weak = sidebar_window;
  mirror = viewport.frame_hooks().attach({.after_frame = [weak, visible](bool drawn) {
    if (const auto window = weak.lock(); window && drawn) visible->store(window->state().visible);
  }});
  return [weak, visible]() -> std::optional<bool> {
    if (weak.expired()) return std::nullopt;
    return visible->load();
  };
}

}  // namespace

void wire_sidebar(gui::Viewport& viewport, const std::shared_ptr<gui::ChildWindow>& file_area,
                  const std::shared_ptr<gui::Text>& selection_count_text,
                  const std::shared_ptr<gui::Item>& sidebar_window) {
  loaders::file_queue().set_window(
      {&viewport, dialog_color,
       [](const std::string& text, float fraction, std::function<void()> cancel) {
         show_progress_window(loading_files_title, text, fraction, std::move(cancel));
       },
       [] { close_progress_window(loading_files_title); },
       sidebar_visibility(viewport, sidebar_window)});
  selection().input().dpi = [&viewport] { return viewport.dpi(); };
  selection().set_file_area(file_area);
  selection().set_footer(selection_count_text);
  set_up_file_area_file_drop(*file_area);
  register_container(viewport, file_area, true);
  install_group_model(std::make_shared<GroupModel>(file_area));

  file_area->hooks.render.add([](gui::Item&) { note_overlays(); });
  file_area->hooks.click.add([](gui::Item& pane, gui::MouseButton button) {
    if (button != gui::MouseButton::left || !pane.state().visible || overlay_open(root_of(pane)))
      return;
    auto& sel = selection();
    if (is_empty_space_click(pane, tree_rows(sel), sel.input().mouse_position(), sel.input().dpi()))
      clear_tree_selection();
  });

  selection_count_text->hooks.click.add([](gui::Item& count, gui::MouseButton button) {
    if (button == gui::MouseButton::left) show_footer_menu(count);
  });
  selection().refresh();
}

bool handle_escape(const gui::Item& root) {
  if (selection().selected().empty()) return false;
  if (overlay_open(root)) return false;
  if (gui::widget_holds_input()) return false;
  selection().clear(true);
  return true;
}

void expand_all(gui::Item& file_area) {
  if (auto* split = active_split_view()) return split->expand_all();
  for (const auto& child : file_area.children())
    if (auto* file = dynamic_cast<FileWidget*>(child.get())) file->set_open(true);
}

void collapse_all(gui::Item& file_area) {
  if (auto* split = active_split_view()) return split->collapse_all();
  for (const auto& child : file_area.children())
    if (auto* file = dynamic_cast<FileWidget*>(child.get())) file->set_open(false);
}

}  // namespace trazzo::sidebar
