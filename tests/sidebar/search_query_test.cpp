// The search bar's query language: tokens, names matched by queries, malformed queries, and
// channel-contents conditions tested against a row's table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "data/column.hpp"
#include "sidebar/search_query.hpp"
#include "support/log_capture.hpp"

namespace trazzo::sidebar {
namespace {

std::string kinds(const SearchTokens& tokens) {
  std::string out;
  for (const auto& token : tokens) {
    if (!out.empty()) out += ' ';
    out += std::string(to_string(token.kind));
    if (token.kind == TokenKind::TERM || token.kind == TokenKind::PHRASE)
      out += "(" + token.text + ")";
  }
  return out;
}

TEST(SearchQueryTokens, QueriesSplitIntoTheirTokens) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a b", "TERM(a) AND TERM(b)"},
      {"a | b", "TERM(a) OR TERM(b)"},
      {"  a  ", "TERM(a)"},
      {"col:>5", "TERM(col:>5)"},
      {"col:>=0.5@2-3", "TERM(col:>=0.5@2-3)"},
      {"file:a<b", "TERM(file:a<b)"},
      {"a<b>", "TERM(a) GROUP_START TERM(b) GROUP_END"},
      {"col:>5>3", "TERM(col:>5) GROUP_END TERM(3)"},
      {"\"Bus 1\":<5", "TERM(\"Bus 1\":<5)"},
      {"\"Fr", "PHRASE(Fr)"},
      {"\"\"", "PHRASE()"},
      {"col:> 5", "TERM(col:>) AND TERM(5)"},
      {"V1>5", "TERM(V1) GROUP_END TERM(5)"},
      {"!!a", "NOT NOT TERM(a)"},
      {"a\tb", "TERM(a\tb)"},
      {"< a | b >", "GROUP_START TERM(a) OR TERM(b) GROUP_END"},
      {"col:=5", "TERM(col:=5)"},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(kinds(parse_query(query)), expected) << query;
}

struct NameCase {
  std::string query;
  std::string name;
  bool matches;
};

TEST(SearchQueryNames, NamesMatchQueriesAsTheLanguageSays) {
  const std::vector<NameCase> cases = {
      {"", "anything", true},
      {"   ", "anything", true},
      {"Fr", "France", true},
      {"Fr", "South_Africa", true},
      {"\"Fr\"", "South_Africa", false},
      {"\"Fr\"", "FR", true},
      {"Fr*", "Freezer", true},
      {"Fr*", "South_Africa", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"*", "whatever", true},
      {"v[12]*", "V2_bus", true},
      {"v[12]*", "v3", false},
      {"a[b", "xa[by", true},
      {"a/b*", "A\\B1", true},
      {"\"\"", "", true},
      {"\"\"", "a", false},
      {"\"Fr*\"", "fr*", true},
      {"\"Fr*\"", "France", false},
      // a b | c means (a and b) or c
      {"a b | c", "c", true},
      {"a b | c", "a", false},
      {"a | b c", "a", true},
      {"a | b c", "b", false},
      {"a & b", "ab", true},
      {"a & b", "a", false},
      {"!a b", "b", true},
      {"!a b", "ab", false},
      {"a !b", "a", true},
      {"a !b", "ab", false},
      {"!!a", "a", true},
      {"!<a | b>", "c", true},
      {"!<a | b>", "b", false},
      {"<a | b> c", "bc", true},
      {"<a | b> c", "b", false},
      {"< a | b > c", "ac", true},
      // operators without operands
      {"a |", "a", true},
      {"| a", "a", true},
      {"<a", "a", true},
      {"a>", "b", false},
      {"a & | b", "b", true},
      {"a | b> c", "bc", true},
      {"a | b> c", "b", false},
      {"!", "x", true},
      {"|", "x", true},
      {"<>", "x", true},
      // operands written together: the first value decides
      {"a\"b\"", "a", true},
      {"a<b>", "a", true},
      {"a!b", "ab", true},
      {"V1>5", "V1", true},
      // value terms without data are text
      {"col:>5", "my col:>5 x", true},
      {"col:>5", "col", false},
      {"file:report", "Report.csv", true},
      {"file:", "x", true},
      {"FILE:report", "report", false},
      {"FILE:report", "file:report", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(everything_match(c.name, c.query), c.matches) << c.query << " on " << c.name;
    EXPECT_EQ(NameQuery(c.query).matches(c.name), c.matches)
        << "prepared: " << c.query << " on " << c.name;
  }
}

TEST(SearchQueryNames, LongHostileQueriesStayBounded) {
  const std::string stars(100000, '*');
  EXPECT_TRUE(everything_match("abc", stars + "c"));
  const std::string brackets(50000, '<');
  EXPECT_TRUE(everything_match("abc", brackets + "abc"));
  EXPECT_FALSE(wildcard_match(std::string(200, '*') + "b", std::string(2000, 'a')));
  EXPECT_TRUE(wildcard_match("v[!12]*", "V3x"));
  EXPECT_FALSE(wildcard_match("v[!12]*", "v1"));
  EXPECT_TRUE(wildcard_match("[]a]?", "]z"));
  EXPECT_TRUE(wildcard_match("[a-c]", "B"));
}

TEST(SearchQueryValueTerms, ValueTermsAreRecognised) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"col:>5", true},     {"col:>=5", true},       {"col:<=5", true},      {"col:=5", true},
      {"col:5", true},      {"col:>5@2", true},      {"col:>5@2-7.5", true}, {"\"Bus 1\":<5", true},
      {"'V*':>0", true},    {"col:-1e3", true},      {"col:.5", true},       {"col:abc", false},
      {":>5", false},       {"file:data:>5", false}, {"col:>5@", false},     {"col:>5@2.", false},
      {"col:>5@-2", false}, {"a'b:>5", false},       {"col:>\t5", true},     {"col:5.", true},
  };
  for (const auto& [term, expected] : cases) EXPECT_EQ(is_value_term(term), expected) << term;
}

