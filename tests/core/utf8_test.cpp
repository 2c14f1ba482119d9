#include <gtest/gtest.h>

#include <string>

#include "core/utf8.hpp"

namespace {

using trazzo::core::decode_utf8_strict;
using trazzo::core::is_utf8_strict;

// The strict check and the strict decoding agree on every kind of sequence, and the decoding
// gives the code points of the sound ones; so does the check with runs of ASCII of any length
// around the sequence, which it reads eight bytes at a time.
TEST(StrictUtf8, TellsWellFormedTextFromEveryKindOfBadSequence) {
  const struct {
    const char* what;
    std::string text;
    std::u32string code_points;  // of well-formed text
    bool sound;
  } cases[] = {
      {"empty", "", U"", true},
      {"ASCII", "a,b\n", U"a,b\n", true},
      {"two bytes", "\xC3\xA9t\xC3\xA9", U"\u00E9t\u00E9", true},
      {"replacement character written out", "\xEF\xBF\xBD", U"\uFFFD", true},
      {"four bytes", "x\xF0\x9F\x98\x80", U"x\U0001F600", true},
      {"last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
      {"cut short", "ab\xC3", U"", false},
      {"cut short inside four bytes", "\xF0\x9F\x98", U"", false},
      {"stray continuation byte", "a\x80z", U"", false},
      {"overlong slash", "\xC0\xAF", U"", false},
      {"overlong three bytes", "\xE0\x80\xAF", U"", false},
      {"surrogate", "\xED\xA0\x80", U"", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"", false},
      {"byte that starts nothing", "\xFF", U"", false},
      {"lead without its continuation", "\xE2(\xA1", U"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_utf8_strict(c.text), c.sound);
    for (std::size_t before = 0; before <= 9; ++before)
      for (const std::size_t after : {0, 1, 7, 8, 9})
        EXPECT_EQ(is_utf8_strict(std::string(before, 'a') + c.text + std::string(after, 'z')),
                  c.sound)
            << before << " before, " << after << " after";
    const auto decoded = decode_utf8_strict(c.text);
    ASSERT_EQ(decoded.has_value(), c.sound);
    if (decoded) {
      EXPECT_EQ(*decoded, c.code_points);
    }
  }
}

}  // namespace
