#include "addons/forms.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::addons {

namespace {

constexpr float button_width = 100;
constexpr float field_width = 220;
constexpr float number_width = 100;
constexpr float list_width = 240;
constexpr float button_row_height = 40;

using Getter = std::function<FieldValue()>;

// One open form: its window, its getters and the answer the waiting thread gets once.
struct OpenForm {
  std::weak_ptr<gui::Window> window;
  std::vector<Getter> getters;  // one per field; display-only fields give nothing
  std::promise<std::optional<std::vector<FieldValue>>> answer;
  bool finished = false;

  // UI thread. The first call settles the answer; later ones do nothing.
  void finish(bool ok) {
    if (finished) return;
    finished = true;
    std::optional<std::vector<FieldValue>> values;
    if (ok) values.emplace();
    if (ok)
      for (const auto& get : getters) values->push_back(get());
    if (auto w = window.lock()) w->remove();
    gui::ui::wake();
    answer.set_value(std::move(values));
  }
};

struct Registry {
  std::mutex mutex;
  bool stopping = false;
  std::map<std::uint64_t, std::shared_ptr<OpenForm>> open;  // by window uid; UI thread only
};
Registry& registry() {
  static Registry r;
  return r;
}

Getter add_field(gui::Item& parent, const FieldSpec& field) {
  if (field.kind == "text") {
    auto text = parent.add<gui::Text>(field.text);
    text->wrap = true;
    text->wrap_width = field.wrap;
    return [] { return FieldValue{}; };
  }
  if (field.kind == "output") {
    auto box = parent.add<gui::InputText>(field.label);
    box->value = field.text;
    box->readonly = true;
    box->width = field_width;
    return [] { return FieldValue{}; };
  }
  if (field.kind == "separator") {
    parent.add<gui::Separator>();
    return [] { return FieldValue{}; };
  }
  if (field.kind == "input") {
    auto box = parent.add<gui::InputText>(field.label);
    box->value = field.text;
    box->hint = field.hint;
    box->multiline = field.flag;
    box->width = field_width;
    if (field.flag) box->size = {field_width, 0};
    return [box] { return FieldValue{box->value}; };
  }
  if (field.kind == "number") {
    auto box = parent.add<gui::InputDouble>(field.label);
    box->value = field.number;
    box->step = field.step;
    box->width = number_width;
    return [box] { return FieldValue{box->value}; };
  }
  if (field.kind == "checkbox") {
    auto box = parent.add<gui::Checkbox>(field.label);
    box->value = field.flag;
    return [box] { return FieldValue{box->value}; };
  }
  if (field.kind == "combo") {
    auto combo = parent.add<gui::Combo>(field.options, field.label);
    combo->value = field.text;
    combo->width = field_width;
    return [combo] { return FieldValue{combo->value}; };
  }
  if (field.kind == "radio") {
    if (!field.label.empty()) parent.add<gui::Text>(field.label);
    auto radio = parent.add<gui::RadioButtons>(field.options, "##radio");
    radio->horizontal = field.flag;
    const auto at = std::find(field.options.begin(), field.options.end(), field.text);
    radio->value = at == field.options.end() ? 0 : static_cast<int>(at - field.options.begin());
    return [radio] {
      const auto index = static_cast<std::size_t>(radio->value);
      return FieldValue{index < radio->choices.size() ? radio->choices[index] : std::string()};
    };
  }
  if (field.kind == "multiselect") {
    if (!field.label.empty()) parent.add<gui::Text>(field.label);
    auto list = parent.add<gui::ChildWindow>("##choices");
    list->size = {list_width, field.height};
    list->border = true;
    std::vector<std::shared_ptr<gui::Selectable>> rows;
    for (std::size_t i = 0; i < field.options.size(); ++i) {
      auto row = list->add<gui::Selectable>(field.options[i] + "##" + std::to_string(i));
      row->value = i < field.selected.size() && field.selected[i];
      rows.push_back(row);
    }
    return [rows, options = field.options] {
      std::vector<std::string> chosen;
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->value) chosen.push_back(options[i]);
      return FieldValue{std::move(chosen)};
    };
  }
  throw std::invalid_argument("unknown form field kind: " + field.kind);
}

