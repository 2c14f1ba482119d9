// Files whose footer or page headers claim sizes far beyond what they hold: each is refused
// with a message before anything of the claimed size is allocated.

#include <gtest/gtest.h>

#include <limits>

#include "formats/parquet/error.hpp"
#include "formats/parquet/fixture_builder.hpp"
#include "formats/parquet/reader.hpp"
#include "support/peak_memory.hpp"

namespace trazzo::formats::parquet {
namespace {

using namespace fixtures;

Fixture one_int(int64_t rows) {
  Fixture f;
  f.column = leaf("i", PhysicalType::Int32, Repetition::Required);
  f.rows = rows;
  std::vector<uint8_t> body;
  append(body, int32_t{7});
  f.pages.push_back(data_page(1, Encoding::Plain, body));
  return f;
}

TEST(FooterClaims, HugeClaimsAreRefusedWithinAMemoryCeiling) {
  std::vector<uint8_t> long_footer = one_int(1).build();
  long_footer.erase(long_footer.end() - 8, long_footer.end());  // the footer length and magic
  append(long_footer, uint32_t{0xfffffff0});
  append(long_footer, bytes({'P', 'A', 'R', '1'}));
  Fixture huge_page = one_int(1);
  huge_page.pages[0].header.uncompressed_page_size = std::numeric_limits<int32_t>::max();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"a trillion rows", one_int(1'000'000'000'000).build(),
       "row count needs more memory than allowed"},
      {"the most rows a footer can say", one_int(std::numeric_limits<int64_t>::max()).build(),
       "row count needs more memory than allowed"},
      {"a footer longer than the file", long_footer, "footer length exceeds the file"},
      {"a page of two gigabytes", huge_page.build(), "page larger than the memory limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::PeakMemory peak;
    try {
      ParquetFile::from_bytes(c.bytes).read({});
      ADD_FAILURE() << "read";
    } catch (const ParquetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(64.0));
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
