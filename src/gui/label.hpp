#pragma once

#include <string_view>

namespace trazzo::gui {

// The part of a label that Dear ImGui shows: the text before its first "##", which starts a part
// that only keeps items apart (all of the label when it holds none).
inline std::string_view visible_part(std::string_view label) {
  return label.substr(0, label.find("##"));
}

}  // namespace trazzo::gui
