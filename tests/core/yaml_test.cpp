#include "core/yaml.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/peak_memory.hpp"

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
      "subplots:\n- position:\n  - 0\n  - 1\n  series_names: []\n  transformations:\n  - value: "
      "2.0\n"
      "  x_axis:\n    auto: true\n    label: ''\n    max: 1.5\n    min: 0\n"
      "version: '1.0'\n";
  EXPECT_EQ(yaml_dump(doc), expected);
  EXPECT_EQ(nlohmann::json::parse(yaml_load(expected).dump()), nlohmann::json::parse(doc.dump()));
}

TEST(YamlLoad, TypesPlainScalarsByYaml11Rules) {
  const Json doc = yaml_load(
      "a: 0x1F\nb: 017\nc: 1_000\nd: 1:30\ne: .inf\nf: -.INF\ng: yes\nh: Off\ni: ~\nj: 1e5\nk: "
      "2.5\n"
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
  EXPECT_THROW(yaml_load("name: Layout\ncols: 1\xfe\xff\n"), YamlError);
  EXPECT_TRUE(yaml_load("a: 9999999999999999999999999:9\n")["a"].is_number_float())
      << "base 60 past 64 bits stays a float";
  // A billion-laughs document is refused instead of expanded.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    const char prev = static_cast<char>(c - 1);
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" +
            prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + "]\n";
  }
  EXPECT_THROW(yaml_load(bomb), YamlError);
}

// A document nested past what the parser takes says so, whichever stage refuses it.
TEST(YamlLoad, ADocumentNestedTooDeeplySaysSo) {
  for (const std::size_t levels : {300, 5000, 100000}) {
    SCOPED_TRACE(levels);
    for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{a: ", "}"}}) {
      std::string doc;
      for (std::size_t i = 0; i < levels; ++i) doc += open;
      for (std::size_t i = 0; i < levels; ++i) doc += close;
      try {
        yaml_load(doc);
        ADD_FAILURE() << "read";
      } catch (const YamlError& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.find("nested too deeply") != std::string::npos ||
                    what.find("nests deeper than") != std::string::npos)
            << what;
      }
    }
  }
}

// Documents a few hundred bytes long whose aliases name one subtree over and over (or
// itself): each is refused with a message, and the refusal stays within a small memory
// ceiling instead of building the expanded tree.
TEST(YamlLoad, RefusesAliasExpansionWithinAMemoryCeiling) {
  // Levels of ten aliases each of the level below: few lines, a tree ten times larger per level.
  const auto ladder = [](const std::string& leaf, int levels) {
    std::string doc = "a0: &a0 " + leaf + "\n";
    for (int level = 1; level <= levels; ++level) {
      doc += fmt::format("a{0}: &a{0} [*a{1}", level, level - 1);
      for (int i = 1; i < 10; ++i) doc += fmt::format(", *a{}", level - 1);
      doc += "]\n";
    }
    return doc;
  };
  std::string key_bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'z'; ++c)
    key_bomb += std::string(1, c) + ": &" + c + " {? *" + char(c - 1) + " : 1, ? [*" + char(c - 1) +
                "] : 2}\n";
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"long text named a million times", ladder(std::string(1000, 'x'), 6), "MB of text"},
      {"short text named ten billion times", ladder("x", 10), "nodes"},
      {"a list that holds itself", "a: &a [1, *a]\n", "refers to itself"},
      {"a mapping that holds itself", "a: &a {k: *a}\n", "refers to itself"},
      {"aliased subtrees as mapping keys", key_bomb, "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.text.size(), 2000u);
    const test::PeakMemory peak;
    try {
      yaml_load(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const YamlError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(400.0));
  }
}

// A large document without a single alias (a template of 250,000 entries, 10 MB) is refused for
// its size, and without reading it whole: within a fraction of the memory its tree would take.
TEST(YamlLoad, RefusesADocumentOfTooManyValuesForItsSize) {
  std::string doc = "items:\n";
  for (int i = 0; i < 250'000; ++i)
    doc += fmt::format("- name: item {}\n  a: 1.5\n  b: [1, 2]\n", i);
  ASSERT_GT(doc.size(), 9'000'000u);
  const test::PeakMemory peak;
  try {
    yaml_load(doc);
    ADD_FAILURE() << "loaded";
  } catch (const YamlError& e) {
    EXPECT_STREQ(e.what(), "the document holds more than 1000000 values; the file is refused");
  }
  EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(300.0));
  // Within the bound the same entries read whole.
  doc.resize(doc.find("- name: item 50000\n"));
  EXPECT_EQ(yaml_load(doc)["items"].size(), 50'000u);
}

TEST(YamlLoad, KeepsAliasesThatStayWithinBounds) {
  const Json doc = yaml_load("base: &b {colour: red, width: 2}\nfirst: *b\nsecond: [*b, *b]\n");
  EXPECT_EQ(doc["first"]["colour"], "red");
  EXPECT_EQ(doc["second"][1]["width"], 2);
}

}  // namespace
}  // namespace trazzo::core
