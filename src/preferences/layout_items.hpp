#pragma once
// Two small items of the Preferences panels: a row whose controls start at a fixed distance
// from its left edge, after a label, and a text that shows any text as it stands (item labels
// hide what follows "##", which user-typed text may contain).

#include <optional>
#include <string>

#include "gui/item.hpp"

namespace trazzo::preferences {

// The first shown child is the label; the next starts `label_width` pixels from the row's
// left edge, the others follow on the same line.
class FormRow : public gui::Item {
 public:
  explicit FormRow(float label_width) : label_width(label_width) {}
  float label_width;

 protected:
  void draw_content() override;
};

class LiteralText : public gui::Item {
 public:
  explicit LiteralText(std::string text = {}) : text(std::move(text)) {}
  std::string text;
  std::optional<ImVec4> color;
  float wrap_width = 0;  // 0: no wrapping; else at most this, within the space the text has

 protected:
  void draw_content() override;
};

}  // namespace trazzo::preferences
