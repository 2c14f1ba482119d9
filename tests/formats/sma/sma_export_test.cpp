#include "formats/sma/sma_export.hpp"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "formats/sma/sma_export_fixture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::formats::sma {
namespace {

namespace fs = std::filesystem;

using fixtures::csv2;
using fixtures::csv3;

constexpr float none = std::numeric_limits<float>::quiet_NaN();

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
      {"\xEF\xBB\xBFsep=,\r\nVersion CSV3|Tool WebUI|Delimiter comma\r\n", true},
      {"Version CSV1|Tool SDC|Linebreaks CR/LF\r\n", true},
      {"sep=;\r\nVersion CSV1|Tool SE|Decimalpoint point\r\n", true},
      {"sep=;\n\"Version\";\"4\"\n", true},
      {"Version;4\n", true},
      {"sep=;\nTime;P\n", false},
      {"\"Version\";\"x\"\n", false},
      {"sep=;\n", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path path = folder.path() / (std::to_string(i++) + ".csv");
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

// The columns and each row's cells as the read hands them over.
struct CollectedRows final : RowSink {
  std::vector<ColumnHead> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;

  void begin(const std::vector<ColumnHead>& heads, std::size_t) override { columns = heads; }
  void take(const std::vector<std::optional<std::string_view>>& cells) override {
    auto& row = rows.emplace_back();
    for (const auto& cell : cells)
      row.push_back(cell ? std::optional<std::string>(*cell) : std::nullopt);
  }
};

TEST(SmaRawTable, NamesKindsAndNulls) {
  HeaderInfo header;
  header.data_start_row = 1;
  header.column_names = {"Time", "Pac"};
  CollectedRows raw;
  read_data_rows("head\n2024-01-01 00:00:00;1;x;N/A;\n2024-01-01 00:00:01;2,5;\"y;z\";n/a;\n",
                 header, raw);
  ASSERT_EQ(raw.columns.size(), 5u);
  ASSERT_EQ(raw.rows.size(), 2u);
  EXPECT_EQ(raw.columns[1].name, "Pac");
  EXPECT_EQ(raw.columns[2].name, "Column_2");
  EXPECT_EQ(raw.columns[4].name, "Column_4");
  EXPECT_EQ(raw.columns[1].kind, CellKind::text);
  EXPECT_EQ(raw.rows[1][2], "y;z");
  EXPECT_FALSE(raw.rows[0][3]);
  EXPECT_EQ(raw.rows[1][3], "n/a");
  EXPECT_FALSE(raw.rows[0][4]);

  header.column_names = {"a", "a", "a_1"};
  EXPECT_THROW(read_data_rows("h\n1;2;3\n", header, raw), SmaError);
  EXPECT_THROW(read_data_rows("h\n", header, raw), SmaError);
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

TEST(SmaExport, UnreadableTimestampsFailTheRead) {
  // Row numbers in place of the times would look like a success.
  const struct {
    std::string text;
    std::string_view message;
  } cases[] = {
      {"Version CSV2|x UTC+02\n"
       "2024.05.01 10:00:00x;a;1\n"
       "2024.05.01 10:00:01;b;2\n",
       "\"2024.05.01 10:00:00x\" does not read as YYYY.MM.DD hh:mm:ss"},
      {"Version CSV3|x\nTime;P\nnoon;1\n", "no data row was found"},
      {"Version CSV3|x\nmeta\n", "no data row was found"},
      {"Version CSV3|Tool WebUI|Delimiter comma\n\n,P,Q\n,Analog,Analog\n"
       "DD.MM.YYYY hh:mm:ss,[W],[W]\n31.02.2025 00:00:00,1,2\n",
       "\"31.02.2025 00:00:00\" does not read as DD.MM.YYYY hh:mm:ss"},
  };
  for (const auto& c : cases) {
    try {
      read_sma_text(c.text);
      ADD_FAILURE() << "read " << c.text;
    } catch (const SmaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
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

TEST(SmaStamps, DeclaredAndApparentStyles) {
  const struct {
    std::string_view cell;
    std::optional<DateOrder> order;
  } declared[] = {
      {"DD.MM.YYYY hh:mm:ss", DateOrder::day_month_year},
      {"dd.MM.yyyy HH:mm", DateOrder::day_month_year},
      {"DD.MM.YYYY", DateOrder::day_month_year},
      {"YYYY.MM.DD hh:mm:ss", DateOrder::year_month_day},
      {"MM/DD/YYYY hh:mm:ss tt", DateOrder::month_day_year},
      {"[Wh]", std::nullopt},
      {"TimeStamp", std::nullopt},
      {"hh:mm", std::nullopt},
      {"DD.MM.", std::nullopt},
      {"DD.MM.YYYY Total", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : declared) {
    const auto style = declared_style(c.cell);
    EXPECT_EQ(style ? std::optional(style->order) : std::nullopt, c.order) << c.cell;
  }
  EXPECT_EQ(apparent_style("12/20/2024 12.15 AM")->order, DateOrder::month_day_year);
  EXPECT_EQ(apparent_style("20.12.2024 00:15")->order, DateOrder::day_month_year);
  EXPECT_EQ(apparent_style("2024-12-20 00:15:00")->order, DateOrder::year_month_day);
  EXPECT_FALSE(apparent_style("System ID"));
  EXPECT_FALSE(apparent_style("12345678"));
}

TEST(SmaStamps, StampsReadInTheirStyle) {
  const StampStyle dmy{DateOrder::day_month_year, "DD.MM.YYYY hh:mm:ss"};
  const StampStyle mdy{DateOrder::month_day_year, "MM/DD/YYYY"};
  const StampStyle ymd{DateOrder::year_month_day, "YYYY-MM-DD"};
  constexpr std::int64_t day_2025_06_30 = 1751241600;  // 30.06.2025 00:00 UTC
  constexpr std::int64_t day_2024_12_20 = 1734652800;
  const struct {
    std::string_view cell;
    StampStyle style;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"30.06.2025 00:05:00", dmy, day_2025_06_30 + 300},
      {"30.06.2025 23:59:59", dmy, day_2025_06_30 + 86399},
      {"30.06.2025 10:15", dmy, day_2025_06_30 + 36900},
      {"30.06.2025", dmy, day_2025_06_30},
      {" 30.06.25 00:00:00 ", dmy, day_2025_06_30},
      {"12/20/2024 12.00 AM", mdy, day_2024_12_20},
      {"12/20/2024 12.15 AM", mdy, day_2024_12_20 + 900},
      {"12/20/2024 12.00 PM", mdy, day_2024_12_20 + 43200},
      {"12/20/2024 1:30:15 pm", mdy, day_2024_12_20 + 48615},
      {"2024-12-20 00:15:00", ymd, day_2024_12_20 + 900},
      {"31.02.2025 00:00:00", dmy, std::nullopt},
      {"30.06.2025 24:00:00", dmy, std::nullopt},
      {"30.06.2025 00:60:00", dmy, std::nullopt},
      {"06/30/2025 00:00:00", dmy, std::nullopt},
      {"12/20/2024 13.00 PM", mdy, std::nullopt},
      {"12/20/2024 0.15 AM", mdy, std::nullopt},
      {"12/20/2024 1.00 XM", mdy, std::nullopt},
      {"30.06.2025x", dmy, std::nullopt},
      {"30.06.2025 00:00:00.5", dmy, std::nullopt},
      {"", dmy, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto micros = parse_stamp(c.cell, c.style);
    EXPECT_EQ(micros ? std::optional(*micros / 1000000) : std::nullopt, c.seconds) << c.cell;
  }
}

TEST(SmaStamps, ValuesWithTheirMarks) {
  const struct {
    std::string_view cell;
    char decimal;
    std::optional<char> thousands;
    std::optional<double> value;
  } cases[] = {
      {"5,200", '.', ',', 5200.0},
      {"1,234,567.25", '.', ',', 1234567.25},
      {"-1,234", '.', ',', -1234.0},
      {"4875.5", '.', ',', 4875.5},
      {"5,2", '.', ',', std::nullopt},
      {"1,2345", '.', ',', std::nullopt},
      {"5.200,5", ',', '.', 5200.5},
      {"5,5", ',', '.', 5.5},
      {"1,5", ',', std::nullopt, 1.5},
      {"1.5", ',', std::nullopt, 1.5},
      {" 12 ", '.', std::nullopt, 12.0},
      {"NaN", '.', std::nullopt, std::nullopt},
      {"-", '.', std::nullopt, std::nullopt},
      {"", '.', std::nullopt, std::nullopt},
      {"OvExt", '.', std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_value(c.cell, c.decimal, c.thousands), c.value) << c.cell;
  }
}

// Each layout SMA's tools write, compared value by value with what the writer meant.
TEST(SmaExport, ExportsOfSmaToolsReadWithTheirValues) {
  const std::string without_sep_line =
      "\xEF\xBB\xBF" + fixtures::webui_5min.substr(std::string("\xEF\xBB\xBFsep=,\r\n").size());
  const std::vector<float> webui_energy{41919016.0f, 41919016.0f, 41950234.0f, 41950898.0f};
  const std::vector<std::vector<float>> webui_values{webui_energy,
                                                     {none, none, 0.998f, 1},
                                                     {none, none, none, none},
                                                     {none, none, 50.012f, 49.987f},
                                                     {none, none, 7980.5f, 7968}};
  const std::vector<std::string> webui_names{"Metering.TotWhOut", "GridMs.TotPFPrc__Avg",
                                             "Operation.Evt.EvtNo", "GridMs.Hz__Avg",
                                             "GridMs.TotW__Avg"};
  const std::vector<std::string> webui_status{"GridMs.TotPFExt", "Operation.Evt.Msg"};
  const struct {
    std::string label;
    std::string text;
    std::optional<std::string> version;
    std::vector<std::string> names;
    double start_time;
    std::vector<double> index;
    std::vector<std::vector<float>> columns;
    std::vector<std::string> ignored;
  } cases[] = {
      {"WebUI 5-minute",
       fixtures::webui_5min,
       "CSV3",
       webui_names,
       1751241600.0,
       {0, 300, 43200, 43500},
       webui_values,
       webui_status},
      {"WebUI without the sep line",
       without_sep_line,
       "CSV3",
       webui_names,
       1751241600.0,
       {0, 300, 43200, 43500},
       webui_values,
       webui_status},
      {"WebUI daily",
       fixtures::webui_daily,
       "CSV3",
       {"Metering.TotWhOut", "Metering.TotWhOut.Pv"},
       1751155200.0,
       {0, 86400, 172800},
       {{30512345.0f, 30548120.0f, 30590002.0f}, {30600001.0f, 30636200.0f, 30678512.0f}},
       {}},
      {"Sunny Data Control",
       fixtures::csv1_sdc,
       "CSV1",
       {"Pac", "E-Total", "Pac_1", "E-Total_1"},
       1709287200.0,
       {0, 900},
       {{1.234f, 1.5f}, {10234.5f, 10234.875f}, {0.987f, none}, {9876.25f, 9876.5f}},
       {}},
      {"Sunny Explorer",
       fixtures::csv1_se,
       "CSV1",
       {"Total_yield", "Power"},
       1404209700.0,
       {0, 900},
       {{1234.567f, 1235.125f}, {2.345f, 2.5f}},
       {}},
      {"Sunny Portal",
       fixtures::portal,
       std::nullopt,
       {"PV_system_power__W", "Total_yield__Wh"},
       1734652800.0,
       {0, 900, 42300, 48600},
       {{none, 0, 5200, 4875.5f}, {1234567.0f, 1234567.0f, 1236000.0f, 1243210.25f}},
       {}},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write(folder.path() / "export.csv", c.text);
    ASSERT_TRUE(is_sma_csv_file(folder.path() / "export.csv"));
    const SmaTable t = read_sma_file(folder.path() / "export.csv");
    EXPECT_EQ(t.csv_version, c.version);
    EXPECT_TRUE(t.is_datetime);
    EXPECT_DOUBLE_EQ(t.start_time, c.start_time);
    EXPECT_EQ(t.index, c.index);
    EXPECT_TRUE(t.index_validity.empty());
    EXPECT_EQ(t.ignored_text_columns, c.ignored);
    ASSERT_EQ(t.names, c.names);
    for (std::size_t col = 0; col < c.columns.size(); ++col) {
      ASSERT_EQ(t.columns[col].size(), c.columns[col].size()) << t.names[col];
      for (std::size_t row = 0; row < c.columns[col].size(); ++row) {
        const float expected = c.columns[col][row];
        const float actual = t.columns[col][row];
        const bool valid = t.validity[col].empty() || t.validity[col][row];
        if (std::isnan(expected)) {
          EXPECT_FALSE(valid) << t.names[col] << " row " << row;
        } else {
          EXPECT_TRUE(valid) << t.names[col] << " row " << row;
          EXPECT_EQ(actual, expected) << t.names[col] << " row " << row;
        }
      }
    }
  }
}

}  // namespace
}  // namespace trazzo::formats::sma
