#pragma once
// The basic widgets. A widget that holds a value writes the user's edits back into it and
// then runs hooks.callback after the frame.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/item.hpp"
#include "gui/texture.hpp"

namespace trazzo::gui {

class Text : public Item {
 public:
  explicit Text(std::string text = {}) : Item(std::move(text)) {}
  std::optional<ImVec4> color;
  // Wraps at the window's right edge, or `wrap_width` pixels from where the text starts. In a
  // window that sizes itself to its content (a tooltip) the edge is no limit: the text wraps
  // at `auto_window_wrap_width` unless `wrap_width` says otherwise. A line never wraps
  // narrower than its longest word, unless `break_long_words`: then a word too wide for a line
  // (a path) breaks after its last '/' or '\\' that fits, else after its last letter that fits.
  bool wrap = false;
  float wrap_width = 0;
  bool break_long_words = false;
  bool bullet = false;
  // At least this many pixels wide: a shorter text leaves the rest blank, so that the items
  // after labels of one width line up (0: the text's own width).
  float width = 0;
  static constexpr float auto_window_wrap_width = 220;

 protected:
  void draw_content() override;
};

// The pointing hand over every push button made from now on: the program turns it on once at
// start-up. A second call changes nothing and logs a warning.
void enable_button_cursor_globally();
// The pointing hand over one clickable item that is no push button.
void add_button_cursor(Item& item);

class Button : public Item {
 public:
  explicit Button(std::string label = {});
  ImVec2 size{0, 0};  // 0: fit the label
  bool small = false;
  std::optional<ImGuiDir> arrow;  // an arrow button instead of a label

 protected:
  void draw_content() override;
};

// Draws a framed row across the available width, pressed like a button by the left and right
// buttons, for an item whose draw code reads it as its widget (capture_widget_state). The text
// starts after `padding`, shown whole ("##" too), its middle cut out where it is wider than the
// row (core::elide_middle). Held, the row takes
// the header-active colour; hovered or `highlighted`, the header-hovered one; else the header
// colour.
void header_row(const char* id, const std::string& text, ImVec2 padding, bool highlighted);

// The frame outline of the input widgets (text and number fields, checkboxes, radio buttons,
// combo boxes), which the active theme sets (gui/appearance.hpp) so that every such frame stands
// out from what it is drawn on. Empty until a theme sets it.
Theme& input_frame_theme();

class Checkbox : public Item {
 public:
  using Item::Item;
  bool value = false;

 protected:
  void draw_content() override;
  const Theme* kind_theme() const override { return &input_frame_theme(); }
};

class RadioButtons : public Item {
 public:
  explicit RadioButtons(std::vector<std::string> choices = {}, std::string label = {})
      : Item(std::move(label)), choices(std::move(choices)) {}
  std::vector<std::string> choices;
  int value = 0;  // index of the chosen one
  bool horizontal = false;

 protected:
  void draw_content() override;
  const Theme* kind_theme() const override { return &input_frame_theme(); }
};

class InputText : public Item {
 public:
  using Item::Item;
  std::string value;
  std::string hint;
  bool multiline = false;
  bool readonly = false;
  bool password = false;
  bool on_enter = false;         // run the callback only when Enter is pressed
  bool auto_select_all = false;  // activating the field selects its whole text
  ImVec2 size{0, 0};             // multiline only
  float width = 0;               // 0: Dear ImGui's default
  // Gives the field the keyboard at its next drawing.
  void focus() { focus_requested_ = true; }
  // Sets the text. A field being edited lets go first and takes the keyboard again: Dear ImGui
  // would otherwise put its own copy of the text back.
  void set_value(std::string text);

 protected:
  void draw_content() override;
  const Theme* kind_theme() const override { return &input_frame_theme(); }

