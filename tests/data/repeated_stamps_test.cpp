#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "data/repeated_stamps.hpp"

namespace trazzo::data {
namespace {

// Digits read as that many microseconds; any other text reads as nothing.
std::optional<Instant> digits(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return Instant{std::stoll(std::string(text)), 0};
}

// Every text reads as the reader reads it, and is read again only where it differs from the text
// kept before it: by its bytes, wherever they lie.
TEST(RepeatedStamps, ReadsATextOnceWhileItRepeats) {
  struct Step {
    std::string text;
    bool keep;
    bool read;  // whether the reader is asked
  };
  const std::vector<Step> steps = {
      {"1700", true, true}, {"1700", true, false},  // each step's text its own bytes
      {"1710", true, true},                         // same length, first and last digit
      {"1700", true, true}, {"17000", true, true},  // the one before with more
      {"x", true, true},                            // a text that does not read repeats as one
      {"x", true, false},   {"", true, true},       // an empty text is always read
      {"", true, true},     {"25", false, true},    // not kept: the next is read again
      {"25", true, true},   {"25", true, false},
  };
  RepeatedStamps stamps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    bool asked = false;
    const auto read = stamps.read(step.text, step.keep, [&](std::string_view t) {
      asked = true;
      return digits(t);
    });
    EXPECT_EQ(read, digits(step.text)) << i;
    EXPECT_EQ(asked, step.read) << i;
  }
}

}  // namespace
}  // namespace trazzo::data
