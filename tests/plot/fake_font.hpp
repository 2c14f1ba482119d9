#pragma once

#include <map>
#include <string>
#include <string_view>

#include "plot/text.hpp"

namespace trazzo::plot::testing {

// A font whose every character advances by the same amount, except for whole texts given
// their own width.
class FakeFont : public TextMeasurer {
 public:
  explicit FakeFont(double advance = 8.0, double line_height = 16.0)
      : fixed_(advance, line_height) {}
  void set_width(std::string text, double width) { widths_[std::move(text)] = width; }
  double line_height() const override { return fixed_.line_height(); }
  double width(std::string_view line) const override {
    const auto it = widths_.find(std::string(line));
    return it != widths_.end() ? it->second : fixed_.width(line);
  }

 private:
  FixedAdvanceMeasurer fixed_;
  std::map<std::string, double> widths_;
};

}  // namespace trazzo::plot::testing