TEST(SearchQueryValueTerms, ColumnPartsComeWithoutQuotes) {
  EXPECT_EQ(modifier_column("\"Bus 1\":<5"), "Bus 1");
  EXPECT_EQ(modifier_column("'V*':>0"), "V*");
  EXPECT_EQ(modifier_column("\"a:b\":>5"), "a");
  EXPECT_EQ(modifier_column("V1:>5"), "V1");
  EXPECT_EQ(modifier_column(":>5"), std::nullopt);
}

TEST(SearchQueryColumns, ColumnPatternsNameColumns) {
  const std::vector<std::string> columns{"__index__", "P1", "P10"};
  EXPECT_EQ(find_matching_columns("P1", columns), std::vector<std::string>{"P1"});
  EXPECT_EQ(find_matching_columns("P", columns), (std::vector<std::string>{"P1", "P10"}));
  EXPECT_TRUE(find_matching_columns("p1", columns).empty());
  EXPECT_EQ(find_matching_columns("p1*", columns), (std::vector<std::string>{"P1", "P10"}));
  EXPECT_EQ(find_matching_columns("index", columns), std::vector<std::string>{"__index__"});
}

// A row's table: the time axis and float channels; counts the columns read.
class FakeChannels : public ChannelData {
 public:
  std::map<std::string, data::ColumnPtr> columns;
  mutable int reads = 0;

  FakeChannels& time(std::vector<double> t) {
    columns["__index__"] = std::make_shared<data::Column>(std::move(t));
    return *this;
  }
  FakeChannels& channel(const std::string& name, std::vector<float> values,
                        data::Validity validity = {}) {
    columns[name] = std::make_shared<data::Column>(std::move(values), std::move(validity));
    return *this;
  }
  std::vector<std::string> column_names() const override {
    std::vector<std::string> names;
    for (const auto& [name, column] : columns)
      if (name != "__index__") names.push_back(name);
    return names;
  }
  data::ColumnPtr column(const std::string& name) const override {
    ++reads;
    auto found = columns.find(name);
    if (found == columns.end()) throw std::runtime_error("no column " + name);
    return found->second;
  }
};

