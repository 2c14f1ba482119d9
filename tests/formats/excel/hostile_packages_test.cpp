// Workbooks built to exhaust memory: a small package whose part inflates to hundreds of
// megabytes, and XML that would expand entities. Each is read or refused with a message
// within a memory ceiling.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "formats/excel/workbook.hpp"
#include "formats/excel/zip_writer.hpp"
#include "support/peak_memory.hpp"

namespace trazzo::formats::excel {
namespace {

using namespace fixtures;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(HostilePackages, AZipBombIsStreamedNotInflatedWhole) {
  // 256 MB of blanks between two rows deflate to a quarter of a megabyte.
  const auto bomb =
      xlsx_package(worksheet(R"(<row><c><v>1</v></c></row>)" + std::string(256u << 20, ' ') +
                             R"(<row><c><v>2</v></c></row>)"));
  ASSERT_LT(bomb.size(), 2u << 20);
  const test::PeakMemory peak;
  Workbook workbook = Workbook::from_memory(bomb);
  const Sheet sheet = workbook.read_sheet(std::size_t{0}, std::nullopt);
  EXPECT_EQ(sheet.at(1, 0).number, 2.0);
  EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(64.0));
  // With a bound below what the part inflates to, the part is refused with its size.
  ReadLimits small;
  small.max_part_bytes = 16u << 20;
  EXPECT_THAT([&] { Workbook::from_memory(bomb, small).read_sheet(std::size_t{0}, std::nullopt); },
              ThrowsMessage<ExcelError>(HasSubstr("inflates to more than")));
}

TEST(HostilePackages, EntityExpansionIsRefusedInEveryPart) {
  // Nine levels of ten references each: a billion copies of "lol" if expanded.
  std::string doctype = R"(<!DOCTYPE lolz [<!ENTITY lol0 "lol">)";
  for (int i = 1; i < 10; ++i) {
    doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doctype += "&lol" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  const std::string laugh = R"(<row><c t="inlineStr"><is><t>&lol9;</t></is></c></row>)";
  const struct {
    const char* part;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"worksheet", xlsx_package(doctype + worksheet(laugh))},
      {"shared strings", xlsx_package(worksheet(R"(<row><c t="s"><v>0</v></c></row>)"),
                                      doctype + R"(<sst><si><t>&lol9;</t></si></sst>)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const test::PeakMemory peak;
    EXPECT_THAT([&] { Workbook::from_memory(c.bytes).read_sheet(std::size_t{0}, std::nullopt); },
                ThrowsMessage<ExcelError>(HasSubstr("document type")));
    EXPECT_LT(peak.grown_mb(), test::memory_ceiling_mb(32.0));
  }
}

}  // namespace
}  // namespace trazzo::formats::excel
