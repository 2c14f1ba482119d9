#include "formats/sma/sma_export.hpp"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "formats/sma/sma_export_fixture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::formats::sma {
namespace {

namespace fs = std::filesystem;

using fixtures::csv2;
using fixtures::csv3;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SmaDetection, FirstLineDecides) {
  test::TempFolder folder;
  const struct {
    std::string text;
    bool sma;
  } cases[] = {
      {"\xEF\xBB\xBFVersion CSV3|x\n", true},
      {"   Version CSV2|x\r\n", true},
      {"version CSV2|x\n", false},
      {"Version CSV2 x\n", false},
      {"Version CSV4|x\n", false},
      {"", false},
      {"Version CSV2|\xFF\n", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path path = folder.path() / ("f" + std::to_string(i++) + ".csv");
    write(path, c.text);
    EXPECT_EQ(is_sma_csv_file(path), c.sma) << c.text;
  }
  EXPECT_FALSE(is_sma_csv_file(folder.path() / "missing.csv"));
  EXPECT_FALSE(is_sma_csv_file(folder.path()));
}

TEST(SmaHeader, VersionZoneDataStartAndNames) {
  const HeaderInfo two = parse_header_structure(csv2);
  EXPECT_EQ(two.version, "CSV2");
  EXPECT_EQ(two.timezone, "+01");
  EXPECT_EQ(two.data_start_row, 5u);
  EXPECT_EQ(two.timestamp_format, std::string(dotted_format));
  EXPECT_TRUE(two.has_milliseconds);
  ASSERT_EQ(two.column_names.size(), 9u);
  EXPECT_EQ(two.column_names[0], "TimeStamp");

  const HeaderInfo three = parse_header_structure(csv3);
  EXPECT_EQ(three.version, "CSV3");
  EXPECT_FALSE(three.timezone);
  EXPECT_EQ(three.data_start_row, 4u);
  EXPECT_EQ(three.timestamp_format, std::string(dashed_format));
  EXPECT_FALSE(three.has_milliseconds);
  EXPECT_EQ(three.column_names[6], "Freq");

  EXPECT_THROW(parse_header_structure(""), SmaError);
  EXPECT_THROW(parse_header_structure("Version CSV2|\xFF\n"), SmaError);
}

TEST(SmaHeader, TimestampStyleOfTheFirstDataLine) {
  const struct {
    std::string line;
    std::string_view format;
    bool ms;
  } cases[] = {
      {"2024.05.01 10:00:00;250;1.5", dotted_format, true},
      {"2024.05.01 10:00:00;1.5", dotted_format, false},
      {"2024.05.01 10:00:00", dotted_format, false},
      {"2024-05-01 10:00:00;250", dashed_format, false},
      {"2024-05-01 10:00:00.25;7", dotted_format, true},
  };
  for (const auto& c : cases) {
    const HeaderInfo info = parse_header_structure("Version CSV3|x\n" + c.line + "\n");
    EXPECT_EQ(info.timestamp_format, std::string(c.format)) << c.line;
    EXPECT_EQ(info.has_milliseconds, c.ms) << c.line;
    EXPECT_EQ(info.data_start_row, 1u);
  }
  std::string late = "Version CSV2|UTC\n";
  for (int i = 0; i < 21; ++i) late += "meta\n";
  EXPECT_FALSE(parse_header_structure(late + "2024.05.01 10:00:00;1\n").timestamp_format);
  EXPECT_FALSE(parse_header_structure(late + "2024.05.01 10:00:00;1\n").timezone);
}

TEST(SmaHeader, UnitAndTypeRowsAreNotNames) {
  auto names_for = [](const std::string& row) {
    return parse_header_structure("Version CSV3|x\n" + row + "\n2024-05-01 10:00:00;1\n")
        .column_names;
  };
  // 4 of 10 unit texts is a ratio of 0.4, not above it.
  EXPECT_FALSE(names_for("t;kW;Hz;V;A;a;b;c;d;e").empty());
  EXPECT_TRUE(names_for("t;kW;Hz;V;A;kVA;b;c;d;e").empty());
  EXPECT_FALSE(names_for("t;Status;Status;Status;a;b;c").empty());
  EXPECT_TRUE(names_for("t;Status;Status;Status;Status;b;c").empty());
  EXPECT_TRUE(names_for("t;a;b;c;d").empty());  // too few data fields
  // A name ratio of exactly 0.3 is only a fallback, 0.1 nothing.
  EXPECT_FALSE(names_for("t;a;b;c;1;2;3;4;5;6;7").empty());
  EXPECT_TRUE(names_for("t;a;1;2;3;4;5;6;7;8;9").empty());
}

TEST(SmaNames, UniqueAndCleanNames) {
  EXPECT_EQ(ensure_unique_column_names({"Pac", "Pac", "Pac"}),
            (std::vector<std::string>{"Pac", "Pac_1", "Pac_2"}));
  EXPECT_EQ(ensure_unique_column_names({"E-Total", " E-Total ", "E-Total"}),
            (std::vector<std::string>{"E-Total", "E-Total_1", "E-Total_2"}));
  EXPECT_EQ(ensure_unique_column_names({"", " "}),
            (std::vector<std::string>{"unnamed", "unnamed_1"}));
  EXPECT_EQ(clean_column_names({"__index__", "Pac [W]", "Pac (W)", "\"E-Total\"", "Grid.Freq",
                                "\xC2\xB0\xC2\xB0", "___",
                                "\xC2\xB5"
                                "A\xC2\xB2",
                                " __index__"}),
            (std::vector<std::string>{"__index__", "Pac__W", "Pac__W_1", "E-Total", "Grid.Freq",
                                      "unnamed", "unnamed_1",
                                      "\xC2\xB5"
                                      "A\xC2\xB2",
                                      "index"}));
  EXPECT_EQ(ignored_columns_message({"A", "B", "C", "D"}),
            "Ignoring 4 non-numeric columns: A, B, C...");
  EXPECT_EQ(ignored_columns_message({"A"}), "Ignoring 1 non-numeric columns: A");
}

TEST(SmaRawTable, NamesKindsAndNulls) {
  HeaderInfo header;
  header.data_start_row = 1;
  header.column_names = {"Time", "Pac"};
  const RawTable raw = load_data(
      "head\n2024-01-01 00:00:00;1;x;N/A;\n2024-01-01 00:00:01;2,5;\"y;z\";n/a;\n", header);
  ASSERT_EQ(raw.columns.size(), 5u);
  EXPECT_EQ(raw.columns[1].name, "Pac");
  EXPECT_EQ(raw.columns[2].name, "Column_2");
  EXPECT_EQ(raw.columns[4].name, "Column_4");
  EXPECT_EQ(raw.columns[1].kind, CellKind::text);
  EXPECT_EQ(raw.columns[2].cells[1], "y;z");
  EXPECT_FALSE(raw.columns[3].cells[0]);
  EXPECT_EQ(raw.columns[3].cells[1], "n/a");
  EXPECT_FALSE(raw.columns[4].cells[0]);

  header.column_names = {"a", "a", "a_1"};
  EXPECT_THROW(load_data("h\n1;2;3\n", header), SmaError);
  EXPECT_THROW(load_data("h\n", header), SmaError);
}

TEST(SmaExport, Csv2WithMillisecondsAndDecimalCommas) {
  const SmaTable t = read_sma_text(csv2);
  EXPECT_EQ(t.names, (std::vector<std::string>{"Pac", "Upv", "Ipv", "Fac", "E-Total", "Temp___C"}));
  ASSERT_EQ(t.row_count(), 3u);
  EXPECT_DOUBLE_EQ(t.index[1], 0.5);
  EXPECT_DOUBLE_EQ(t.index[2], 1.0);
  EXPECT_FLOAT_EQ(t.columns[0][0], 1.5f);
  EXPECT_FLOAT_EQ(t.columns[3][2], 49.99f);
  EXPECT_DOUBLE_EQ(t.start_time, 1709294400.0);
  EXPECT_TRUE(t.is_datetime);
  EXPECT_EQ(t.time_zone, "UTC+01");
  EXPECT_EQ(t.csv_version, "CSV2");
  EXPECT_EQ(t.ignored_text_columns, std::vector<std::string>{"Mode"});
}

TEST(SmaExport, Csv3WithNullsAndATextColumn) {
  test::TempFolder folder;
  write(folder.path() / "export.csv", csv3);
  const SmaTable t = read_sma_file(folder.path() / "export.csv");
  EXPECT_EQ(t.names, (std::vector<std::string>{"Pac", "Etotal", "Vdc", "Idc", "Freq"}));
  EXPECT_DOUBLE_EQ(t.index[2], 600.0);
  EXPECT_TRUE(std::isnan(t.columns[0][1]));
  EXPECT_EQ(t.validity[0], (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_FLOAT_EQ(t.columns[4][2], 49.99f);
  EXPECT_TRUE(t.validity[2].empty());
  EXPECT_DOUBLE_EQ(t.start_time, 1714557600.0);
  EXPECT_TRUE(t.is_datetime);
  EXPECT_FALSE(t.time_zone);
  EXPECT_EQ(t.ignored_text_columns, std::vector<std::string>{"Status"});
}

TEST(SmaExport, UnreadableFirstTimestampFallsBackToSampleCounter) {
  const SmaTable t = read_sma_text(
      "Version CSV2|x UTC+02\n"
      "2024.05.01 10:00:00x;a;1\n"
      "2024.05.01 10:00:01;b;2\n");
  EXPECT_EQ(t.index, (std::vector<double>{0.0, 1.0}));
  EXPECT_FALSE(t.is_datetime);
  EXPECT_EQ(t.start_time, 0.0);
  EXPECT_FALSE(t.time_zone);
  EXPECT_EQ(t.names, std::vector<std::string>{"Column_2"});
  EXPECT_EQ(t.ignored_text_columns, std::vector<std::string>{"Column_1"});
}

TEST(SmaExport, MillisecondsThatAreTextStayOut) {
  const SmaTable t = read_sma_text(
      "Version CSV2|x\n"
      "2024.05.01 10:00:00;0;1\n"
      "2024.05.01 10:00:00;x;2\n");
  EXPECT_EQ(t.index, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(t.names, std::vector<std::string>{"Column_2"});
}

TEST(SmaExport, RowsWithoutAnyValueAreDropped) {
  const SmaTable t = read_sma_text(
      "Version CSV3|x\n"
      "2024-05-01 10:00:00;1\n"
      "bad;\n"
      "junk;2\n");
  EXPECT_EQ(t.row_count(), 2u);
  EXPECT_EQ(t.index_validity, (std::vector<std::uint8_t>{1, 0}));
}

}  // namespace
}  // namespace trazzo::formats::sma
