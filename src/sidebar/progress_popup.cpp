#include "sidebar/progress_popup.hpp"

#include <map>
#include <memory>

#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

namespace {

std::map<std::string, std::weak_ptr<gui::Window>, std::less<>>& open_windows() {
  static std::map<std::string, std::weak_ptr<gui::Window>, std::less<>> windows;
  return windows;
}

gui::Item* viewport_root() {
  auto area = selection().file_area();
  if (!area) return nullptr;
  gui::Item* root = area.get();
  while (root->parent()) root = root->parent();
  return root;
}

}  // namespace

void show_progress_window(std::string_view title, const std::string& text, float fraction,
                          std::function<void()> on_cancel) {
  auto& slot = open_windows()[std::string(title)];
  auto window = slot.lock();
  if (!window) {
    gui::Item* root = viewport_root();
    if (!root) return;
    window = root->add<gui::Window>(std::string(title));
    window->modal = true;
    window->no_resize = true;
    window->autosize = true;
    window->add<gui::Text>("status");
    window->add<gui::ProgressBar>("bar")->size = {300, 0};
    if (on_cancel) {
      window->add<gui::Button>("Cancel")->hooks.callback.add(
          [on_cancel = std::move(on_cancel)](gui::Item&) { on_cancel(); });
    }
    slot = window;
  }
  window->children()[0]->set_label(text);
  auto bar = std::static_pointer_cast<gui::ProgressBar>(window->children()[1]);
  bar->fraction = fraction;
  bar->overlay = std::to_string(static_cast<int>(fraction * 100)) + "%";
}

void close_progress_window(std::string_view title) {
  auto it = open_windows().find(title);
  if (it == open_windows().end()) return;
  if (auto window = it->second.lock()) window->remove();
  open_windows().erase(it);
}

}  // namespace trazzo::sidebar
