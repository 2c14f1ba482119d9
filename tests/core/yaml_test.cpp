#include "core/yaml.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace trazzo::core {
namespace {

using Json = nlohmann::ordered_json;

TEST(YamlDump, QuotesTextTheWayPyYamlDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "''"},
      {"1.0", "'1.0'"},
      {"yes", "'yes'"},
      {"No", "'No'"},
      {"2024-01-02T03:04:05.123456", "'2024-01-02T03:04:05.123456'"},
      {"2024-01-02", "'2024-01-02'"},
      {"*x", "'*x'"},
      {"- a", "'- a'"},
      {"a: b", "'a: b'"},
      {"a:b", "a:b"},
      {"a #b", "'a #b'"},
      {"a#b", "a#b"},
      {"\xC3\xA9", "\"\\xE9\""},
      {"tab\tx", "\"tab\\tx\""},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"it's", "it's"},
      {"'q'", "'''q'''"},
      {"~", "'~'"},
      {"null", "'null'"},
      {"0x1F", "'0x1F'"},
      {"1_000", "'1_000'"},
      {"1:30", "'1:30'"},
      {"1e5", "1e5"},
      {".5", "'.5'"},
      {"+.5", "+.5"},
      {"<<", "'<<'"},
      {"=", "'='"},
      {"?", "'?'"},
      {"-", "'-'"},
      {"a,b", "a,b"},
      {"[x", "'[x'"},
      {"@a", "'@a'"},
      {"x@", "x@"},
      {"---a", "'---a'"},
      {"Unnamed Template", "Unnamed Template"},
      {"0777", "'0777'"},
      {"09", "09"},
      {"line\nbreak", "\"line\\nbreak\""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(yaml_dump(Json{{"k", text}}), "k: " + expected + "\n") << text;
    EXPECT_EQ(yaml_load(yaml_dump(Json{{"k", text}}))["k"], text) << text;
  }
}

TEST(YamlDump, BlockLayoutWithSortedKeys) {
  const Json doc = Json::parse(R"({
    "subplots": [{"position": [0, 1], "series_names": [],
                  "x_axis": {"auto": true, "label": "", "min": 0, "max": 1.5},
                  "transformations": [{"value": 2.0}]}],
    "grid": {"rows": 1, "cols": 2}, "name": "T \u00e9", "version": "1.0", "e": {},
    "nested": [[1, 2], []]})");
  const std::string expected =
      "e: {}\n"
      "grid:\n  cols: 2\n  rows: 1\n"
      "name: \"T \\xE9\"\n"
      "nested:\n- - 1\n  - 2\n- []\n"
      "subplots:\n- position:\n  - 0\n  - 1\n  series_names: []\n  transformations:\n  - value: 2.0\n"
      "  x_axis:\n    auto: true\n    label: ''\n    max: 1.5\n    min: 0\n"
      "version: '1.0'\n";
  EXPECT_EQ(yaml_dump(doc), expected);
  EXPECT_EQ(nlohmann::json::parse(yaml_load(expected).dump()), nlohmann::json::parse(doc.dump()));
}

TEST(YamlLoad, TypesPlainScalarsByYaml11Rules) {
  const Json doc = yaml_load(
      "a: 0x1F\nb: 017\nc: 1_000\nd: 1:30\ne: .inf\nf: -.INF\ng: yes\nh: Off\ni: ~\nj: 1e5\nk: 2.5\n"
      "l: '2.5'\nm: 2024-01-02\nn: !!str 12\no:\np: 1.\n");
  EXPECT_EQ(doc["a"], 31);
  EXPECT_EQ(doc["b"], 15);
  EXPECT_EQ(doc["c"], 1000);
  EXPECT_EQ(doc["d"], 90);
  EXPECT_TRUE(std::isinf(doc["e"].get<double>()));
  EXPECT_LT(doc["f"].get<double>(), 0);
  EXPECT_EQ(doc["g"], true);
  EXPECT_EQ(doc["h"], false);
  EXPECT_TRUE(doc["i"].is_null());
  EXPECT_EQ(doc["j"], "1e5");
  EXPECT_EQ(doc["k"], 2.5);
  EXPECT_EQ(doc["l"], "2.5");
  EXPECT_EQ(doc["m"], "2024-01-02");
  EXPECT_EQ(doc["n"], "12");
  EXPECT_TRUE(doc["o"].is_null());
  EXPECT_EQ(doc["p"], 1.0);
}

TEST(YamlLoad, RejectsBadInput) {
  EXPECT_TRUE(yaml_load("").is_null());
  EXPECT_THROW(yaml_load("a: [1, 2"), YamlError);
  EXPECT_THROW(yaml_load("a: !!python/object:os.system x"), YamlError);
  // A billion-laughs document is refused instead of expanded.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    const char prev = static_cast<char>(c - 1);
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  EXPECT_THROW(yaml_load(bomb), YamlError);
}

}  // namespace
}  // namespace trazzo::core
