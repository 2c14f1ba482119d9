#include "plot/text.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "gui/label.hpp"

namespace trazzo::plot {

Size TextMeasurer::size_of(std::string_view text) const {
  Size size;
  int lines = 0;
  for (;;) {
    const auto end = text.find('\n');
    size.w = std::max(size.w, width(text.substr(0, end)));
    ++lines;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  size.h = line_height() * lines;
  return size;
}

double FixedAdvanceMeasurer::width(std::string_view line) const {
  // Count code points: every byte that is not a UTF-8 continuation byte.
  const auto n = std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  return advance_ * static_cast<double>(n);
}

std::string visible_label(std::string_view label) {
  return core::fit_for_display(gui::visible_part(label));
}

}  // namespace trazzo::plot
