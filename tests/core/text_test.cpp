#include "core/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/peak_memory.hpp"

namespace trazzo::core {
namespace {

std::size_t code_points(const std::string& s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t longest_line(const std::string& s) {
  std::size_t longest = 0, start = 0;
  for (;;) {
    const auto end = s.find('\n', start);
    longest = std::max(longest, code_points(s.substr(start, end - start)));
    if (end == std::string::npos) return longest;
    start = end + 1;
  }
}

TEST(FitForDisplay, CutsLongLinesAndLongTextsWithAnEllipsis) {
  const std::string line(max_display_line, 'a');
  std::string many_lines;
  for (int i = 0; i < 100; ++i) many_lines += line + "\n";
  std::string umlauts;
  for (std::size_t i = 0; i < 2 * max_display_line; ++i) umlauts += "\xC3\xA4";  // two bytes each
  const struct {
    const char* name;
    std::string text;
    std::string starts_with;  // what must stay as it is
    bool cut;
  } cases[] = {
      {"short text", "Voltage [kV]", "Voltage [kV]", false},
      {"one line exactly at the limit", line, line, false},
      {"one line a character over", line + "b", line + "...", true},
      {"a 10 MB name", std::string(10u << 20, 'x'), std::string(max_display_line, 'x') + "...",
       true},
      {"a long line between short ones", "top\n" + std::string(5000, 'y') + "\nbottom",
       "top\n" + std::string(max_display_line, 'y') + "...\nbottom", true},
      {"many full lines", many_lines, line + "\n" + line + "\n", true},
      {"two-byte characters are not split", umlauts,
       umlauts.substr(0, 2 * max_display_line) + "...", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = fit_for_display(c.text);
    EXPECT_EQ(shown.substr(0, c.starts_with.size()), c.starts_with);
    EXPECT_EQ(shown != c.text, c.cut);
    EXPECT_EQ(shown.find("...") != std::string::npos, c.cut);
    EXPECT_LE(code_points(shown),
              max_display_chars + 3 * (max_display_chars / max_display_line + 1));
    EXPECT_LE(longest_line(shown), max_display_line + 3);
  }
}

// A byte that starts no character (a Latin-1 letter, a Shift-JIS byte, a surrogate as WTF-8
// writes it, a sequence cut short) shows as one replacement character each, and every character
// after it stays; valid text, U+FFFD itself included, is kept as it is.
TEST(FitForDisplay, ShowsEachByteThatIsNoTextAsOneReplacementCharacter) {
  const std::string far_in = std::string(max_display_line - 1, 'a') + "\n";
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"caf\xE9 run.csv", "caf\xEF\xBF\xBD run.csv"},
      {"dir\xE9plain.csv", "dir\xEF\xBF\xBDplain.csv"},
      {"\x83\x65\x83\x58.csv",
       "\xEF\xBF\xBD"
       "e\xEF\xBF\xBDX.csv"},
      {"\xED\xA0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x94\x8C", "caf\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x94\x8C"},
      {far_in + "caf\xE9 run", far_in + "caf\xEF\xBF\xBD run"},  // past the short text's fast path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(fit_for_display(c.text), c.shown);
  }
}

TEST(FitForDisplay, LooksOnlyAtTheStartOfAHugeText) {
  const std::string huge(200u << 20, 'z');
  const test::PeakMemory peak;
  for (int frame = 0; frame < 100; ++frame)
    ASSERT_EQ(fit_for_display(huge).size(), max_display_line + 3);
  EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(16.0));
}

}  // namespace
}  // namespace trazzo::core