TEST(SearchContents, ConditionsTestTheRowsData) {
  FakeChannels data;
  data.time({0.0, 2.0, 4.0, 10.0})
      .channel("P1", {1, 6, 2, 3})
      .channel("P10", {0, 0, 0, 0})
      .channel("V1", {0.9f, 0.9f, 5.5f, 1});
  data.channel("Bus 1", {4, 5, 6, 7});
  const std::vector<std::pair<std::string, bool>> cases = {
      {"P1:>5", true},
      {"P10:>5", false},
      {"P:>5", true},
      {"p1:>5", false},
      {"p1*:>5", true},
      {"index:>5", true},
      {"*:>5", true},
      {"P1:>6", false},
      {"V1:5", false},
      {"V1:5.5", false},
      {"V1:=5.5", true},
      {"V1:+5.5", true},
      {"V1:=0.9", true},
      {"V1:=0.9@2", false},
      {"V1:<0.9@2", true},
      {"V1:>5@3.2", true},
      {"V1:>5@2.9", false},
      {"V1:>1@0", false},
      {"V1:<1e9@999", false},
      {"P1:>5@1-2", true},
      {"P1:>5@2-1", false},
      {"P1:>5@3-10", false},
      {"\"Bus 1\":5", true},
      {"\"Bus 1\":>6.5", true},
      {"\"Bus 1\":>6.5@2", false},
      {"'Bus 1':>6.5@9-10", true},
      {"V1:5@2", false},
      {"nothing:>1", false},
  };
  for (const auto& [term, expected] : cases)
    EXPECT_EQ(evaluate_time_series_modifier(term, data), expected) << term;
}

TEST(SearchContents, MissingSamplesNeverMeetAConditionAndTheTableIsReadOnlyWhenNeeded) {
  FakeChannels data;
  data.time({0.0, 1.0}).channel("V1", {9, 9}, {0, 0});
  EXPECT_FALSE(evaluate_time_series_modifier("V1:>1", data));
  EXPECT_FALSE(evaluate_time_series_modifier("V1:>1@0-1", data));
  data.reads = 0;
  EXPECT_FALSE(evaluate_time_series_modifier("V1:5", data));
  EXPECT_FALSE(evaluate_time_series_modifier("none:>5", data));
  EXPECT_FALSE(evaluate_time_series_modifier("V1:abc", data));
  EXPECT_EQ(data.reads, 0);
  EXPECT_THROW(evaluate_time_series_modifier("V1:>1@0", data), std::runtime_error)
      << "a missing sample at that time";
}

TEST(SearchContents, SinglePointConditionsLogTheirSteps) {
  FakeChannels data;
  data.time({0.0, 2.0}).channel("V1", {1.5f, 1.0f});
  test::LogCapture logs("DEBUG");
  EXPECT_TRUE(evaluate_time_series_modifier("V1:>1.2@0", data));
  EXPECT_FALSE(evaluate_time_series_modifier("V1:>1@5", data));
  const auto lines = logs.lines();
  for (const char* line : {"debug Single point pattern - col='V1', op='>', value='1.2', start='0'",
                           "debug Column 'V1': 1.5 > 1.2? True",
                           "debug Requested time 5.0 is beyond data range (max: 2.0)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST(SearchContents, ConditionsThatCannotBeDecidedAreMatchedAsText) {
  FakeChannels broken;  // no time column: the time forms fail
  broken.channel("V1", {1});
  EXPECT_FALSE(everything_match("V1", "V1:>0@1", &broken));
  EXPECT_TRUE(everything_match("V1:>0@1", "V1:>0@1", &broken));
  FakeChannels data;
  data.time({0.0}).channel("V1", {1});
  EXPECT_TRUE(everything_match("anything", "V1:>0", &data));
  EXPECT_FALSE(everything_match("anything", "V1:>0 !V1:>0", &data));
}

}  // namespace
}  // namespace trazzo::sidebar
