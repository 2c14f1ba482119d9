#pragma once
// Add-on forms: a modal window built from a list of fields on the UI thread, answered with
// plain values. The add-on's thread waits for the answer; the UI thread never waits.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trazzo::addons {

// One line of a form. `kind` is text, output, separator, input, number, checkbox, combo, radio
// or multiselect; each kind reads the members it needs.
struct FieldSpec {
  std::string kind;
  std::string label;
  std::string text;   // text, output, input, combo and radio: the value shown first
  double number = 0;  // number: the value; its step
  double step = 0;
  bool flag = false;  // checkbox: ticked; input: multi-line; radio: horizontal
  std::string hint;
  std::vector<std::string> options;
  std::vector<bool> selected;  // multiselect
  float wrap = 0;
  float height = 0;  // multiselect: the list's height
};

struct FormSpec {
  std::string title;
  std::vector<FieldSpec> fields;
  std::string ok_label;
  std::string cancel_label;
  bool show_cancel = true;
  int width = 380;
  int height = 260;
};

// A field's answer: nothing for a display-only field.
using FieldValue =
    std::variant<std::monostate, std::string, double, bool, std::vector<std::string>>;

// Shows the form and waits for OK (the values, one per field) or Cancel, closing the window or
// the program quitting (none). Never call it on the UI thread.
std::optional<std::vector<FieldValue>> show_form(FormSpec spec);

// The window's place on a viewport of `viewport` size: the requested size, capped at the viewport
// less 40 (never below 220 x 140), centred.
struct FormPlacement {
  int x, y, width, height;
};
FormPlacement place_form(int width, int height, float viewport_width, float viewport_height);

// UI thread: answers every open form as cancelled and refuses new ones (the program quits).
void cancel_all_forms();

}  // namespace trazzo::addons
