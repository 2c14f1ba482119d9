// The shared text helpers: which characters count as white space at the ends of a text, ASCII
// case changes that leave UTF-8 alone, case-insensitive comparisons and splitting.

#include "core/strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trazzo::core {
namespace {

TEST(Trim, TakesAsciiWhiteSpaceFromBothEndsOnly) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  Voltage [kV]\r\n", "Voltage [kV]"},
      {"a  b", "a  b"},  // inner blanks stay
      {"\x1f"
       "a\x1c",
       "\x1f"
       "a\x1c"},  // information separators are no ASCII white space
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // nor is a no-break space
      {std::string("\0a\0", 3), std::string("\0a\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.expected) << '"' << c.text << '"';
  static_assert(trim("  x ") == "x");
}

TEST(TrimUnicode, TakesWhatPythonsStripTakes) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r\x1c\x1d\x1e\x1f", ""},
      {"\u3000 a b \u2003\n", "a b"},
      {"\xc2\xa0", ""},
      {"\u00a0\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f", ""},
      {"caf\u00e9", "caf\u00e9"},
      // A plain character at one end, white space at the other.
      {"x", "x"},
      {"12:00\u3000", "12:00"},
      {"\u00a012:00", "12:00"},
      {"\x1cx", "x"},
      {"\u00e9 ", "\u00e9"},
      {"\u200b x \u200b", "\u200b x \u200b"},  // a zero-width space is no white space
      // Bytes that start no valid sequence end the trimming, even those equal to a space's
      // code point (0x85, 0xA0) or a truncated U+3000.
      {"\xa0x\x85", "\xa0x\x85"},
      {"x \xe3\x80", "x \xe3\x80"},
      {"\xe3\x80\x80\xff \xe3\x80\x80", "\xff"},
      {"\x80\x80\x80\x80 ", "\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CaseChange, TouchesAsciiLettersOnly) {
  const struct {
    std::string text, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"Voltage_A1 [kV]", "voltage_a1 [kv]", "VOLTAGE_A1 [KV]"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of the letter ranges
      {"\u00c4pfel \u00e4", "\u00c4pfel \u00e4", "\u00c4PFEL \u00e4"},  // UTF-8 bytes stay
      {"\xc3\x9f\xff", "\xc3\x9f\xff", "\xc3\x9f\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
  }
  // Single characters of the wider types, as code points and UTF-16 units are folded.
  static_assert(to_lower(U'Q') == U'q' && to_lower(U'\u00c4') == U'\u00c4' &&
                to_lower(U'[') == U'[');
  static_assert(to_upper(u'q') == u'Q' && to_upper(u'\u00e4') == u'\u00e4' && to_upper('`') == '`');
}

TEST(CaseInsensitiveComparison, TreatsAsciiLettersOfEitherCaseAlike) {
  const struct {
    std::string a, b;
    bool equal, starts, ends;
  } cases[] = {
      {"", "", true, true, true},
      {"Data.CSV", ".csv", false, false, true},
      {"Data.CSV", "data", false, true, false},
      {"file:", "FILE:", true, true, true},
      {".csv", "data.csv", false, false, false},  // longer than the text
      {"\u00c4", "\u00e4", false, false, false},  // no case folding beyond ASCII
      {"a_b", "A-B", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(istarts_with(c.a, c.b), c.starts) << c.a << " / " << c.b;
    EXPECT_EQ(iends_with(c.a, c.b), c.ends) << c.a << " / " << c.b;
  }
}

TEST(Split, KeepsEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  const struct {
    std::string text;
    Pieces expected;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a;b;c", {"a", "b", "c"}},
      {";a;;", {"", "a", "", ""}},
      {"\u00e4;\u00f6", {"\u00e4", "\u00f6"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, ';'), c.expected) << c.text;
}

}  // namespace
}  // namespace trazzo::core
