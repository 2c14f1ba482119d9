#include "gui/dialogs.hpp"

#include <algorithm>
#include <cmath>

#include <GLFW/glfw3.h>

#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui {

namespace {

std::shared_ptr<Window> open_modal(const std::string& title, float width, ImVec2 pos) {
  PopupRegistry& registry = popup_registry();
  registry.close_all_popups();
  auto window = std::make_shared<Window>(title);
  window->theme = registry.border_theme;
  window->modal = true;
  window->closable = true;
  window->no_resize = true;
  window->no_collapse = true;
  window->autosize = true;
  window->set_pos(pos);
  window->set_size({width, DialogSize::height});
  // Fixed width, height fitted to the contents: the fit alone would widen the window to what
  // its right-aligned buttons ask for, past the width it was placed with.
  window->fixed_width = width;
  window->hooks.close.add([](Item& self) { self.remove(); });
  if (auto host = registry.host()) host->attach(window);
  return window;
}

ImVec2 centred(float width, float above_middle) {
  const ImVec2 size = popup_registry().viewport_size();
  return {size.x / 2 - width / 2, size.y / 2 - above_middle};
}

// Centred on `anchor`, pushed back inside the viewport's right and bottom edges, and at 0 where
// the viewport is narrower or lower than the dialog.
ImVec2 around(ImVec2 anchor, float width) {
  const ImVec2 size = popup_registry().viewport_size();
  return {std::max(0.0f, std::min(anchor.x - width / 2, size.x - width)),
          std::max(0.0f, std::min(anchor.y - DialogSize::height / 2, size.y - DialogSize::height))};
}

std::shared_ptr<Button> add_button(Item& parent, const std::string& label) {
  auto button = parent.add<Button>(label);
  button->size = {DialogSize::button_width, 0};
  button->hover_cursor = ImGuiMouseCursor_Hand;
  return button;
}

bool is_enter(int key) { return key == GLFW_KEY_ENTER; }

}  // namespace

std::shared_ptr<Window> show_text_edit_dialog(const std::string& title, const std::string& initial,
                                              std::function<void(const std::string&)> on_ok,
                                              float width, const std::string& hint,
                                              std::optional<ImVec2> at) {
  auto window = open_modal(title, width, at ? around(*at, width) : centred(width, 50));
  auto field = window->add<InputText>("##text");
  field->value = initial;
  field->hint = hint;
  // As wide as the window leaves inside its padding: a field that fills "the rest" would let
  // the window's own fit to its contents decide the width.
  field->width = width - 2 * ImGui::GetStyle().WindowPadding.x;
  auto buttons = window->add<HorizontalLayout>();
  buttons->align = HorizontalLayout::Align::right;
  std::weak_ptr<Window> weak = window;
  std::weak_ptr<InputText> weak_field = field;
  auto close = [weak] {
    if (auto w = weak.lock()) w->remove();
  };
  auto apply = [close, weak_field, on_ok] {
    auto f = weak_field.lock();
    const std::string text = f ? f->value : std::string{};
    close();
    if (on_ok) on_ok(text);
  };
  add_button(*buttons, "Cancel")->hooks.callback.add([close](Item&) { close(); });
  add_button(*buttons, "Ok")->hooks.callback.add([apply](Item&) { apply(); });
  field->hooks.key_press.add([close, apply](Item&, const KeyEvent& key) {
    if (key.key == GLFW_KEY_ESCAPE)
      close();
    else if (is_enter(key.key))
      apply();
  });
  field->focus();
  return window;
}

namespace {

// A modal of `width` with `message` wrapped in it, a row of buttons at its right (none yet) and
// what closes it.
struct MessageWindow {
  std::shared_ptr<Window> window;
  std::shared_ptr<HorizontalLayout> buttons;
  std::function<void()> close;
};

MessageWindow open_message_window(const std::string& title, const std::string& message,
                                  float width) {
  auto window = open_modal(title, width, centred(width, DialogSize::height / 2));
  auto text = window->add<Text>(message);
  text->wrap = true;
  text->wrap_width = width - DialogSize::wrap_margin;
  window->add<Spacer>(ImVec2(width - DialogSize::wrap_margin, 0));
  auto buttons = window->add<HorizontalLayout>();
  buttons->align = HorizontalLayout::Align::right;
  std::weak_ptr<Window> weak = window;
  return {window, buttons, [weak] {
            if (auto w = weak.lock()) w->remove();
          }};
}

}  // namespace

std::shared_ptr<Window> show_confirm_dialog(const std::string& title, const std::string& message,
                                            std::function<void()> on_confirm,
                                            const std::string& confirm_label,
                                            const std::string& cancel_label, float width) {
  auto [window, buttons, close] = open_message_window(title, message, width);
  auto confirm = [close, on_confirm] {
    close();
    if (on_confirm) on_confirm();
  };
  add_button(*buttons, cancel_label)->hooks.callback.add([close](Item&) { close(); });
  add_button(*buttons, confirm_label)->hooks.callback.add([confirm](Item&) { confirm(); });
  window->hooks.key_press.add([close, confirm](Item&, const KeyEvent& key) {
    if (key.key == GLFW_KEY_ESCAPE)
      close();
    else if (is_enter(key.key))
      confirm();
  });
  return window;
}

std::shared_ptr<Window> show_message_dialog(const std::string& title, const std::string& message,
                                            float width) {
  auto [window, buttons, close] = open_message_window(title, message, width);
  add_button(*buttons, "OK")->hooks.callback.add([close](Item&) { close(); });
  window->hooks.key_press.add([close](Item&, const KeyEvent& key) {
    if (key.key == GLFW_KEY_ESCAPE || is_enter(key.key)) close();
  });
  return window;
}

