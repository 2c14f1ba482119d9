// Every value a read gives, pinned bit for bit: the tables that the exports below read into
// must not change when the read itself changes.
#include <bit>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formats/sma/sma_export.hpp"
#include "formats/sma/sma_export_fixture.hpp"

namespace trazzo::formats::sma {
namespace {

// A text of everything the table holds, numbers as their bits.
std::string dump(const SmaTable& t) {
  std::string out =
      fmt::format("rows {} start {:016x} datetime {} zone {} version {}\n", t.row_count(),
                  std::bit_cast<std::uint64_t>(t.start_time), t.is_datetime,
                  t.time_zone.value_or("-"), t.csv_version.value_or("-"));
  for (const std::string& name : t.ignored_text_columns) out += "ignored " + name + "\n";
  out += "index";
  for (double v : t.index) out += fmt::format(" {:016x}", std::bit_cast<std::uint64_t>(v));
  out += "\nindex validity";
  for (auto v : t.index_validity) out += fmt::format(" {}", v);
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    out += "\n" + t.names[c];
    for (float v : t.columns[c]) out += fmt::format(" {:08x}", std::bit_cast<std::uint32_t>(v));
    out += "\nvalidity";
    for (auto v : t.validity[c]) out += fmt::format(" {}", v);
  }
  return out + "\n";
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// A CSV2 export longer than the rows its kinds are told from, with cells that do not fit
// their column's kind after them, nulls of every spelling, a text column, a mostly numeric
// column with text in it, a cell that is not UTF-8, and rows without any value.
std::string long_version_rows_export(bool text_in_milliseconds) {
  std::string out = "Version CSV2|Tool WebBox|Timezone UTC+02:00\r\n\r\n";
  out += "TimeStamp;ms;Count;Power;Flag;Mode;Mixed;Blank\r\n";
  for (int r = 0; r < 300; ++r) {
    const bool late = r >= 150;
    std::string ms = r % 7 == 3 ? "" : std::to_string(r % 10 * 100);
    if (text_in_milliseconds && r == 250) ms = "late";
    const std::string count = late && r % 5 == 0 ? "2,5" : std::to_string(r * 37);
    const std::string power = r % 11 == 0   ? "-"
                              : r % 13 == 0 ? "N/A"
                                            : fmt::format("{},{}", r, r % 10);
    const std::string flag = late && r % 9 == 0 ? "x" : r % 2 ? "true" : "false";
    const std::string mode = r > 30 && r % 17 == 0 ? "Mpp \xE9t\xE9" : "Mpp";
    const std::string mixed = r % 5 < 2 ? "Fault" : fmt::format("1.{}e{}", r % 10, r % 4);
    if (r % 41 == 40) {
      out += "bad stamp;;;;;;;\r\n";
      continue;
    }
    if (r % 53 == 52) {
      out += "bad stamp;;" + count + ";;;;;\r\n";
      continue;
    }
    out += fmt::format("2024.03.{:02} {:02}:{:02}:{:02};{};{};{};{};{};{};\r\n", 1 + r / 100,
                       r / 12 % 24, r % 60, r * 7 % 60, ms, count, power, flag, mode, mixed);
  }
  return out;
}

// A WebUI export in the device-rows layout, long enough to read past the rows its head is
// told from, with "NaN", texts and empty cells among the values.
std::string long_device_rows_export() {
  std::string out =
      "\xEF\xBB\xBFsep=,\r\nVersion CSV3|Tool WebUI|Linebreaks CR/LF|Delimiter comma\r\n\r\n"
      ",STP,STP,STP,STP\r\n,SUNNY,SUNNY,SUNNY,SUNNY\r\n,X,X,X,X\r\n"
      ",Metering.TotWhOut,GridMs.TotPFExt,GridMs.Hz (Avg),GridMs.TotW (Avg)\r\n"
      ",Analog,Status,Analog,Analog\r\nDD.MM.YYYY hh:mm:ss,[Wh],,[Hz],[W]\r\n";
  for (int r = 0; r < 250; ++r) {
    const std::string hz = r % 6 == 0 ? "NaN" : r % 23 == 0 ? "off" : fmt::format("49.{}", r % 100);
    const std::string watts = r % 8 == 0 ? "" : fmt::format("{}.5", r * 13);
    out += fmt::format("{:02}.07.2025 {:02}:{:02}:00,{},OvExt,{},{}\r\n", 1 + r / 24, r % 24,
                       r % 12 * 5, 41919016 + r * 3, hz, watts);
  }
  return out;
}

TEST(SmaTablePin, EveryValueOfEachExportStaysAsItWasRead) {
  const struct {
    std::string label;
    std::string text;
    std::uint64_t hash;
  } cases[] = {
      {"CSV2", fixtures::csv2, 9859266100003967217ull},
      {"CSV3", fixtures::csv3, 15215993727774821426ull},
      {"WebUI 5-minute", fixtures::webui_5min, 2779717624860957194ull},
      {"WebUI daily", fixtures::webui_daily, 6767554767644665182ull},
      {"Sunny Data Control", fixtures::csv1_sdc, 1202376902899130974ull},
      {"Sunny Explorer", fixtures::csv1_se, 15989369379889635535ull},
      {"Sunny Portal", fixtures::portal, 12208601585614160582ull},
      {"long CSV2", long_version_rows_export(false), 8830284955172813326ull},
      {"long CSV2, text in the milliseconds", long_version_rows_export(true),
       3110371366169414297ull},
      {"long WebUI", long_device_rows_export(), 15195090028142666055ull},
  };
  for (const auto& c : cases) {
    const std::string table = dump(read_sma_text(c.text));
    EXPECT_EQ(fnv1a(table), c.hash) << c.label << ":\n" << table;
  }
}

}  // namespace
}  // namespace trazzo::formats::sma
