#pragma once
// Texts a user can type, for the tests of writers and their readers: every Unicode scalar value
// by the class a writer may treat apart, a sample of each class, and texts of the shapes that
// quoting and escaping rules turn on (leading and trailing spaces, tabs, line breaks, joined
// emoji, texts of several kilobytes).

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace trazzo::test {

enum class CharClass {
  ascii_printable,
  c0_control,  // tab, line feed and carriage return among them
  del,
  c1_control,
  nel,
  nbsp,
  combining_mark,
  line_or_paragraph_separator,
  byte_order_mark,
  private_use,
  non_character,
  astral,  // beyond the BMP: emoji, historic scripts
  other_bmp,
};

inline constexpr CharClass every_char_class[] = {CharClass::ascii_printable,
                                                 CharClass::c0_control,
                                                 CharClass::del,
                                                 CharClass::c1_control,
                                                 CharClass::nel,
                                                 CharClass::nbsp,
                                                 CharClass::combining_mark,
                                                 CharClass::line_or_paragraph_separator,
                                                 CharClass::byte_order_mark,
                                                 CharClass::private_use,
                                                 CharClass::non_character,
                                                 CharClass::astral,
                                                 CharClass::other_bmp};

inline const char* name_of(CharClass c) {
  switch (c) {
    case CharClass::ascii_printable:
      return "ASCII printable";
    case CharClass::c0_control:
      return "C0 control";
    case CharClass::del:
      return "DEL";
    case CharClass::c1_control:
      return "C1 control";
    case CharClass::nel:
      return "NEL";
    case CharClass::nbsp:
      return "no-break space";
    case CharClass::combining_mark:
      return "combining mark";
    case CharClass::line_or_paragraph_separator:
      return "line or paragraph separator";
    case CharClass::byte_order_mark:
      return "byte-order mark";
    case CharClass::private_use:
      return "private use";
    case CharClass::non_character:
      return "non-character";
    case CharClass::astral:
      return "astral";
    case CharClass::other_bmp:
      return "other BMP";
  }
  return "";
}

inline bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline constexpr char32_t last_scalar = 0x10FFFF;

// The class of a scalar value (not a surrogate).
inline CharClass class_of(char32_t c) {
  if (c < 0x20) return CharClass::c0_control;
  if (c < 0x7F) return CharClass::ascii_printable;
  if (c == 0x7F) return CharClass::del;
  if (c == 0x85) return CharClass::nel;
  if (c < 0xA0) return CharClass::c1_control;
  if (c == 0xA0) return CharClass::nbsp;
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return CharClass::non_character;
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
      (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F))
    return CharClass::combining_mark;
  if (c == 0x2028 || c == 0x2029) return CharClass::line_or_paragraph_separator;
  if (c == 0xFEFF) return CharClass::byte_order_mark;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return CharClass::private_use;
  if (c >= 0x10000) return CharClass::astral;
  return CharClass::other_bmp;
}

// Every scalar value of the class, in order.
inline std::u32string every_scalar_of(CharClass wanted) {
  std::u32string out;
  for (char32_t c = 0; c <= last_scalar; ++c)
    if (!is_surrogate(c) && class_of(c) == wanted) out += c;
  return out;
}

// Some scalar values of the class: its first and last few, and others drawn at random.
inline std::u32string sample_of(CharClass wanted, std::size_t drawn, std::mt19937& random) {
  const std::u32string all = every_scalar_of(wanted);
  std::u32string out = all.substr(0, 4);
  if (all.size() > 4) out += all.substr(std::max<std::size_t>(4, all.size() - 4));
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  for (std::size_t i = 0; i < drawn && all.size() > 8; ++i) out += all[pick(random)];
  return out;
}

inline std::string utf8(std::u32string_view code_points) { return core::to_utf8(code_points); }

// Texts of the shapes the writers' rules turn on, each character class among them, and texts
// mixed at random from every class, some of several kilobytes. The same texts for a seed.
inline std::vector<std::string> texts_of_every_shape(unsigned seed = 108) {
  std::vector<std::string> out = {
      "",
      " ",
      "   ",
      " lead",
      "trail ",
      "  both  ",
      "\t",
      "a\tb",
      "\tlead",
      "trail\t",
      "\n",
      "\n\n",
      "a\n",
      "\na",
      "a\n b",
      "a \nb",
      "a\n\n\nb",
      "\r\n",
      "a\rb",
      " \n ",
      utf8(U"Tension\u00A0(V)"),
      utf8(U"\u00A0"),
      utf8(U" \u00A0 "),
      utf8(U"a\u0085b"),
      utf8(U"\u0085"),
      utf8(U"a\u2028            b"),
      utf8(U"a\u2029b"),
      utf8(U"\u2028"),
      utf8(U" \u2029 "),
      utf8(U"a\u2028 \nb"),
      utf8(U"a\uFEFFb"),
      utf8(U"\uFEFF"),
      utf8(U"\uFEFFlead"),
      utf8(U"\U0001F469\u200D\U0001F469\u200D\U0001F467"),  // family, joined
      utf8(U"\U0001F3F3\uFE0F\u200D\U0001F308"),            // rainbow flag
      utf8(U"\U0001F44D\U0001F3FD"),                        // skin tone
      utf8(U"e\u0301"),
      utf8(U"\u0301lead"),
      utf8(U"\uFFFE\uFFFF\U0010FFFF\uE000"),
      utf8(U"\x01\x1B\x7F\x80\x9F"),
      std::string("nul\0inside", 10),
      "- a",
      "a: b",
      "'quoted'",
      "\"double\"",
      "back\\slash",
      "# hash",
      "1.0",
      "yes",
      "2024-01-02",
  };
  std::mt19937 random(seed);
  std::vector<std::u32string> pools;
  for (CharClass c : every_char_class) pools.push_back(sample_of(c, 64, random));
  pools.push_back(U"  \t\n");  // the spaces and breaks again, so that runs of them come up
  const auto mixed = [&](std::size_t length) {
    std::u32string text;
    std::uniform_int_distribution<std::size_t> pool(0, pools.size() - 1);
    for (std::size_t i = 0; i < length; ++i) {
      const std::u32string& from = pools[pool(random)];
      text += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }
    return utf8(text);
  };
  std::uniform_int_distribution<std::size_t> short_length(1, 40);
  for (int i = 0; i < 3000; ++i) out.push_back(mixed(short_length(random)));
  for (const std::size_t length : {1500, 4000, 9000}) out.push_back(mixed(length));
  out.push_back(std::string(20000, 'a') + utf8(U"\u00A0"));
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + utf8(U"\u2028") + "  \n";
  out.push_back(lines);
  return out;
}

}  // namespace trazzo::test
