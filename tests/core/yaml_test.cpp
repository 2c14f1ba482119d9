#include "core/yaml.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/peak_memory.hpp"
#include "support/typed_texts.hpp"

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
      {"Tension\xC2\xA0(V)", "\"Tension\\xA0(V)\""},
      {"\xC2\x85", "\"\\x85\""},
      {"a\xE2\x80\xA8"
       "b",
       "\"a\\Lb\""},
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
      {"'a's'", "'''a''s'''"},
      {"'", "''''"},
      {"_x1", "_x1"},
      {"a/b.c", "a/b.c"},
      {"1.5", "'1.5'"},
      {"Yes", "'Yes'"},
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

// A key too long for a simple key is written "? key" with ": value" below it, as PyYAML writes
// it from 123 characters of text, and sooner where its escapes would pass the 1,024 characters a
// simple key may span: every such document reads back as it was.
TEST(YamlDump, KeysTooLongForASimpleKeyAreWrittenExplicitly) {
  const std::string a122(122, 'a'), a130(130, 'a');
  const Json nested = Json::parse(R"({"b": 1, "c": [1, 2]})");
  EXPECT_EQ(yaml_dump(Json{{a122, 1}}), a122 + ": 1\n");
  EXPECT_EQ(
      yaml_dump(Json{{"w", Json{{a130, nested}, {a130 + "z", Json::array({1, {{"d", 2}}})}}}}),
      "w:\n  ? " + a130 + "\n  : b: 1\n    c:\n    - 1\n    - 2\n  ? " + a130 +
          "z\n  : - 1\n    - d: 2\n");
  std::string escaped(300, '\f');  // escapes, quotes and a colon after them
  escaped += "\"\\: {}";
  std::string emoji;
  for (int i = 0; i < 110; ++i) emoji += "\xF0\x9F\x98\x80";  // each written \U0001F600
  for (const std::string& key : {a130, escaped, emoji}) {
    for (const Json& value : {Json(3), nested, Json::array({Json{{"x", 1}}, 2})}) {
      const Json doc = Json{{"list", Json::array({Json{{key, value}, {"e", 4}}})}, {key, value}};
      const std::string text = yaml_dump(doc);
      EXPECT_THAT(text, ::testing::HasSubstr("\n  : ")) << text;  // in the list's mapping
      EXPECT_THAT(text, ::testing::HasSubstr("\n: ")) << text;
      EXPECT_EQ(nlohmann::json::parse(yaml_load(text).dump()), nlohmann::json::parse(doc.dump()))
          << text;
    }
  }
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

// Each plain scalar reads as its YAML 1.1 type, and text that looks like it is quoted when
// written, so that it reads back as text. Timestamps read as text but are quoted all the same.
TEST(YamlScalars, ReadAndWriteByTheirImplicitType) {
  struct Case {
    std::string text;
    Json loaded;
  };
  const Json text = "(the text itself)";
  const Json stamp = "(a timestamp, kept as text)";
  const Case cases[] = {
      // integers: decimal, octal, binary, hexadecimal, base 60, past 64 bits
      {"0", 0},
      {"-0", 0},
      {"+12", 12},
      {"1_000", 1000},
      {"00", 0},
      {"017", 15},
      {"0_7", 7},
      {"08", text},
      {"09", text},
      {"0b101", 5},
      {"-0b1_1", -3},
      {"0b", text},
      {"0b2", text},
      {"0x1F", 31},
      {"0xff_ff", 65535},
      {"0x_", 0},
      {"0x", text},
      {"0xg", text},
      {"0o17", text},
      {"1:30", 90},
      {"-1:30:05", -5405},
      {"1:5", 65},
      {"190:20:30", 685230},
      {"1:60", text},
      {"1:300", text},
      {"0:30", text},
      {"12345678901234567890", 12345678901234567890.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"9223372036854775807", INT64_MAX},
      // floats: a point is needed, an exponent needs its sign, base 60 with a point
      {"1.5", 1.5},
      {"-1.", -1.0},
      {".5", 0.5},
      {"+.5", text},
      {"._", text},
      {"._5", text},
      {".5_", 0.5},
      {"1e5", text},
      {"1.0e+5", 1e5},
      {"1.0e5", text},
      {"1.0E-3", 0.001},
      {"1.e+1", 10.0},
      {"1_0.0_1", 10.01},
      {".5e-1", 0.05},
      {"+1.5e+10", 1.5e10},
      {"1.5e+", text},
      {"1:30.5", 90.5},
      {"1:30.", 90.0},
      {"1:3.2", 63.2},
      {"1:30.5e+1", text},
      {"1.0.0", text},
      {".inf", INFINITY},
      {"-.Inf", -INFINITY},
      {"+.INF", INFINITY},
      {".nan", NAN},
      {".NaN", NAN},
      {"-.nan", text},
      {".Nan", text},
      {"inf", text},
      {"nan", text},
      // booleans and nulls
      {"yes", true},
      {"No", false},
      {"TRUE", true},
      {"false", false},
      {"on", true},
      {"OFF", false},
      {"y", text},
      {"n", text},
      {"yEs", text},
      {"~", nullptr},
      {"null", nullptr},
      {"Null", nullptr},
      {"NULL", nullptr},
      {"nULL", text},
      {"none", text},
      // timestamps, read as text
      {"2024-01-02", stamp},
      {"2024-1-2", text},
      {"2024-01-02T03:04:05", stamp},
      {"2024-01-02t03:04:05.123456", stamp},
      {"2024-1-2 3:04:05", stamp},
      {"2024-01-02T03:04:05+01", stamp},
      {"2024-01-02T03:04:05 -05:30", stamp},
      {"2024-01-02T3:04:05.Z", stamp},
      {"2024-01-02T03:04:05+1:3", text},
      {"20240-01-02", text},
      {"2024-01-002", text},
      {"2024-01-02T03:4:05", text},
      {"2024-01-02T03:04", text},
      // text
      {"1-2", text},
      {"+", text},
      {"x1", text},
      {"12a", text},
      {"1,000", text},
      {"Unnamed", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Json loaded = yaml_load("k: " + c.text)["k"];
    const bool as_text = c.loaded == text || c.loaded == stamp;
    if (as_text) {
      EXPECT_EQ(loaded, c.text);
    } else if (c.loaded.is_number_float() && std::isnan(c.loaded.get<double>())) {
      EXPECT_TRUE(loaded.is_number_float() && std::isnan(loaded.get<double>())) << loaded;
    } else {
      EXPECT_EQ(loaded, c.loaded);
      EXPECT_EQ(loaded.type(), c.loaded.type()) << loaded;
    }
    const std::string written = c.loaded == text ? c.text : "'" + c.text + "'";
    EXPECT_EQ(yaml_dump(Json{{"k", c.text}}), "k: " + written + "\n");
  }
}

TEST(YamlLoad, RejectsBadInput) {
  EXPECT_TRUE(yaml_load("").is_null());
  EXPECT_THROW(yaml_load("a: [1, 2"), YamlError);
  EXPECT_THROW(yaml_load("a: !!python/object:os.system x"), YamlError);
  EXPECT_THROW(yaml_load("name: Layout\ncols: 1\xfe\xff\n"), YamlError);
  // Keys are checked as values are.
  for (const auto& [key, refusal] :
       {std::pair{"!!python/name:os.system a: 1", "could not determine a constructor"},
        std::pair{"k\xfe\xff: 1\n", "invalid leading UTF-8 octet at byte 1"},
        std::pair{"k: \"a\\_b\" # \xA0\n", "invalid leading UTF-8 octet at byte 12"},
        std::pair{"k: a\x01b\n", "control characters are not allowed at byte 4"},
        std::pair{"a: 1\n---\nb: 2\n", "expected a single document"},
        std::pair{"a: &x 1\nb: &x 2\n", "found duplicate anchor 'x'"},
        std::pair{"a: [1, 2\n", "did not find expected ',' or ']' at line 2, column 1"}}) {
    try {
      yaml_load(key);
      ADD_FAILURE() << key << " read";
    } catch (const YamlError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(refusal)) << key;
    }
  }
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
  std::string keys_of_keys = "x";
  for (int level = 0; level < 40; ++level) keys_of_keys = "{? " + keys_of_keys + " : \"q\"}";
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"a list as a key", "? [a, b]\n: 1\n", "key is itself a list or a mapping"},
      {"mappings as keys of keys", "a: " + keys_of_keys + "\n",
       "key is itself a list or a mapping"},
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

// A document's own values are bounded by its text alone, however many they are; what its aliases
// copy is counted apart and bounded, beside a document of any size.
TEST(YamlLoad, ReadsADocumentOfMillionsOfValuesAndBoundsOnlyWhatItsAliasesCopy) {
  std::string doc = "items:\n";
  for (int i = 0; i < 250'000; ++i)
    doc += fmt::format("- name: item {}\n  a: 1.5\n  b: [1, 2]\n", i);
  const Json read = yaml_load(doc);
  ASSERT_EQ(read["items"].size(), 250'000u);
  EXPECT_EQ(read["items"][249'999]["name"], "item 249999");
  // A list of 100,000 values named 9 times copies 900,000 values; 11 times, past a million.
  std::string list = "[";
  for (int i = 0; i < 100'000; ++i) list += "1, ";
  list += "2]";
  for (const int names : {9, 11}) {
    std::string aliased = doc + "named: &l " + list + "\ncopies:\n";
    for (int i = 0; i < names; ++i) aliased += "- *l\n";
    if (names == 9) {
      EXPECT_EQ(yaml_load(aliased)["copies"][8].size(), 100'001u);
      continue;
    }
    try {
      yaml_load(aliased);
      ADD_FAILURE() << "read";
    } catch (const YamlError& e) {
      EXPECT_STREQ(e.what(),
                   "the document's aliases expand to more than 1000000 nodes; the file is refused");
    }
  }
}

// U+0085, U+2028 and U+2029 are line breaks in YAML 1.1: in a quoted or plain scalar broken at
// one, the break and the next line's indentation read as PyYAML reads them (NEL folds as a line
// feed does; LS and PS are kept, the indentation after them dropped).
TEST(YamlLoad, ReadsTheUnicodeLineBreaksOfYaml11) {
  const struct {
    std::u32string yaml;
    std::u32string value;
  } cases[] = {
      {U"k: 'next\u0085              line'\n", U"next line"},
      {U"k: 'a\u2028  b\u2029  c'\n", U"a\u2028b\u2029c"},
      {U"k: 'x\u2028  '\n", U"x\u2028"},
      {U"k: '\u2029  y'\n", U"\u2029y"},
      {U"k: \"a\u2028\u2028  b\"\n", U"a\u2028\u2028b"},
      {U"k: a\u2028  b\n", U"a\u2028b"},
      {U"k: 'a\n\n\u0085  b'\n", U"a\n\nb"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(yaml_load(test::utf8(c.yaml))["k"], test::utf8(c.value)) << test::utf8(c.yaml);
}

// Keys read in a mapping within mappings and lists go into their own mapping, in the order
// they came, and a key given again keeps its first place with its later value, at any depth.
TEST(YamlLoad, KeysGoIntoTheirOwnMappingAndAKeyGivenAgainTakesTheLaterValue) {
  const struct Case {
    const char* name;
    const char* yaml;
    const char* json;
  } cases[] = {
      {"top level", "b: 1\na: 2\nb: 3\n", R"({"b":3,"a":2})"},
      {"nested", "a:\n  x: 1\n  y:\n    x: 2\n    x: 3\n  x: 4\nb: 5\n",
       R"({"a":{"x":4,"y":{"x":3}},"b":5})"},
      {"a key again after a nested mapping", "a: {k: 1}\nb: 2\na: {j: 3, k: 4}\n",
       R"({"a":{"j":3,"k":4},"b":2})"},
      {"mappings in a list", "- {k: 1, k: 2, m: 0}\n- {k: 3}\n- []\n- {}\n",
       R"([{"k":2,"m":0},{"k":3},[],{}])"},
      {"lists in mappings in lists", "l:\n- a: [{b: 1, c: 2}, {c: 3, c: 4}]\n  a: []\n- z\n",
       R"({"l":[{"a":[]},"z"]})"},
      {"keys of other types", "1: a\ntrue: b\n~: c\n1.5: d\n'1': e\n",
       R"({"1":"e","true":"b","null":"c","1.5":"d"})"},
      {"keys of text", "2024-01-02: a\n!!str 2: b\n\"x\": c\n!!int 3: d\n",
       R"({"2024-01-02":"a","2":"b","x":"c","3":"d"})"},
      {"an anchored key", "&k a: 1\nb: *k\n&n 7: 2\nc: *n\n", R"({"a":1,"b":"a","7":2,"c":7})"},
      {"an anchored mapping named again", "a: &m {x: 1, y: {z: 2}}\nb: *m\na: {w: 0}\n",
       R"({"a":{"w":0},"b":{"x":1,"y":{"z":2}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml_load(c.yaml).dump(), c.json) << c.name;
}

// Items read in lists within lists and mappings go into their own list, in the order they came.
TEST(YamlLoad, ItemsGoIntoTheirOwnList) {
  const struct Case {
    const char* name;
    const char* yaml;
    const char* json;
  } cases[] = {
      {"lists in lists", "- [1, [2, [], 3], 4]\n- - a\n  - [b]\n- c\n",
       R"([[1,[2,[],3],4],["a",["b"]],"c"])"},
      {"a list beside a mapping in a list", "- [1, {a: [2, 3], b: 4}, 5]\n- {c: [6]}\n",
       R"([[1,{"a":[2,3],"b":4},5],{"c":[6]}])"},
      {"a key given again with a list", "a: [1, 2]\nb: [3]\na: [4, [5]]\n",
       R"({"a":[4,[5]],"b":[3]})"},
      {"an anchored list named again", "a: &l [1, [2]]\nb: [*l, *l, 3]\n",
       R"({"a":[1,[2]],"b":[[1,[2]],[1,[2]],3]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(yaml_load(c.yaml).dump(), c.json) << c.name;
}

TEST(YamlLoad, KeepsAliasesThatStayWithinBounds) {
  const Json doc = yaml_load("base: &b {colour: red, width: 2}\nfirst: *b\nsecond: [*b, *b]\n");
  EXPECT_EQ(doc["first"]["colour"], "red");
  EXPECT_EQ(doc["second"][1]["width"], 2);
}

// What the writer writes of every Unicode scalar value reads back as that value: alone, between
// letters and as a key, in each of its classes (every value of each).
TEST(YamlRoundTrip, EveryScalarValueReadsBackAsWritten) {
  for (const test::CharClass c : test::every_char_class) {
    SCOPED_TRACE(test::name_of(c));
    const std::u32string all = test::every_scalar_of(c);
    constexpr std::size_t per_document = 40'000;
    for (std::size_t first = 0; first < all.size(); first += per_document) {
      // The keys in mappings of a few each: the reader looks for a key given again among the
      // keys before it.
      Json values = Json::array(), keys = Json::array();
      for (const char32_t code_point : all.substr(first, per_document)) {
        const std::string alone = test::utf8(std::u32string(1, code_point));
        values.push_back(alone);
        values.push_back("a" + alone + "b");
        if (keys.empty() || keys.back().size() == 16) keys.push_back(Json::object());
        keys.back()[alone] = 0;
      }
      const Json doc = {{"values", values}, {"keys", keys}};
      const Json read = yaml_load(yaml_dump(doc, YamlKeyOrder::inserted));
      if (read == doc) continue;
      for (std::size_t i = 0; i < values.size(); ++i)
        if (read["values"][i] != values[i]) {
          ADD_FAILURE() << "U+" << fmt::format("{:04X}", static_cast<unsigned>(all[first + i / 2]))
                        << " written " << yaml_dump(values[i]) << " reads back "
                        << read["values"][i].dump();
          break;
        }
      ADD_FAILURE() << "the document of the values from U+"
                    << fmt::format("{:04X}", static_cast<unsigned>(all[first]))
                    << " reads back as another";
    }
  }
}

// Texts of every shape read back as written: as values, as items of a list, as keys (long ones
// written "? key"), nested within mappings and lists, in either order of keys.
TEST(YamlRoundTrip, TextsOfEveryShapeReadBackAsWritten) {
  const std::vector<std::string> texts = test::texts_of_every_shape();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const Json doc = {{"value", text},
                      {"list", Json::array({text, Json::array({text}), Json{{"k", text}}})},
                      {"nested", Json{{text, Json{{text, text}}}, {"after", 1}}},
                      {text, Json::array({1, text})}};
    for (const YamlKeyOrder order : {YamlKeyOrder::inserted, YamlKeyOrder::sorted}) {
      const std::string written = yaml_dump(doc, order);
      Json read;
      try {
        read = yaml_load(written);
      } catch (const YamlError& e) {
        ADD_FAILURE() << "text " << i << " " << Json(text).dump() << ": " << e.what() << "\n"
                      << written;
        continue;
      }
      if (order == YamlKeyOrder::inserted) {
        EXPECT_EQ(read, doc) << "text " << i << " " << Json(text).dump() << "\n" << written;
        EXPECT_EQ(yaml_first_difference(written, doc), std::nullopt) << "text " << i;
      } else
        EXPECT_EQ(nlohmann::json(read), nlohmann::json(doc))
            << "text " << i << " " << Json(text).dump() << "\n"
            << written;
    }
  }
}

// A text is held against the values it should read as without building them: where it reads as
// they are, to the bit of each float and the order of each key, there is no difference; the first
// value that differs is named by its line, and whatever yaml_load refuses is refused alike.
TEST(YamlFirstDifference, NamesTheLineOfTheFirstValueThatDiffers) {
  const Json doc = {{"a", 1},
                    {"b", {{"c", "text"}, {"d", Json::array({1.5, NAN, -0.0})}}},
                    {"e", Json::array()},
                    {"f", nullptr},
                    {"g", true},
                    {"h", std::uint64_t{7}}};
  const std::string written = yaml_dump(doc, YamlKeyOrder::inserted);
  ASSERT_EQ(written,
            "a: 1\nb:\n  c: text\n  d:\n  - 1.5\n  - .nan\n  - -0.0\ne: []\nf: null\n"
            "g: true\nh: 7\n");
  const struct {
    const char* name;
    std::string text;
    std::optional<std::size_t> line;
  } cases[] = {
      {"as written", written, std::nullopt},
      {"other spellings of the same values",
       "a: 0x1\nb: {c: \"text\", d: [1.50, .NaN, -0.0]}\n"
       "e: []\nf: ~\ng: yes\nh: 7 # seven\n",
       std::nullopt},
      {"an alias of another value",
       "a: &one 1\nb:\n  c: text\n  d: [1.5, .nan, -0.0]\n"
       "e: []\nf: null\ng: true\nh: *one\n",
       8},
      {"a float for an integer", "a: 1.0\n" + written.substr(5), 1},
      {"zero for minus zero",
       written.substr(0, written.find("-0.0")) + "0.0\ne: []\nf: null\n"
                                                 "g: true\nh: 7\n",
       7},
      {"a key out of its order", "b:\n  d: [1.5, .nan, -0.0]\n  c: text\n", 1},
      {"a value too many", written + "i: 1\n", 12},
      {"a value too few", written.substr(0, written.find("h: 7")), 11},
      {"text for a number", "a: '1'\n" + written.substr(5), 1},
      {"nothing", "", 1},
      // Merged entries come before a mapping's own: held against the values once read whole.
      {"the same values through a merge key",
       "<<: {a: 1, b: {c: text, d: [1.5, .nan, -0.0]}}\ne: []\nf: null\ng: true\nh: 7\n",
       std::nullopt},
      {"merged keys in another order",
       "<<: {b: {c: text, d: [1.5, .nan, -0.0]}, a: 1}\ne: []\nf: null\ng: true\nh: 7\n", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_first_difference(c.text, doc), c.line) << c.name;
  EXPECT_EQ(yaml_first_difference("", Json(nullptr)), std::nullopt);
  // A list held against its items.
  const Json items = Json::array({{{"name", "Book 1"}}, {{"name", "Book 2"}}});
  const std::span<const Json> both(items.get_ref<const Json::array_t&>());
  EXPECT_EQ(yaml_first_difference("  - name: Book 1\n  - name: Book 2\n", both), std::nullopt);
  EXPECT_EQ(yaml_first_difference("  - name: Book 1\n", both), 2);
  EXPECT_EQ(yaml_first_difference("name: Book 1\n", both), 1);
  // A text in pieces reads as one; a list held as read empty matches only "[]".
  const Json& d = doc["b"]["d"];
  const std::string_view pieces[] = {std::string_view(written).substr(0, 20), "",
                                     std::string_view(written).substr(20)};
  EXPECT_EQ(yaml_first_difference(pieces, doc, nullptr), std::nullopt);
  std::string without_d = written;
  without_d.replace(written.find("  d:\n"), written.find("e: []") - written.find("  d:\n"),
                    "  d: []\n");
  const std::string_view around_d[] = {std::string_view(without_d).substr(0, 30),
                                       std::string_view(without_d).substr(30)};
  EXPECT_EQ(yaml_first_difference(around_d, doc, &d), std::nullopt);
  EXPECT_EQ(yaml_first_difference(around_d, doc, nullptr), 4);
  EXPECT_EQ(yaml_first_difference(pieces, doc, &d), 5);
  for (const char* refused : {"a: [1, 2\n", "a: &x 1\nb: &x 2\n", "a: !!python/none x\n"})
    EXPECT_THROW(yaml_first_difference(refused, doc), YamlError) << refused;
}

// The escapes of the YAML text of other writers (PyYAML writes U+0085, U+00A0, U+2028 and U+2029
// as \N, \_, \L and \P) read as their characters, in values and keys alike.
TEST(YamlLoad, ReadsEveryEscapeAsItsCharacter) {
  const struct {
    const char* written;
    std::u32string text;
  } cases[] = {
      {R"y("\N")y", U"\u0085"},
      {R"y("\_")y", U"\u00A0"},
      {R"y("\L")y", U"\u2028"},
      {R"y("\P")y", U"\u2029"},
      {R"y("Tension\_(V)")y", U"Tension\u00A0(V)"},
      {R"y("\_\N\_\xE9\_")y", U"\u00A0\u0085\u00A0\u00E9\u00A0"},
      {R"y("\xA0\x85\u00A0\U00000085")y", U"\u00A0\u0085\u00A0\u0085"},
      {R"y("a\L            b")y", U"a\u2028            b"},
      {R"y("\0\a\b\t\n\v\f\r\e\ \"\/\\")y", std::u32string(U"\0\a\b\t\n\v\f\r\x1B \"/\\", 13)},
      {"\"\\ufeff\\U0001F600\"", U"\uFEFF\U0001F600"},
  };
  for (const auto& c : cases) {
    const std::string text = test::utf8(c.text);
    EXPECT_EQ(yaml_load(std::string("k: ") + c.written)["k"], text) << c.written;
    EXPECT_EQ(yaml_load(std::string(c.written) + ": 1").begin().key(), text) << c.written;
  }
}

}  // namespace
}  // namespace trazzo::core
