#include "formats/csv/csv_syntax.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trazzo::formats::csv