 private:
  bool focus_requested_ = false;
};

// How a numeric widget edits its value.
enum class NumberStyle { input, slider, drag };

template <class T>
class Number : public Item {
 public:
  explicit Number(std::string label = {}, NumberStyle style = NumberStyle::input)
      : Item(std::move(label)), style(style) {}
  NumberStyle style;
  T value{};
  T min_value{0};
  T max_value{100};      // sliders and drags (a drag with min == max is unbounded)
  bool clamped = false;  // inputs: keep within [min_value, max_value]
  T step{1};             // inputs: the +/- buttons (0 hides them)
  float speed = 1.0f;    // drags
  std::string format;    // empty: Dear ImGui's default for T
  float width = 0;

 protected:
  void draw_content() override;
  const Theme* kind_theme() const override { return &input_frame_theme(); }
};

using InputInt = Number<int>;
using InputFloat = Number<float>;
using InputDouble = Number<double>;

class Combo : public Item {
 public:
  explicit Combo(std::vector<std::string> choices = {}, std::string label = {})
      : Item(std::move(label)), choices(std::move(choices)) {}
  std::vector<std::string> choices;
  std::string value;
  float width = 0;

 protected:
  void draw_content() override;
  const Theme* kind_theme() const override { return &input_frame_theme(); }
};

class Selectable : public Item {
 public:
  using Item::Item;
  bool value = false;
  bool span_columns = false;
  bool keep_popup_open = false;  // inside a popup, picking it leaves the popup open
  ImVec2 size{0, 0};

 protected:
  void draw_content() override;
};

class CollapsingHeader : public Item {
 public:
  using Item::Item;
  bool open = false;  // written back when the user toggles it
  bool closable = false;

 protected:
  void draw_content() override;

 private:
  std::optional<bool> applied_open_;
};

class ProgressBar : public Item {
 public:
  using Item::Item;
  float fraction = 0;
  std::string overlay;
  ImVec2 size{-1, 0};

 protected:
  void draw_content() override;
};

// A square of one colour pressed like a button; its label names it (a tooltip shows the colour).
class ColorButton : public Item {
 public:
  explicit ColorButton(std::string label = {}, ImVec4 color = {0, 0, 0, 1})
      : Item(std::move(label)), color(color) {}
  ImVec4 color;
  float size = 0;            // 0: the height of a line
  bool close_popup = false;  // pressed, it closes the popup (and the menus) it is in

 protected:
  void draw_content() override;
};

// A colour chosen on a square of shades and a hue bar, or typed in as numbers or hex; the
// callback runs once the user lets go of what they edited, not at each step of a drag.
class ColorPicker : public Item {
 public:
  using Item::Item;
  ImVec4 value{0, 0, 0, 1};  // opaque
  float width = 0;           // 0: Dear ImGui's default

 protected:
  void draw_content() override;
  const Theme* kind_theme() const override { return &input_frame_theme(); }
};

// A separator; with a label the text sits on the line's left end.
class Separator : public Item {
 public:
  using Item::Item;

 protected:
  void draw_content() override;
};

class Spacer : public Item {
 public:
  explicit Spacer(ImVec2 size = {0, 0}) : size(size) {}
  ImVec2 size;

 protected:
  void draw_content() override;
};

class ImageItem : public Item {
 public:
  explicit ImageItem(std::shared_ptr<Texture> texture = {}, std::string label = {})
      : Item(std::move(label)), texture(std::move(texture)) {}
  std::shared_ptr<Texture> texture;
  ImVec2 size{0, 0};  // 0: the texture's own size

 protected:
  void draw_content() override;
};

// A small line plot of values at equal spacing, without axes; non-finite values are left
// out of the vertical scale.
class SimplePlot : public Item {
 public:
  explicit SimplePlot(std::vector<float> values = {}, std::string label = {})
      : Item(std::move(label)), values(std::move(values)) {}
  std::vector<float> values;
  ImVec2 size{0, 0};  // width 0: the available width

 protected:
  void draw_content() override;
};

// Items placed on one line (SameLine between them).
class SameLine : public Group {
 public:
  using Group::Group;
  float spacing = -1;
  // Where the second item starts, in pixels from the line's left edge, so that the fields of
  // labelled rows line up; 0: right after the first (with `spacing`). A first item wider than
  // that pushes the second on as if it were 0.
  float second_x = 0;

 protected:
  void draw_content() override;
};

}  // namespace trazzo::gui