// UI thread: builds the window and registers the form.
void open_form(const FormSpec& spec, const std::shared_ptr<OpenForm>& form) {
  gui::PopupRegistry& popups = gui::popup_registry();
  auto host = popups.host();
  if (!host) {
    form->finished = true;
    form->answer.set_value(std::nullopt);
    return;
  }
  const ImVec2 viewport = popups.viewport_size();
  const FormPlacement place = place_form(spec.width, spec.height, viewport.x, viewport.y);
  auto window = std::make_shared<gui::Window>(spec.title + "##addon_form");
  window->theme = popups.border_theme;
  window->modal = true;
  window->closable = true;
  window->no_collapse = true;
  window->no_scrollbar = true;
  window->set_pos({static_cast<float>(place.x), static_cast<float>(place.y)});
  window->set_size({static_cast<float>(place.width), static_cast<float>(place.height)});
  form->window = window;
  // The fields scroll above a button row that always stays in view.
  auto content = window->add<gui::ChildWindow>("##fields");
  content->size = {0, -button_row_height};
  for (const auto& field : spec.fields) form->getters.push_back(add_field(*content, field));
  auto buttons = window->add<gui::HorizontalLayout>();
  buttons->align = gui::HorizontalLayout::Align::right;
  std::weak_ptr<OpenForm> weak = form;
  const auto button = [&](const std::string& label, bool ok) {
    auto b = buttons->add<gui::Button>(label);
    b->size = {button_width, 0};
    b->hooks.callback.add([weak, ok](gui::Item&) {
      if (auto f = weak.lock()) f->finish(ok);
    });
  };
  if (spec.show_cancel) button(spec.cancel_label, false);
  button(spec.ok_label, true);
  window->hooks.close.add([weak](gui::Item&) {
    if (auto f = weak.lock()) f->finish(false);
  });
  host->attach(window);
  {
    std::lock_guard lock(registry().mutex);
    registry().open[window->uid()] = form;
  }
  gui::ui::wake();
  // The button row is placed from the sizes its buttons had in the frame before: one more frame.
  gui::ui::post_after(
      0.1, [] { gui::ui::wake(); }, "addon_form_second_frame");
}

}  // namespace

FormPlacement place_form(int width, int height, float viewport_width, float viewport_height) {
  const int w = std::min(width, std::max(220, static_cast<int>(viewport_width - 40)));
  const int h = std::min(height, std::max(140, static_cast<int>(viewport_height - 40)));
  const int x = std::max(0, static_cast<int>(viewport_width / 2 - w / 2.0));
  const int y = std::max(0, static_cast<int>(viewport_height / 2 - h / 2.0));
  return {x, y, w, h};
}

std::optional<std::vector<FieldValue>> show_form(FormSpec spec) {
  auto form = std::make_shared<OpenForm>();
  auto answer = form->answer.get_future();
  {
    std::lock_guard lock(registry().mutex);
    if (registry().stopping) return std::nullopt;
  }
  try {
    gui::ui::call([spec = std::move(spec), form] { open_form(spec, form); }, "addon_form_open")
        .get();
  } catch (const gui::QueueStopped&) {
    return std::nullopt;
  }
  auto values = answer.get();
  gui::ui::post(
      [form] {
        std::lock_guard lock(registry().mutex);
        std::erase_if(registry().open, [&form](const auto& entry) { return entry.second == form; });
      },
      "addon_form_forget");
  return values;
}

void cancel_all_forms() {
  std::map<std::uint64_t, std::shared_ptr<OpenForm>> open;
  {
    std::lock_guard lock(registry().mutex);
    registry().stopping = true;
    open.swap(registry().open);
  }
  for (auto& [_, form] : open) form->finish(false);
}

}  // namespace trazzo::addons