std::shared_ptr<Window> show_list_confirm_dialog(const std::string& title,
                                                 const std::string& message,
                                                 const std::vector<std::string>& lines,
                                                 std::function<void(bool)> answer,
                                                 const std::string& confirm_label,
                                                 const std::string& cancel_label, float width) {
  constexpr float row_height = 20, most_rows = 8;
  const float list_height =
      row_height * std::min(most_rows, static_cast<float>(std::max<std::size_t>(lines.size(), 1))) +
      12;
  auto window = open_modal(title, width, centred(width, (DialogSize::height + list_height) / 2));
  const float inner_width = width - DialogSize::wrap_margin;
  auto text = window->add<Text>(message);
  text->wrap = true;
  text->wrap_width = inner_width;
  auto list = window->add<ChildWindow>("##lines");
  list->size = {inner_width, list_height};
  list->border = true;
  for (const auto& line : lines) {
    auto row = list->add<Text>(line);
    row->wrap = true;
    row->wrap_width = inner_width - 16;
  }
  window->add<Spacer>(ImVec2(inner_width, 0));
  auto buttons = window->add<HorizontalLayout>();
  buttons->align = HorizontalLayout::Align::right;
  buttons->width = inner_width;  // the window sizes itself to its content: no growing back
  std::weak_ptr<Window> weak = window;
  auto answered = std::make_shared<bool>(false);
  auto reply = [weak, answered, answer](bool yes) {
    if (*answered) return;
    *answered = true;
    if (auto w = weak.lock()) w->remove();
    if (answer) answer(yes);
  };
  add_button(*buttons, cancel_label)->hooks.callback.add([reply](Item&) { reply(false); });
  add_button(*buttons, confirm_label)->hooks.callback.add([reply](Item&) { reply(true); });
  window->hooks.close.clear();
  window->hooks.close.add([reply](Item&) { reply(false); });
  window->hooks.key_press.add([reply](Item&, const KeyEvent& key) {
    if (key.key == GLFW_KEY_ESCAPE)
      reply(false);
    else if (is_enter(key.key))
      reply(true);
  });
  return window;
}

void fit_dialog_to_text(Window& dialog, Text& text, float width, float height, float below) {
  auto applied = std::make_shared<float>(height);
  // Measured on every frame that draws the text: its first wrapped size comes with its first
  // frame, and a later message may change it.
  text.hooks.render.add([dialog = dialog.weak_from_this(), applied, width, height,
                         below](Item& self) {
    const auto window = dialog.lock();
    if (!window || !self.state().visible) return;
    const float top = window->state().rect.min.y;
    // Nearest whole pixel, a half to the even neighbour.
    const float wanted = std::max(height, std::nearbyint(self.state().rect.max.y - top + below));
    if (wanted == *applied) return;
    // Half of the growth above, half below: the dialog keeps its vertical centre.
    const float y = std::max(0.0f, top - (wanted - *applied) / 2);
    *applied = wanted;
    auto& shown = static_cast<Window&>(*window);
    shown.set_size({width, wanted});
    shown.set_pos({window->state().rect.min.x, y});
    ui::wake();
  });
}

std::shared_ptr<Window> show_unsaved_changes_prompt(const std::string& message,
                                                    std::function<void(core::GuardAnswer)> answer) {
  using Prompt = core::UnsavedChangesPrompt;
  auto window = open_modal(std::string(Prompt::title), Prompt::width,
                           centred(Prompt::width, Prompt::height / 2));
  window->autosize = false;
  window->fixed_width.reset();
  window->set_size({Prompt::width, Prompt::height});
  auto text = window->add<Text>(message);
  text->wrap = true;
  text->wrap_width = Prompt::wrap_width;
  fit_dialog_to_text(*window, *text, Prompt::width, Prompt::height);
  window->add<Spacer>(ImVec2(Prompt::wrap_width, 0));
  auto buttons = window->add<HorizontalLayout>();
  buttons->align = HorizontalLayout::Align::right;
  std::weak_ptr<Window> weak = window;
  auto answered = std::make_shared<bool>(false);
  auto reply = [weak, answered, answer](core::GuardAnswer choice) {
    if (*answered) return;
    *answered = true;
    if (auto w = weak.lock()) w->remove();
    if (answer) answer(choice);
  };
  const std::pair<std::string_view, core::GuardAnswer> choices[] = {
      {Prompt::cancel_label, core::GuardAnswer::cancel},
      {Prompt::dont_save_label, core::GuardAnswer::dont_save},
      {Prompt::save_label, core::GuardAnswer::save}};
  for (const auto& [label, choice] : choices) {
    auto button = buttons->add<Button>(std::string(label));
    button->size = {Prompt::button_width, 0};
    button->hover_cursor = ImGuiMouseCursor_Hand;
    button->hooks.callback.add([reply, c = choice](Item&) { reply(c); });
  }
  window->hooks.close.clear();
  window->hooks.close.add([reply](Item&) { reply(core::GuardAnswer::cancel); });
  window->hooks.key_press.add([reply](Item&, const KeyEvent& key) {
    const core::Key k = key.key == GLFW_KEY_ESCAPE  ? core::Key::escape
                        : key.key == GLFW_KEY_ENTER ? core::Key::enter
                                                    : core::Key::other;
    if (auto choice = core::guard_answer_for_key(k)) reply(*choice);
  });
  return window;
}

}  // namespace trazzo::gui
