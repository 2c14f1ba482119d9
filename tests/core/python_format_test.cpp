#include "core/python_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trazzo::core {
namespace {

TEST(PythonFormat, FloatReprMatchesPython) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123456789.123, "123456789.123"},
      {-2.5e-300, "-2.5e-300"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(python_float_repr(value), expected) << expected;
}

TEST(PythonFormat, JsonDumpsMatchesPythonLayout) {
  EXPECT_EQ(python_json_dumps(nlohmann::ordered_json::array({"a/b", "\xC3\xA9\xF0\x9F\x98\x80", "q\"\\\n\x01"})),
            R"(["a/b", "\u00e9\ud83d\ude00", "q\"\\\n\u0001"])");
  EXPECT_EQ(python_json_dumps(nlohmann::ordered_json::array()), "[]");

  nlohmann::ordered_json nested;
  nested["a"] = {1, 2.5, nlohmann::ordered_json::object()};
  nested["b"]["c"] = nullptr;
  nested["b"]["d"] = std::nan("");
  nested["e"] = nlohmann::ordered_json::array();
  EXPECT_EQ(python_json_dumps(nested, 4),
            "{\n    \"a\": [\n        1,\n        2.5,\n        {}\n    ],\n"
            "    \"b\": {\n        \"c\": null,\n        \"d\": NaN\n    },\n    \"e\": []\n}");
}

TEST(PythonFormat, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(python_json_string("a\xFF" "b"), R"("a\ufffdb")");
}

}  // namespace
}  // namespace trazzo::core
