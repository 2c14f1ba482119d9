#include "formats/csv/csv_syntax.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::formats::csv {
namespace {

TEST(Unquote, TakesOffQuotesAndKeepsDoubledOnesOnce) {
  struct Case {
    std::string_view raw, text;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {R"("quoted")", "quoted"},
      {R"("")", ""},
      {R"("say ""hi""")", R"(say "hi")"},
      {R"("""")", R"(")"},
      {R"(a"b"c)", "abc"},          // quotes inside a field open and close stretches
      {R"(a""b)", "ab"},            // doubled outside quotes: an empty stretch
      {R"("a,b"tail)", "a,btail"},  // text after the closing quote stays
      {R"("unended)", "unended"},   // a quote that never closes
      {R"("x""")", R"(x")"},        // a doubled quote just before the closing one
      {"\"line\nbreak\"", "line\nbreak"},
  };
  std::string out = "left over";
  for (const Case& c : cases) {
    unquote(c.raw, '"', out);
    EXPECT_EQ(out, c.text) << c.raw;
  }
}

TEST(SplitRow, GivesEachFieldsTextAndTheNextRow) {
  struct Case {
    std::string_view data;
    std::vector<std::string> fields;
    std::size_t next;
  };
  const Case cases[] = {
      {"a,b,c\nnext", {"a", "b", "c"}, 6},
      {"a,b\r\n", {"a", "b"}, 5},
      {R"("a,b","c""d",e)", {"a,b", R"(c"d)", "e"}, 14},
      {"\"two\nlines\",x\ny", {"two\nlines", "x"}, 14},
      {",,", {"", "", ""}, 2},
      {"last", {"last"}, 4},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    EXPECT_EQ(split_row(c.data, 0, ',', '"', next), c.fields) << c.data;
    EXPECT_EQ(next, c.next) << c.data;
  }
}

// The views of fields in quotes show texts that the row's copies hold, however many there are.
TEST(SplitRow, ViewsOfQuotedFieldsLastWithTheRowsCopies) {
  std::string data;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string field = "field number " + std::to_string(i) + " of the row";
    data += (i % 3 == 0 ? field : "\"" + field + "\"") + ",";
    expected.push_back(field);
  }
  data += "\"a \"\"quoted\"\" end\"\nnext";
  expected.push_back(R"(a "quoted" end)");
  std::size_t next = 0;
  std::optional<RowFields> row = split_row_views(data, 0, ',', '"', next);
  const RowFields copy = *row;
  row.reset();
  EXPECT_EQ(std::vector<std::string>(copy.fields.begin(), copy.fields.end()), expected);
  EXPECT_EQ(next, data.size() - 4);
  EXPECT_EQ(split_row_views("a,b", 0, ',', '"', next).unquoted, nullptr);
}

}  // namespace
}  // namespace trazzo::formats::csv
