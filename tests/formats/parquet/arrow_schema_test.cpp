#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/parquet/arrow_schema.hpp"
#include "formats/parquet/arrow_schema_builder.hpp"

namespace trazzo::formats::parquet {
namespace {

using fixtures::arrow_schema;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

TEST(ArrowSchema, DurationFieldsGiveTheirUnit) {
  const std::string schema = arrow_schema({{"run_s", 18, 0},
                                           {"run_ms", 18, 1},
                                           {"run_us", 18, 2},
                                           {"run_ns", 18, 3},
                                           {"run_default", 18, -1},
                                           {"stamp", 10, 2},
                                           {"count", 2, -1}});
  EXPECT_THAT(arrow_duration_fields(schema),
              UnorderedElementsAre(Pair("run_s", 0), Pair("run_ms", 3), Pair("run_us", 6),
                                   Pair("run_ns", 9), Pair("run_default", 3)));
}

// Metadata that is not a readable schema gives no durations, never a crash: the columns then
// keep their stored counts.
TEST(ArrowSchema, BrokenSchemasGiveNoFields) {
  const std::string good = arrow_schema({{"run", 18, 2}});
  for (const std::string& value :
       {std::string(), std::string("not base64 at all!"), std::string("QUJD"),
        good.substr(0, good.size() / 2), good.substr(0, 12)}) {
    SCOPED_TRACE(value);
    EXPECT_THAT(arrow_duration_fields(value), IsEmpty());
  }
  // Every changed character of the message is read within its bounds: at most the one field.
  for (std::size_t at = 0; at < good.size(); ++at) {
    std::string changed = good;
    changed[at] = changed[at] == 'A' ? '/' : 'A';
    SCOPED_TRACE(at);
    EXPECT_LE(arrow_duration_fields(changed).size(), 1u);
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
