#include "core/yaml_scalars.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace trazzo::core {
namespace {

// The implicit types as regular expressions, in the words of YAML 1.1 and PyYAML's resolver:
// the hand-written reading must agree with them on every text.
PlainScalarType by_grammar(const std::string& s) {
  static const std::regex null_re("~|null|Null|NULL|");
  static const std::regex bool_re(
      "yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
  static const std::regex int_re(
      "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|"
      "[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+");
  static const std::regex float_re(
      "[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?|"
      "[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)");
  static const std::regex timestamp_re(
      "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]|"
      "[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?(?:[Tt]|[ "
      "\\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9]"
      "(?:\\.[0-9]*)?(?:[ \\t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?");
  if (std::regex_match(s, null_re)) return PlainScalarType::null;
  if (std::regex_match(s, bool_re)) return PlainScalarType::boolean;
  if (std::regex_match(s, int_re)) return PlainScalarType::integer;
  if (std::regex_match(s, float_re)) return PlainScalarType::floating;
  if (std::regex_match(s, timestamp_re)) return PlainScalarType::timestamp;
  return PlainScalarType::text;
}

// Texts near each grammar: well-formed ones, then each cut, grown and altered at random from
// the characters the grammars use, so that every boundary (a digit too many, a sign in the wrong
// place, a place of 60) is crossed many times.
TEST(PlainScalarType, AgreesWithTheGrammarOnTextsNearEveryType) {
  const std::vector<std::string> shapes = {"",
                                           "~",
                                           "null",
                                           "NULL",
                                           "yes",
                                           "Off",
                                           "0",
                                           "-0b1_01",
                                           "+0x1aF_",
                                           "017",
                                           "0_7",
                                           "08",
                                           "1_000",
                                           "-12:30:59",
                                           "190:5",
                                           "1.5",
                                           "-1.",
                                           ".5_",
                                           "._5",
                                           "+1.0e+10",
                                           ".5E-3",
                                           "12:30.25",
                                           "1:3.",
                                           "+.inf",
                                           ".NaN",
                                           "2024-01-02",
                                           "2024-1-2T3:04:05",
                                           "2024-01-02 \t03:04:05.123 Z",
                                           "2024-01-02t03:04:05-5:30",
                                           "2024-01-02T03:04:05.+12",
                                           "2024-12-31T23:59:60Z"};
  const std::string alphabet = "0123456789_:.-+eExXbBTtZ \tinfaNIlLu~yYsoO";
  std::mt19937 random(98);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (const std::string& shape : shapes) {
    for (int variant = 0; variant < 4000; ++variant) {
      std::string s = shape;
      for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
        const std::size_t at = s.empty() ? 0 : pick(s.size() + 1);
        const char c = alphabet[pick(alphabet.size())];
        switch (pick(3)) {
          case 0:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
            break;
          case 1:
            if (at < s.size()) s.erase(at, 1);
            break;
          default:
            if (at < s.size()) s[at] = c;
            break;
        }
      }
      for (const std::string& text : {shape, s}) {
        ASSERT_EQ(plain_scalar_type(text), by_grammar(text)) << '"' << text << '"';
      }
    }
  }
  // Random texts of the grammars' characters.
  for (int i = 0; i < 100'000; ++i) {
    std::string s(pick(12), ' ');
    for (char& c : s) c = alphabet[pick(alphabet.size())];
    ASSERT_EQ(plain_scalar_type(s), by_grammar(s)) << '"' << s << '"';
  }
}

}  // namespace
}  // namespace trazzo::core
