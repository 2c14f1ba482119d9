#include "plotting/series/legend_popup.hpp"

#include <GLFW/glfw3.h>

#include "core/strings.hpp"
#include "gui/widgets.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

constexpr const char* y_axis_entry_id = "##y_axis_entry";

}  // namespace

std::string y_axis_entry_label(bool on_y2) {
  return std::string(on_y2 ? "Move to Primary Y-Axis" : "Move to Secondary Y-Axis") +
         y_axis_entry_id;
}

void add_inline_rename(gui::Item& owner, const std::string& field_id,
                       std::function<std::string()> current,
                       std::function<void(const std::string&)> apply) {
  auto start = owner.add<gui::Selectable>("Rename");
  start->keep_popup_open = true;
  auto field = owner.add<gui::InputText>(field_id);
  field->set_show(false);
  field->width = -1;
  field->value = current();
  field->auto_select_all = true;
  field->on_enter = true;
  std::weak_ptr<gui::Selectable> weak_start = start;
  std::weak_ptr<gui::InputText> weak_field = field;
  auto cancel = [weak_start, weak_field] {
    auto s = weak_start.lock();
    auto f = weak_field.lock();
    if (!s || !f) return;
    f->set_show(false);
    s->set_show(true);
    s->value = false;
  };
  start->hooks.callback.add([weak_field, current](gui::Item& self) {
    auto f = weak_field.lock();
    if (!f) return;
    self.set_show(false);
    f->set_show(true);
    f->value = current();
    f->focus();
  });
  field->hooks.callback.add([current, apply, cancel](gui::Item& self) {
    const std::string name(core::trim(static_cast<gui::InputText&>(self).value));
    if (!name.empty() && name != current()) apply(name);
    cancel();
  });
  field->hooks.key_press.add([cancel](gui::Item&, const gui::KeyEvent& key) {
    if (key.key == GLFW_KEY_ESCAPE) cancel();
  });
  field->hooks.deactivate.add([cancel](gui::Item&) { cancel(); });
}

void sync_y_axis_menu(plot::PlotSeries& line) {
  for (const auto& child : line.children()) {
    if (child->label().ends_with(y_axis_entry_id))
      child->set_label(y_axis_entry_label(is_on_y2(line)));
  }
}

}  // namespace trazzo::plotting
