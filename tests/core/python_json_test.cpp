#include "core/python_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trazzo::core {
namespace {

TEST(PythonJson, FloatsUseShortestReprWithFractionOrExponent) {
  struct Case {
    double value;
    const char* repr;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-2.0, "-2.0"},
      {0.1, "0.1"},
      {1e16, "1e+16"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {1.5e300, "1.5e+300"},
      {-0.0, "-0.0"},
      {2.5e-7, "2.5e-07"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(python_float_repr(c.value), c.repr) << c.repr;
}

TEST(PythonJson, NestedLayoutMatchesPythonIndentTwo) {
  // Reference: json.dumps({"a": [], "b": {}, "c": [1, {"x": 1.0}], "d": "é\x7f/"}, indent=2)
  const auto value =
      nlohmann::ordered_json::parse(R"({"a": [], "b": {}, "c": [1, {"x": 1.0}], "d": "é\u007f/"})");
  EXPECT_EQ(
      dump_python_json(value),
      "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"x\": 1.0\n    }\n  ],\n"
      "  \"d\": \"\\u00e9\\u007f/\"\n}");
}

TEST(PythonJson, StringsEscapeControlsQuotesAndAstralCharacters) {
  const nlohmann::ordered_json value = std::string("q\"b\\\b\f\n\r\t\x01 \xF0\x9F\x98\x80 \xFF");
  EXPECT_EQ(dump_python_json(value), R"("q\"b\\\b\f\n\r\t\u0001 \ud83d\ude00 \ufffd")");
}

TEST(PythonJson, ScalarsAndLineEnds) {
  EXPECT_EQ(dump_python_json(nullptr), "null");
  EXPECT_EQ(dump_python_json(true), "true");
  EXPECT_EQ(dump_python_json(-7), "-7");
  EXPECT_EQ(dump_python_json(18446744073709551615ull), "18446744073709551615");
  EXPECT_EQ(dump_python_json(nlohmann::ordered_json::parse(R"({"k": [1]})"), 2, "\r\n"),
            "{\r\n  \"k\": [\r\n    1\r\n  ]\r\n}");
}

TEST(PythonJson, OneLineLayoutWithoutIndent) {
  // Reference: json.dumps(["a/b", "é😀", "q\"\\\n\x01"]) and json.dumps({...}) without indent.
  EXPECT_EQ(dump_python_json(
                nlohmann::ordered_json::array({"a/b", "\xC3\xA9\xF0\x9F\x98\x80", "q\"\\\n\x01"}),
                std::nullopt),
            R"(["a/b", "\u00e9\ud83d\ude00", "q\"\\\n\u0001"])");
  EXPECT_EQ(dump_python_json(nlohmann::ordered_json::array(), std::nullopt), "[]");
  nlohmann::ordered_json nested;
  nested["a"] = {1, 2.5, nlohmann::ordered_json::object()};
  nested["b"] = std::numeric_limits<double>::quiet_NaN();
  nested["c"] = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(dump_python_json(nested, std::nullopt),
            R"({"a": [1, 2.5, {}], "b": NaN, "c": -Infinity})");
}

}  // namespace
}  // namespace trazzo::core
