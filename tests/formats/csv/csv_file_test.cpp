#include "formats/csv/csv_file.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "core/app_context.hpp"
#include "core/read_stop.hpp"
#include "core/scope_guard.hpp"
#include "core/utf8.hpp"
#include "data/column.hpp"
#include "data/kept_values.hpp"
#include "formats/csv/byte_source.hpp"
#include "formats/csv/separator_line.hpp"
#include "platform/mapped_file.hpp"
#include "support/file_changes.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"

namespace trazzo::formats::csv {
namespace {

TEST(SeparatorLine, ReadsTheDeclaredCharacter) {
  struct Case {
    const char* line;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"sep=;\n", ";"},
      {"\"sep=,\"\r\n", ","},
      {"  SEP = |\n", "|"},
      {"sep= ;\n", ";"},
      {"sep=\t\n", "\t"},
      {"sep=\t\r\n", "\t"},
      {"sep=  \n", " "},
      {"sep=;;", ";"},
      {"sep=\n", std::nullopt},
      {"sep=", std::nullopt},
      {"separator=;\n", std::nullopt},
      {"time,a,b\n", std::nullopt},
      {"se", std::nullopt},
      {"sep=\xC2\xA7\n", "\xC2\xA7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(declared_separator(c.line), c.expected);
  }
}

TEST(SeparatorLine, NamesTheSeparatorAHeaderWithoutCommasSeemsToUse) {
  const struct {
    const char* header;
    std::optional<char> expected;
  } cases[] = {
      {"Time;Voltage [kV];Current", ';'},
      {"Time\tV\tI", '\t'},
      {"Time|V|I", '|'},
      {"a;b|c|d", '|'},
      {"Time,V;x", std::nullopt},
      {"Time", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(apparent_separator(c.header), c.expected);
  }
}

ReadRequest all_columns(const CsvFile& file, CellType type = CellType::Float32,
                        ParseMode mode = ParseMode::Strict) {
  ReadRequest request;
  for (std::size_t i = 0; i < file.column_names().size(); ++i) request.columns.push_back({i, type});
  request.mode = mode;
  return request;
}

ReadRequest columns(std::vector<ColumnRequest> wanted, RowSelection rows = {}) {
  ReadRequest request;
  request.columns = std::move(wanted);
  request.rows = rows;
  return request;
}

const std::vector<float>& floats(const ReadResult& r, std::size_t i) {
  return std::get<std::vector<float>>(r.columns[i].values);
}

TEST(CsvFile, HeaderAndLayoutVariantsReadTheSame) {
  const char* variants[] = {
      "time,a\n0,1.5\n1,2.5\n",
      "time,a\r\n0,1.5\r\n1,2.5\r\n",
      "\xEF\xBB\xBFtime,a\n0,1.5\n1,2.5",
      "sep=;\ntime;a\n0;1.5\n1;2.5\n",
      "\"time\",\"a\"\n\"0\",\"1.5\"\n1, 2.5 \n",
      "time,a\n\n0,1.5\n\r\n1,2.5\n\n",
  };
  for (const char* text : variants) {
    SCOPED_TRACE(text);
    const CsvFile file = CsvFile::from_bytes(text);
    ASSERT_EQ(file.column_names(), (std::vector<std::string>{"time", "a"}));
    const ReadResult r = file.read(all_columns(file));
    EXPECT_EQ(r.report.rows, 2u);
    EXPECT_EQ(floats(r, 0), (std::vector<float>{0, 1}));
    EXPECT_EQ(floats(r, 1), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_TRUE(r.columns[1].validity.empty());
  }
}

TEST(CsvFile, QuotedFieldsKeepSeparatorsLineEndsAndQuotes) {
  const CsvFile file = CsvFile::from_bytes("name,\"a,b\"\n\"x\"\"y\",1\n\"two\nlines\",2\n");
  EXPECT_EQ(file.column_names(), (std::vector<std::string>{"name", "a,b"}));
  const ReadRequest request = columns({{0, CellType::Text}, {1, CellType::Float64}});
  const ReadResult r = file.read(request);
  const auto& names = std::get<TextValues>(r.columns[0].values);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "x\"y");
  EXPECT_EQ(names[1], "two\nlines");
  EXPECT_EQ(std::get<std::vector<double>>(r.columns[1].values), (std::vector<double>{1, 2}));
  EXPECT_EQ(file.row_count(), 2u);
}

// Blank lines and line ends inside quotes make no rows; the answer is the same before the row
// index is built and after.
TEST(CsvFile, HasMoreRowsThanCountsRowsAsTheIndexDoes) {
  const std::string text = "t,a\n0,\"x\n\ny\"\n\n1,b\r\n\n2,c";  // 3 rows
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "not indexed");
    const CsvFile file = CsvFile::from_bytes(text);
    if (indexed) {
      ASSERT_EQ(file.row_count(), 3u);
    }
    for (const auto& [count, more] :
         std::vector<std::pair<std::size_t, bool>>{{0, true}, {2, true}, {3, false}, {9, false}}) {
      EXPECT_EQ(file.has_more_rows_than(count), more) << count;
    }
  }
  EXPECT_FALSE(CsvFile::from_bytes("t,a\n").has_more_rows_than(0));
}

TEST(CsvFile, EmptyCellsAndShortLinesAreNullAndCounted) {
  const CsvFile file = CsvFile::from_bytes("t,a,b\n0,,1\n1,  ,2\n2,3\n");
  const ReadResult r = file.read(all_columns(file));
  EXPECT_EQ(r.report.short_lines, 1u);
  EXPECT_EQ(r.columns[1].validity, (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_EQ(r.columns[2].validity, (std::vector<std::uint8_t>{1, 1, 0}));
  EXPECT_TRUE(std::isnan(floats(r, 2)[2]));
  EXPECT_EQ(r.columns[1].bad_cells, 0u);
}

// A read fills the memory of columns gone (data/kept_values.hpp) as it is: every row of a
// number column must get its value or NaN, empty, bad and missing cells alike.
TEST(CsvFile, ReadsIntoTheMemoryOfColumnsGoneWriteEveryRow) {
  constexpr std::size_t kRows = 280'000;  // more floats than the least array kept
  const char* const lines[] = {"{},1.5,2\n", "{},,2\n", "{},x,2\n", "{}\n"};
  std::string text = "t,a,b\n";
  for (std::size_t i = 0; i < kRows; ++i) text += fmt::format(fmt::runtime(lines[i % 4]), i);
  const CsvFile file = CsvFile::from_bytes(std::move(text));
  data::release_kept_values();
  for (int c = 0; c < 3; ++c) data::make_column(std::vector<float>(kRows, 7.0f));
  ASSERT_GT(data::kept_values_bytes(), 0u);
  const ReadResult r = file.read(all_columns(file, CellType::Float32, ParseMode::Lenient));
  EXPECT_EQ(data::kept_values_bytes(), 0u);
  ASSERT_EQ(r.report.rows, kRows);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kRows; ++i) {
    const float a = floats(r, 1)[i], b = floats(r, 2)[i];
    const bool a_right = i % 4 == 0 ? a == 1.5f : std::isnan(a);
    const bool b_right = i % 4 == 3 ? std::isnan(b) : b == 2.0f;
    wrong += floats(r, 0)[i] != static_cast<float>(i) || !a_right || !b_right;
  }
  EXPECT_EQ(wrong, 0u);
}

// Rows of plain numbers far from the file's end take a shorter way than the rows near it, which
// fall back on the general walk; every form must read the same either way.
TEST(CsvFile, ARowReadsTheSameFarFromTheFileEndAsAtIt) {
  const char* const rows[] = {
      "0,1.5,2",
      "-0.5,-.25,3.",
      "1e3,2,3",
      "+1,2,3",
      " 1,2,3",
      "1 ,2,3",
      "nan,inf,-nan",
      "1,,3",
      "1,2",
      "1,2,3,4",
      "1,2,3,",
      "1,2,3\r",
      "1,2\r3,4",
      "\"1\",2,3",
      "1,2,x",
      "-,2,3",
      ".,2,3",
      "0x10,2,3",
      "1.5.2,2,3",
      "16777217,0.1,3",
      "12345678901234567890,1,2",
      "9007199254740993,0.1234567890123456789012,-0",
  };
  const std::string plain = "1.25,2.5,3\n";
  auto read_row = [](const std::string& text, std::size_t row, ParseMode mode) {
    const CsvFile file = CsvFile::from_bytes(text);
    ReadRequest request = all_columns(file, CellType::Float32, mode);
    request.columns[0].type = CellType::Float64;
    std::string cells;  // the row's values as bits, with their validity and the counts
    try {
      const ReadResult r = file.read(request);
      const auto& time = std::get<std::vector<double>>(r.columns[0].values);
      cells = fmt::format("{:x}", std::bit_cast<std::uint64_t>(time[row]));
      for (std::size_t c = 1; c < r.columns.size(); ++c)
        cells += fmt::format(" {:x}", std::bit_cast<std::uint32_t>(floats(r, c)[row]));
      for (const ColumnData& column : r.columns)
        cells += fmt::format(" valid {} bad {}", column.validity.empty() || column.validity[row],
                             column.bad_cells);
      cells += fmt::format(" long {} short {}", r.report.long_lines, r.report.short_lines);
    } catch (const CsvError&) {
      cells = "refused";
    }
    return cells;
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    std::string far = "t,a,b\n" + std::string(row) + "\n", at_end = "t,a,b\n";
    for (int i = 0; i < 8; ++i) far += plain, at_end += plain;
    at_end += std::string(row) + "\n";
    for (const ParseMode mode : {ParseMode::Strict, ParseMode::Lenient})
      EXPECT_EQ(read_row(far, 0, mode), read_row(at_end, 8, mode));
  }
}

TEST(CsvFile, StrictReadNamesTheFirstFault) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  const Case cases[] = {
      {"t,a\n0,1\n1,n/a\n", "data row 2, column \"a\": \"n/a\" is not a number"},
      {"t,a\n0,1\n1,2,3\n", "data row 2 has 3 fields, the header has 2"},
      {"t,a\n0,1,5\n1,x\n", "data row 1 has 3 fields"},
      {"t,a\n0,1.5.2\n", "\"1.5.2\""},
      {"t,a\n0,nan(1)\n", "nan(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CsvFile file = CsvFile::from_bytes(c.text);
    try {
      file.read(all_columns(file));
      ADD_FAILURE() << "expected CsvError";
    } catch (const CsvError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(CsvFile, StrictReadReportsTheEarliestFaultOfAParallelRead) {
  std::string text = "t,a\n";
  for (int i = 0; i < 100000; ++i)
    text += std::to_string(i) + (i == 70000 ? ",late\n" : i == 20000 ? ",early\n" : ",1\n");
  const CsvFile file = CsvFile::from_bytes(text);
  for (int repeat = 0; repeat < 5; ++repeat) {
    try {
      file.read(all_columns(file));
      ADD_FAILURE() << "expected CsvError";
    } catch (const CsvError& e) {
      EXPECT_NE(std::string(e.what()).find("data row 20001"), std::string::npos) << e.what();
    }
  }
}

TEST(CsvFile, RefusesATableFarLargerThanTheFile) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text.append("c").append(std::to_string(i)).append(",");
  text += "last\n";
  for (int i = 0; i < 100000; ++i) text += "1\n";
  const CsvFile file = CsvFile::from_bytes(text);
  EXPECT_THROW(file.read(all_columns(file, CellType::Float32, ParseMode::Lenient)), CsvError);
}

// A line of 100 MB (no line end at all, a huge header, a huge data row) is refused with a
// message instead of being copied whole; a sparse file named .csv is no text at all.
TEST(CsvFile, RefusesLinesLongerThanTheBoundWithoutCopyingThem) {
  const std::string huge(100u << 20, '9');
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"no line end", huge, "the header line is longer than 64 MB"},
      {"zero bytes, as a sparse file reads", std::string(100u << 20, '\0'),
       "the file is not a text file"},
      {"a long last data row", "t,v\n0,1\n1," + huge, "data row 2 is longer than 64 MB"},
      {"a long data row between short ones", "t,v\n0,1\n1," + huge + "\n2,3\n",
       "data row 2 is longer than 64 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::PeakMemory peak;
    try {
      const CsvFile file = CsvFile::from_bytes(c.text);
      for (const auto head : {std::optional<std::size_t>(5), std::optional<std::size_t>()}) {
        ReadRequest request = all_columns(file, CellType::Text, ParseMode::Lenient);
        request.rows.count = head;
        EXPECT_THROW(file.read(request), CsvError);
      }
      file.read(all_columns(file, CellType::Float64, ParseMode::Lenient));
      ADD_FAILURE() << "read";
    } catch (const CsvError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_LT(peak.grown_mb(),
              test::memory_ceiling_mb(100.0 + 32.0));  // the copy handed to the file, and no other
  }
  // A long line within the bound still reads.
  const std::string name(10u << 20, 'n');
  const CsvFile file = CsvFile::from_bytes("t," + name + "\n0,1\n");
  EXPECT_EQ(file.column_names()[1], name);
}

TEST(CsvFile, LenientReadBlanksBadCellsAndDropsRowsWithABadTime) {
  const CsvFile file = CsvFile::from_bytes("t,a,b\n0,1,x\nn/a,y,2\n2,3,4,5\n3,4,5\n");
  ReadRequest request = all_columns(file, CellType::Float32, ParseMode::Lenient);
  request.columns[0].type = CellType::Float64;
  request.drop_rows_with_bad = 0;
  const ReadResult r = file.read(request);
  EXPECT_EQ(r.report.rows, 3u);
  EXPECT_EQ(r.report.dropped_rows, 1u);
  EXPECT_EQ(r.report.nulled_cells, 2u) << "bad data cells count, also on the dropped row";
  EXPECT_EQ(r.report.long_lines, 1u);
  EXPECT_EQ(std::get<std::vector<double>>(r.columns[0].values), (std::vector<double>{0, 2, 3}));
  EXPECT_EQ(r.columns[2].validity, (std::vector<std::uint8_t>{0, 1, 1}));
  EXPECT_EQ(floats(r, 1)[1], 3.0f);
}

// A text column read as numbers block by block gets the numbers, nulls and rows that its text
// read and turned into numbers afterwards gets, in one block or many, with empty cells and rows
// a bad time drops; each block is handed its first row and the rows the read leaves out.
TEST(CsvFile, TextReadAsNumbersBlockByBlockEqualsItsTextTurnedAfterwards) {
  // A cell's number: its length, none for "-".
  const auto number = [](std::string_view cell) -> std::optional<double> {
    if (cell == "-") return std::nullopt;
    return static_cast<double>(cell.size());
  };
  const struct {
    const char* what;
    std::size_t rows;
    std::size_t every_bad_time;  // 0: none
  } cases[] = {{"one block", 10, 0},
               {"one block, a row dropped", 10, 4},
               {"many blocks", 200'000, 0},
               {"many blocks, rows dropped", 200'000, 9'973}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "t,a\n";
    for (std::size_t r = 0; r < c.rows; ++r) {
      const bool bad_time = c.every_bad_time && r % c.every_bad_time == 3;
      const std::string cell = r % 7 == 2 ? "" : r % 11 == 5 ? "-" : std::string(r % 5 + 1, 'x');
      text += fmt::format("{},{}\n", bad_time ? "n/a" : std::to_string(r), cell);
    }
    const CsvFile file = CsvFile::from_bytes(text);
    ReadRequest request = all_columns(file, CellType::Float64, ParseMode::Lenient);
    request.columns[1].type = CellType::Text;
    request.drop_rows_with_bad = 0;
    const ReadResult as_text = file.read(request);
    std::mutex mutex;
    std::size_t rows_handed = 0, left_out = 0;
    request.text_numbers[1] = [&](TextBlock&& block, std::span<double> numbers) {
      std::vector<std::uint8_t> valid(numbers.size(), 1);
      for (std::size_t k = 0; k < numbers.size(); ++k) {
        const auto n =
            block.valid.empty() || block.valid[k] ? number(block.cells[k]) : std::nullopt;
        numbers[k] = n.value_or(NAN);
        valid[k] = n.has_value();
      }
      std::lock_guard lock(mutex);
      rows_handed += numbers.size();
      left_out += block.left_out.size();
      for (const std::size_t row : block.left_out) {
        EXPECT_FALSE(block.valid[row]);
        EXPECT_EQ((block.first_row + row) % c.every_bad_time, 3u);
      }
      return valid;
    };
    const ReadResult as_numbers = file.read(request);
    EXPECT_EQ(rows_handed, c.rows);
    EXPECT_EQ(left_out, as_text.report.dropped_rows);
    EXPECT_EQ(as_numbers.report.rows, as_text.report.rows);
    EXPECT_EQ(std::get<std::vector<double>>(as_numbers.columns[0].values),
              std::get<std::vector<double>>(as_text.columns[0].values));
    const auto& cells = std::get<TextValues>(as_text.columns[1].values);
    const auto& numbers = std::get<std::vector<double>>(as_numbers.columns[1].values);
    ASSERT_EQ(numbers.size(), cells.size());
    const auto valid = [](const ColumnData& column, std::size_t row) {
      return column.validity.empty() || column.validity[row];
    };
    for (std::size_t row = 0; row < cells.size(); ++row) {
      const auto expected = valid(as_text.columns[1], row) ? number(cells[row]) : std::nullopt;
      ASSERT_EQ(valid(as_numbers.columns[1], row), expected.has_value()) << row;
      if (expected) ASSERT_EQ(numbers[row], *expected) << row;
    }
  }
}

// A stand-in date-time reader: "t" and a count of microseconds, with "n" and nanoseconds after.
std::optional<data::Instant> read_ticks(std::string_view cell) {
  if (cell.size() < 2 || cell.front() != 't') return std::nullopt;
  const std::size_t n = cell.find('n');
  const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
    std::int64_t value = 0;
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto micros = number(cell.substr(1, n == std::string_view::npos ? n : n - 1));
  const auto nanos =
      n == std::string_view::npos ? std::optional<std::int64_t>(0) : number(cell.substr(n + 1));
  if (!micros || !nanos) return std::nullopt;
  return data::Instant{*micros, static_cast<std::uint16_t>(*nanos)};
}

TEST(CsvFile, InstantCellsAreReadAsTheyComeWithNullsAndBadCells) {
  const struct {
    const char* what;
    const char* text;
    ParseMode mode;
    std::vector<std::int64_t> micros;
    std::vector<std::uint16_t> nanos;    // empty when every instant is a whole microsecond
    std::vector<std::uint8_t> validity;  // empty when no cell is null
    std::optional<std::string> error;    // of a strict read
    bool unreadable_is_null = false;     // the reader's choice
  } cases[] = {
      {"plain, quoted, CRLF",
       "t,a\nt1,0\n\"t2\",1\r\nt3,2\n",
       ParseMode::Strict,
       {1, 2, 3},
       {},
       {},
       {}},
      {"finer than microseconds", "t,a\nt1n5,0\nt2,1\n", ParseMode::Strict, {1, 2}, {5, 0}, {}, {}},
      {"empty cells and short lines are null",
       "t,a\nt1,0\n,1\nt3\n",
       ParseMode::Strict,
       {1, 0, 3},
       {},
       {1, 0, 1},
       {}},
      {"a bad cell ends a strict read",
       "t,a\nt1,0\n2024,1\n",
       ParseMode::Strict,
       {},
       {},
       {},
       "data row 2, column \"t\": \"2024\" is not a date and time"},
      {"white space is no instant",
       "t,a\nt1,0\n  ,1\n",
       ParseMode::Strict,
       {},
       {},
       {},
       "data row 2"},
      {"a lenient read blanks it",
       "t,a\nt1,0\n2024,1\nt3,2\n",
       ParseMode::Lenient,
       {1, 0, 3},
       {},
       {1, 0, 1},
       {}},
      {"a strict read keeps going past a cell its reader takes for null",
       "t,a\nt1,0\n2024,1\n  ,2\nt4,3\n",
       ParseMode::Strict,
       {1, 0, 0, 4},
       {},
       {1, 0, 0, 1},
       {},
       true},
      {"nor does a lenient read count such a cell as bad",
       "t,a\nt1,0\n2024,1\nt3,2\n",
       ParseMode::Lenient,
       {1, 0, 3},
       {},
       {1, 0, 1},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CsvFile file = CsvFile::from_bytes(c.text);
    ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
    request.mode = c.mode;
    request.instant_readers.emplace(0, InstantReader{read_ticks, c.unreadable_is_null, {}});
    if (c.error) {
      try {
        file.read(request);
        ADD_FAILURE() << "expected CsvError";
      } catch (const CsvError& e) {
        EXPECT_NE(std::string(e.what()).find(*c.error), std::string::npos) << e.what();
      }
      continue;
    }
    const ReadResult r = file.read(request);
    const auto& instants = std::get<data::DatetimeValues>(r.columns[0].values);
    EXPECT_EQ(instants.micros, c.micros);
    EXPECT_EQ(instants.nanos, c.nanos);
    EXPECT_EQ(r.columns[0].validity, c.validity);
    const bool counted = c.mode == ParseMode::Lenient && !c.unreadable_is_null;
    EXPECT_EQ(r.columns[0].bad_cells, counted ? 1u : 0u);
    EXPECT_EQ(r.report.nulled_cells, counted ? 1u : 0u);
  }
}

// A reader that counts the cells it makes null names the first of them in file order and counts
// them all, over a file read in many blocks at once, strictly or not.
TEST(CsvFile, CountedUnreadableInstantCellsNameTheFirstInTheFile) {
  const std::set<std::size_t> odd = {123'456, 200'000, 299'999};
  std::string text = "t,a\n";
  for (std::size_t row = 0; row < 300'000; ++row)
    text += fmt::format("{}{},{}\n", odd.contains(row) ? "x" : "t", row, row % 7);
  const CsvFile file = CsvFile::from_bytes(text);
  for (const ParseMode mode : {ParseMode::Strict, ParseMode::Lenient}) {
    ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
    request.mode = mode;
    request.instant_readers.emplace(0, InstantReader{read_ticks, true, {}, true});
    const ReadResult r = file.read(request);
    EXPECT_EQ(r.report.unread_instants.count, 3u);
    EXPECT_EQ(r.report.unread_instants.first_row, 123'456u);
    EXPECT_EQ(r.report.unread_instants.first_text, "x123456");
    EXPECT_EQ(r.report.nulled_cells, 0u);
    EXPECT_EQ(r.columns[0].validity[200'000], 0);
  }
}

// A column read part by part reads each cell by the parser of the part that holds its data row,
// over a file read in many blocks at once, a cell that repeats the one above it across the
// change of parts too.
TEST(CsvFile, InstantCellsReadPartByPartTakeTheirPartsParser) {
  constexpr std::size_t rows = 300'000;
  const std::vector<std::size_t> starts = {0, 123'457, 250'000};
  std::string text = "t,a\n";
  for (std::size_t row = 0; row < rows; ++row)
    text += fmt::format("t{},0\n", static_cast<int>(row % 3 == 2));
  const CsvFile file = CsvFile::from_bytes(text);
  InstantReader reader{read_ticks, true, {}, true};
  for (std::size_t p = 0; p < starts.size(); ++p)
    reader.parts.push_back({starts[p], [p](std::string_view cell) {
                              auto instant = read_ticks(cell);
                              if (instant) instant->micros += static_cast<std::int64_t>(p) * 10;
                              return instant;
                            }});
  ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
  request.instant_readers.emplace(0, std::move(reader));
  const ReadResult r = file.read(request);
  const auto& instants = std::get<data::DatetimeValues>(r.columns[0].values);
  ASSERT_EQ(instants.micros.size(), rows);
  for (std::size_t row = 0, p = 0; row < rows; ++row) {
    if (p + 1 < starts.size() && row == starts[p + 1]) ++p;
    ASSERT_EQ(instants.micros[row], static_cast<std::int64_t>(row % 3 == 2) + 10 * p)
        << "data row " << row;
  }
}

// A reader that notes the order of its instants tells whether one falls before the one read
// above it, over a file read in many blocks at once, wherever the step back lies.
TEST(CsvFile, TheTimeColumnsReaderTellsWhetherItsInstantsGoBack) {
  constexpr std::size_t rows = 300'000;
  for (const std::optional<std::size_t> back :
       {std::optional<std::size_t>{}, std::optional<std::size_t>{1},
        std::optional<std::size_t>{150'000}, std::optional<std::size_t>{rows - 1}}) {
    SCOPED_TRACE(back ? fmt::format("back at data row {}", *back) : "never back");
    std::string text = "t,a\n";
    // Equal instants do not go back; the step back is to before the row above.
    for (std::size_t row = 0; row < rows; ++row)
      text += fmt::format("t{},0\n", row == back ? 10 + row - 3 : 10 + row - row % 2);
    ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
    InstantReader reader{read_ticks, false, {}};
    reader.notes_order = true;
    request.instant_readers.emplace(0, std::move(reader));
    EXPECT_EQ(CsvFile::from_bytes(text).read(request).report.time_order.goes_back,
              back.has_value());
  }
}

// A strict read that fails on a cell names the cell's column, so that a caller knows whether
// reading that column otherwise can get past it; other faults name none.
TEST(CsvFile, AStrictReadNamesTheColumnOfTheCellItCannotRead) {
  const struct {
    const char* what;
    const char* text;
    std::optional<std::size_t> column;  // of the bad cell, none for another fault
  } cases[] = {
      {"a date-time", "t,a,b\nt1,0,0\n2024,1,1\n", 0},
      {"a number in the last column", "t,a,b\nt1,0,0\nt2,1,x\n", 2},
      {"the first of two in a row", "t,a,b\nt1,0,0\nt2,y,x\n", 1},
      {"a line longer than the header", "t,a,b\nt1,0,0\nt2,1,1,1\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Column b is read before column a, which names a place in the file, not in the request.
    ReadRequest request =
        columns({{0, CellType::Instant}, {2, CellType::Float32}, {1, CellType::Float32}});
    request.instant_readers.emplace(0, InstantReader{read_ticks, false, {}});
    try {
      CsvFile::from_bytes(c.text).read(request);
      ADD_FAILURE() << "expected CsvError";
    } catch (const BadCellError& e) {
      EXPECT_EQ(std::optional(e.column), c.column) << e.what();
    } catch (const CsvError& e) {
      EXPECT_FALSE(c.column) << e.what();
    }
  }
}

TEST(CsvFile, InstantCellsDropTheirRowsAndNeedAReader) {
  const CsvFile file = CsvFile::from_bytes("t,a\nt1,0\nx,1\nt3n7,2\n");
  ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
  request.mode = ParseMode::Lenient;
  request.drop_rows_with_bad = 0;
  EXPECT_THROW(file.read(request), CsvError) << "an Instant column without its reader";
  request.instant_readers.emplace(0, InstantReader{read_ticks, false, {}});
  const ReadResult r = file.read(request);
  EXPECT_EQ(r.report.dropped_rows, 1u);
  const auto& instants = std::get<data::DatetimeValues>(r.columns[0].values);
  EXPECT_EQ(instants.micros, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(instants.nanos, (std::vector<std::uint16_t>{0, 7}));
  EXPECT_EQ(floats(r, 1), (std::vector<float>{0, 2}));
}

// Blocks of rows are read apart: the nanoseconds past the microsecond land on their own rows
// whichever block holds them, and instants of whole microseconds keep none.
TEST(CsvFile, InstantNanosecondsLandOnTheirRowsAcrossBlocks) {
  const struct {
    const char* what;
    std::vector<std::size_t> finer_rows;  // rows given nanoseconds (their row number % 1000)
    std::optional<std::size_t> bad_row;   // a row dropped by a lenient read
  } cases[] = {
      {"none", {}, {}},
      {"in a later block only", {20'000, 39'999}, {}},
      {"in the first and last blocks, a row dropped between", {3, 39'999}, 20'000},
  };
  constexpr std::size_t rows = 40'000;  // over two blocks of rows
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "t,a\n";
    for (std::size_t r = 0; r < rows; ++r) {
      const bool finer =
          std::find(c.finer_rows.begin(), c.finer_rows.end(), r) != c.finer_rows.end();
      // Appended piece by piece: GCC 12 warns of "t" + std::to_string(r) as a memcpy overlap.
      text += c.bad_row == r ? "x" : "t";
      if (c.bad_row != r) text += std::to_string(r);
      if (finer) text.append("n").append(std::to_string(r % 1000));
      text += ",0\n";
    }
    ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
    request.instant_readers.emplace(0, InstantReader{read_ticks, false, {}});
    request.mode = ParseMode::Lenient;
    request.drop_rows_with_bad = 0;
    const ReadResult r = CsvFile::from_bytes(text).read(request);
    const auto& instants = std::get<data::DatetimeValues>(r.columns[0].values);
    const std::size_t kept = rows - (c.bad_row ? 1 : 0);
    ASSERT_EQ(instants.size(), kept);
    if (c.finer_rows.empty()) {
      EXPECT_TRUE(instants.nanos.empty());
      continue;
    }
    ASSERT_EQ(instants.nanos.size(), kept);
    for (std::size_t k = 0; k < kept; ++k) {
      const std::size_t row = c.bad_row && k >= *c.bad_row ? k + 1 : k;
      const bool finer =
          std::find(c.finer_rows.begin(), c.finer_rows.end(), row) != c.finer_rows.end();
      ASSERT_EQ(instants.micros[k], static_cast<std::int64_t>(row)) << k;
      ASSERT_EQ(instants.nanos[k], finer ? row % 1000 : 0) << k;
    }
  }
}

// Each instant cell reads as its own text, whatever the cell above it held: runs of one text, a
// text of the same length and last digit, one that only starts like the one above, the same text
// quoted and not, and runs of cells that do not read (each one counted), over a file read in
// many blocks at once.
TEST(CsvFile, RepeatedInstantCellsReadAsTheirOwnText) {
  const std::array<std::string_view, 10> cells = {"t15",    "t25", "t5", "t55", "t5n3",
                                                  "\"t5\"", "t5",  "x",  "",    "t6"};
  constexpr std::size_t rows = 40'000;
  std::string text = "t,a\n";
  std::vector<std::string_view> row_cells;
  for (std::size_t run = 0; row_cells.size() < rows; ++run)
    for (std::size_t k = 0; k <= run % 300 && row_cells.size() < rows; ++k) {
      const std::string_view cell = cells[run % cells.size()];
      row_cells.push_back(cell);
      text.append(cell).append(",0\n");
    }
  ReadRequest request = columns({{0, CellType::Instant}, {1, CellType::Float32}});
  request.instant_readers.emplace(0, InstantReader{read_ticks, true, {}, true});
  const ReadResult r = CsvFile::from_bytes(text).read(request);
  const auto& instants = std::get<data::DatetimeValues>(r.columns[0].values);
  ASSERT_EQ(instants.size(), rows);
  ASSERT_EQ(instants.nanos.size(), rows);
  std::size_t unread = 0;
  std::optional<std::size_t> first_unread;
  for (std::size_t row = 0; row < rows; ++row) {
    std::string_view cell = row_cells[row];
    if (cell.starts_with('"')) cell = cell.substr(1, cell.size() - 2);
    const auto expected = read_ticks(cell);
    if (!expected && !cell.empty() && unread++ == 0) first_unread = row;
    ASSERT_EQ(r.columns[0].validity[row], expected ? 1 : 0) << row;
    if (!expected) continue;
    ASSERT_EQ(instants.micros[row], expected->micros) << row;
    ASSERT_EQ(instants.nanos[row], expected->nanos) << row;
  }
  ASSERT_TRUE(first_unread);
  EXPECT_EQ(r.report.unread_instants.count, unread);
  EXPECT_EQ(r.report.unread_instants.first_row, *first_unread);
}

TEST(CsvFile, SelectsColumnsAndRows) {
  std::string text = "t,a,b\n";
  for (int i = 0; i < 10; ++i) text += std::to_string(i) + "," + std::to_string(i * 10) + ",0\n";
  const CsvFile file = CsvFile::from_bytes(text);
  struct Case {
    RowSelection rows;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {{0, 3, 1}, {0, 10, 20}},    {{0, std::nullopt, 4}, {0, 40, 80}},
      {{1, 2, 5}, {10, 60}},       {{0, 1000, 1}, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {{12, std::nullopt, 1}, {}}, {{3, std::nullopt, SIZE_MAX}, {30}},
  };
  for (const auto& c : cases) {
    const ReadRequest request = columns({{1, CellType::Float32}}, c.rows);
    const ReadResult r = file.read(request);
    EXPECT_EQ(r.columns[0].name, "a");
    EXPECT_EQ(floats(r, 0), c.expected);
  }
  EXPECT_EQ(file.row_count(), 10u);
  EXPECT_THROW(file.read(columns({{7, CellType::Float32}})), CsvError);
  EXPECT_THROW(file.read(columns({{1, CellType::Float32}, {1, CellType::Text}})), CsvError);
}

TEST(CsvFile, RejectsFilesWithoutAHeader) {
  for (const char* text : {"", "\xEF\xBB\xBF", "\n1,2\n", "sep=;\n", "sep=\xC2\xA7\na\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CsvFile::from_bytes(text), CsvError);
  }
  const CsvFile header_only = CsvFile::from_bytes("t,a\n");
  EXPECT_EQ(header_only.read(all_columns(header_only)).report.rows, 0u);
}

TEST(CsvFile, RefusesFilesThatAreNotText) {
  // A text row of 64 KiB minus one byte, then a two-byte character cut by the first block's end.
  const std::string long_row = "t,a\n" + std::string(64 * 1024 - 5, '1') + "\xC3\xA9\n";
  struct Case {
    std::string bytes;
    bool text;
  };
  const std::vector<Case> cases = {
      {std::string("t,a\n0,1\0\n", 10), false},  // a NUL byte
      {"t,a\n0,\xFF\xFE\n", false},              // invalid UTF-8
      {"\x89PNG\r\n\x1a\n", false},              // a picture
      {"t,Temperatur \xC2\xB0"
       "C\n0,1\n",
       true},                            // UTF-8 beyond ASCII
      {"\xEF\xBB\xBFt,a\n0,1\n", true},  // byte order mark
      {long_row, true},
  };
  // From memory and from a file on disk, whose mapping the refusal is checked against.
  const auto path = std::filesystem::temp_directory_path() / "trazzo_not_text.csv";
  const std::function<CsvFile(const std::string&)> opens[] = {
      [](const std::string& bytes) { return CsvFile::from_bytes(bytes); },
      [&](const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return CsvFile::open(path);
      }};
  for (const auto& open : opens) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bytes.substr(0, 20));
      if (c.text) {
        EXPECT_NO_THROW(open(c.bytes));
        continue;
      }
      try {
        open(c.bytes);
        ADD_FAILURE() << "expected CsvError";
      } catch (const CsvError& e) {
        EXPECT_STREQ(e.what(),
                     "the file is not a text file (it holds binary data or is not UTF-8 text)");
      }
    }
  }
  std::filesystem::remove(path);
}

TEST(CsvFile, NoHeaderNamesColumnsByPosition) {
  OpenOptions options;
  options.has_header = false;
  const CsvFile file = CsvFile::from_bytes("1,2\n3,4\n", options);
  EXPECT_EQ(file.column_names(), (std::vector<std::string>{"column_1", "column_2"}));
  EXPECT_EQ(file.row_count(), 2u);
}

// Units rows under the names are passed over, blank lines and a units field over two lines too.
TEST(CsvFile, SkippedRowsUnderTheHeaderAreNoData) {
  OpenOptions options;
  options.skipped_rows = 2;
  for (const char* text : {"time,a\ns,V\n-,kV\n0,1.5\n1,2.5\n",
                           "time,a\r\n\r\ns,V\r\n\n-,\"k\nV\"\r\n0,1.5\r\n1,2.5\r\n"}) {
    SCOPED_TRACE(text);
    const CsvFile file = CsvFile::from_bytes(text, options);
    ASSERT_EQ(file.column_names(), (std::vector<std::string>{"time", "a"}));
    const ReadResult r = file.read(all_columns(file));
    EXPECT_EQ(floats(r, 1), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(file.row_count(), 2u);
  }
  options.skipped_rows = 5;
  EXPECT_EQ(CsvFile::from_bytes("time,a\ns,V\n", options).row_count(), 0u);
  // Skipped rows of names: each field joins the name above it, an empty name takes it whole.
  options.skipped_rows = 2;
  options.skipped_rows_are_names = true;
  const CsvFile levels = CsvFile::from_bytes(",a,b,c\nheight,0,,10\ntime\n0,1,2,3\n", options);
  EXPECT_EQ(levels.column_names(), (std::vector<std::string>{"height time", "a 0", "b", "c 10"}));
  EXPECT_EQ(levels.row_count(), 1u);
}

// A file several index chunks long, with quoted line ends across chunk borders.
TEST(CsvFile, RowIndexAgreesAcrossChunksWithQuotedLineEnds) {
  const auto path = std::filesystem::temp_directory_path() / "trazzo_csv_index_test.csv";
  std::size_t rows = 0;
  std::vector<std::size_t> line_of_row;  // the file's line, from 1, where each row starts
  {
    std::ofstream out(path, std::ios::binary);
    out << "t,note,v\n";
    std::size_t line = 2;
    const std::string long_note(300, 'x');
    for (; rows < 40000; ++rows) {
      line_of_row.push_back(line);
      // Quoted notes with line ends in stretches, plain ones between.
      if (rows % 4000 < 300) {
        out << rows << ",\"" << long_note << "\n,\"\"" << (rows % 7) << "\",";
        ++line;
      } else {
        out << rows << "," << long_note << "_" << (rows % 7) << ",";
      }
      out << rows * 0.5 << (rows % 3 ? "\r\n" : "\n");
      ++line;
      if (rows % 1000 == 0) {
        out << "\n";
        ++line;
      }
    }
  }
  const CsvFile file = CsvFile::open(path);
  EXPECT_EQ(file.row_count(), rows);
  const ReadRequest request =
      columns({{0, CellType::Float64}, {2, CellType::Float32}, {1, CellType::Text}});
  const ReadResult r = file.read(request);
  ASSERT_EQ(r.report.rows, rows);
  const auto& t = std::get<std::vector<double>>(r.columns[0].values);
  const auto& v = std::get<std::vector<float>>(r.columns[1].values);
  const auto& note = std::get<TextValues>(r.columns[2].values);
  for (std::size_t i = 0; i < rows; i += 997) {
    EXPECT_EQ(t[i], static_cast<double>(i));
    EXPECT_EQ(v[i], static_cast<float>(i * 0.5));
    EXPECT_EQ(note[i].substr(300), (i % 4000 < 300 ? "\n,\"" : "_") + std::to_string(i % 7));
    EXPECT_EQ(file.line_at(file.row_offsets()[i]), line_of_row[i]);
  }
  std::filesystem::remove(path);
}

// Every row read a window at a time, the first time indexing the file first or as it goes (a
// file above the size indexed first): a file of several windows, whose quoted notes hold line ends,
// separators and quotes across the edges of its windows and chunks, reads as one read of every row
// of it opened again; a strict read fails on the first bad cell, named by its row in the file, as
// that read does. Either way the index is whole for the reads after it, also where the rows after
// the first window are far shorter than its own, so that the index outgrows the room its first
// window foresaw.
TEST(CsvFile, ReadInWindowsWhileIndexingReadsAsOneReadOfEveryRow) {
  const trazzo::test::TempFolder folder;
  const auto path = folder.path() / "windows.csv";
  const std::string note(1000, 'n');
  const ReadRequest request =
      columns({{0, CellType::Float64}, {1, CellType::Text}, {2, CellType::Float32}});
  constexpr std::size_t indexed_first = std::size_t{256} << 20;
  const struct {
    const char* what;
    std::optional<std::size_t> bad_row;
    std::size_t indexed_first_bytes;
    std::size_t rows = 120000;       // of some 1,100 bytes: two windows and more
    std::size_t long_rows = 120000;  // the first rows, with a long note; the rest with none
  } cases[] = {{"every row read, indexed first", std::nullopt, indexed_first},
               {"every row read, indexed as it is read", std::nullopt, 0},
               {"a bad cell in a later window, indexed first", 110000, indexed_first},
               {"a bad cell in a later window, indexed as it is read", 110000, 0},
               {"short rows after the first window, indexed as it is read", std::nullopt, 0,
                1'100'000, 62000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << "t,note,v\n";
      for (std::size_t i = 0; i < c.rows; ++i) {
        if (i < c.long_rows)
          out << i << ",\"" << note << (i % 5) << "\n,\"\"" << i << "\"," << i * 0.25;
        else
          out << i << ",," << i * 0.25;
        if (c.bad_row == i) out << "x";
        out << (i % 3 ? "\r\n" : "\n");
      }
    }
    const CsvFile file = CsvFile::open(path);
    std::vector<double> t;
    std::vector<float> v;
    TextValues notes;
    std::size_t read_rows = 0;
    const auto read = [&] {
      file.read_windows(
          request,
          [&](ReadResult& window) {
            read_rows += window.report.rows;
            const auto& window_t = std::get<std::vector<double>>(window.columns[0].values);
            const auto& window_v = std::get<std::vector<float>>(window.columns[2].values);
            t.insert(t.end(), window_t.begin(), window_t.end());
            v.insert(v.end(), window_v.begin(), window_v.end());
            const auto& window_notes = std::get<TextValues>(window.columns[1].values);
            for (std::size_t i = 0; i < window_notes.size(); ++i) {
              notes.chars.append(window_notes[i]);
              notes.offsets.push_back(notes.chars.size());
            }
          },
          c.indexed_first_bytes);
    };
    if (c.bad_row) {
      std::string fault;
      try {
        CsvFile::open(path).read(request);
      } catch (const CsvError& e) {
        fault = e.what();
      }
      EXPECT_NE(fault.find("data row " + std::to_string(*c.bad_row + 1)), std::string::npos);
      try {
        read();
        ADD_FAILURE() << "the bad cell was read";
      } catch (const CsvError& e) {
        EXPECT_EQ(e.what(), fault);
      }
    } else {
      read();
      const ReadResult whole = CsvFile::open(path).read(request);
      EXPECT_EQ(read_rows, c.rows);
      EXPECT_EQ(t, std::get<std::vector<double>>(whole.columns[0].values));
      EXPECT_EQ(v, std::get<std::vector<float>>(whole.columns[2].values));
      const auto& whole_notes = std::get<TextValues>(whole.columns[1].values);
      EXPECT_EQ(notes.chars, whole_notes.chars);
      EXPECT_EQ(notes.offsets, whole_notes.offsets);
      EXPECT_EQ(t.size(), c.rows);
      EXPECT_EQ(t.back(), static_cast<double>(c.rows - 1));
    }
    EXPECT_EQ(file.row_count(), c.rows);
    const CsvFile opened_again = CsvFile::open(path);
    EXPECT_TRUE(std::ranges::equal(file.row_offsets(), opened_again.row_offsets()));
  }
}

// A read the user stops while the rows are indexed leaves nothing held: the same file indexes
// in full at its next read, and so do the files opened after it, whose state may come to lie
// where its own did.
TEST(CsvFile, AStoppedRowIndexIsBuiltInFullByTheNextRead) {
  const auto path = std::filesystem::temp_directory_path() / "trazzo_stopped_index.csv";
  std::ofstream(path, std::ios::binary) << "t,v\n0,1\n1,2\n2,3\n";
  for (int opened = 0; opened < 8; ++opened) {
    SCOPED_TRACE(opened);
    const CsvFile file = CsvFile::open(path);
    {
      auto stop = std::make_shared<core::ReadStop>();
      stop->request();
      const core::ScopedReadStop stoppable(stop);
      EXPECT_THROW(file.row_count(), core::ReadStopped);
    }
    EXPECT_EQ(file.row_count(), 3u);
    EXPECT_EQ(CsvFile::open(path).row_count(), 3u);
  }
  std::filesystem::remove(path);
}

// A file changed on disk while it is open, before or after its rows were indexed: a change to
// the bytes the reads use (cut short, rewritten in place) fails each read after it with the
// note that names the file, and none ends the process; any other change (touched, grown,
// replaced, removed) reads the rows the file held when opened, its note told once. So do the
// reads of a copy made of the file's text (a text of another encoding, converted). So it goes
// for a small file read into memory and for a larger one mapped.
TEST(CsvFile, FileChangedWhileOpenReadsWhatItHeldOrFailsByName) {
  for (const std::size_t rows : {2000, 200000}) {
    const trazzo::test::TempFolder folder;
    const auto path = folder.path() / "logger.csv";
    std::string text = "time,a,b\n";
    for (std::size_t i = 0; i < rows; ++i) text += std::to_string(i) + ",1.5,2.5\n";
    ASSERT_EQ(text.size() < platform::MappedFile::read_below, rows == 2000);
    ReadRequest request;
    request.columns = {{0, CellType::Float64}, {2, CellType::Float32}};
    ReadRequest head;
    head.columns = {{1, CellType::Text}};
    head.rows.count = 10;
    std::vector<std::string> told;
    const core::ScopedOverride tell(core::app().services<platform::MappedFileServices>().tell,
                                    [&told](const std::string& note) { told.push_back(note); });
    for (const trazzo::test::FileChange& change : trazzo::test::file_changes()) {
      for (const bool copied : {false, true}) {
        for (const bool indexed : {false, true}) {
          SCOPED_TRACE(std::string(change.name) + (copied ? ", read from a copy" : "") +
                       (indexed ? ", indexed before the change" : "") + ", " +
                       std::to_string(rows) + " rows");
          std::filesystem::remove(path);
          std::ofstream(path, std::ios::binary) << text;
          told.clear();
          const auto mapped = ByteSource::map_file(path);
          const CsvFile file = copied
                                   ? CsvFile::from_bytes(std::string(mapped->bytes()), {}, mapped)
                                   : CsvFile::open(path);
          if (indexed) {
            ASSERT_EQ(file.row_count(), rows);
          }
          change.apply(path);
          if (trazzo::test::refused(change)) {
            for (const auto& read : std::initializer_list<std::function<void()>>{
                     [&] { file.read(request); }, [&] { file.row_count(); },
                     [&] { file.read(head); }}) {
              try {
                read();
                ADD_FAILURE() << "a read of the changed file succeeded";
              } catch (const CsvError& e) {
                EXPECT_EQ(e.what(), trazzo::test::changed_note(path, change));
              }
            }
            continue;
          }
          const ReadResult read = file.read(request);
          EXPECT_EQ(read.report.rows, rows);
          EXPECT_EQ(std::get<std::vector<double>>(read.columns[0].values).back(),
                    static_cast<double>(rows - 1));
          EXPECT_EQ(file.row_count(), rows);
          EXPECT_EQ(file.read(head).report.rows, 10u);
          const auto note = trazzo::test::disk_note(path, change);
          EXPECT_EQ(told, note ? std::vector<std::string>{*note} : std::vector<std::string>{});
        }
      }
    }
  }
}

// A file a logger was writing as it was opened: a last line found without its end while the
// file grew meanwhile is cut, left out of the bytes every read takes, and so is one shorter than
// the lines above it in a file that does not grow (a logger that writes in blocks, between
// two); a line that had its end (of any text: a carriage return, the zero bytes of wide text),
// or one without its end as whole as the lines above it in a file that did not grow, is read
// whole. So it goes for a small file read into memory and for a larger one mapped (its first
// name made long).
TEST(ByteSource, LeavesOutALastLineFoundAsItWasWritten) {
  const trazzo::test::TempFolder folder;
  const auto path = folder.path() / "logger.csv";
  const std::string rows = "time,v\n0,1.5\n1,1.5\n";
  const auto wide = [](std::string_view text, std::size_t bytes_per_unit) {
    std::string out;
    for (const char c : text) out += c + std::string(bytes_per_unit - 1, '\0');
    return out;
  };
  const struct {
    const char* what;
    std::string found;                // the file as its open finds it
    std::optional<std::string> rest;  // written just after
    std::size_t unended;              // bytes left out
  } cases[] = {
      {"a line cut as it was written", rows + "2,1", ".5\n3,1.5\n", 3},
      {"a line without its end as it was written", rows + "2,1.5", "\n", 5},
      {"a first line cut as it was written, no line above it", "time,", "v\n", 0},
      {"a last line without its end, not written", rows + "2,1.5", std::nullopt, 0},
      {"a line cut in its last value, not growing", rows + "2,1", std::nullopt, 3},
      {"a line cut after a separator, not growing", rows + "2,", std::nullopt, 2},
      {"a line cut with fewer fields, not growing", rows + "2", std::nullopt, 1},
      {"a line cut with fewer fields than the names alone above it", "time,v\n0", std::nullopt, 1},
      {"a last value as narrow as one above it", "time,v\n0,1.5\n1,7\n2,1.5\n3,7", std::nullopt, 0},
      {"a last line of more fields than those above", rows + "2,1.5,9", std::nullopt, 0},
      {"a narrower last value under the names and one line only", "time,value\n0,1.5\n1,2",
       std::nullopt, 0},
      {"lines above of differing fields", "a,b\n1\n1,2,3\n1", std::nullopt, 0},
      {"a lone column cut in a value", "v\n1.25\n2.25\n3.25\n4.", std::nullopt, 2},
      {"separators inside quotes", "a,b\n\"x,y\",1.5\n\"x,y\",2.5\n\"x,y\",3.5", std::nullopt, 0},
      {"semicolons and decimal commas, cut in a value", "t;v\n0;1,25\n1;1,50\n2;1,", std::nullopt,
       4},
      {"a comment line last", rows + "# end of tape", std::nullopt, 0},
      {"CRLF lines, cut in a value", "t,v\r\n0,1.5\r\n1,2.5\r\n2,3", std::nullopt, 3},
      {"whole lines as they were written", rows, "2,1.5\n", 0},
      {"a line end cut after its carriage return", rows + "2,1.5\r", "\n", 0},
      {"UTF-16 lines as they were written", wide(rows, 2), wide("2,1.5\n", 2), 0},
      {"a UTF-16 line cut as it was written", wide(rows + "2", 2), wide(",1.5\n", 2), 2},
      {"UTF-32 lines as they were written", wide(rows, 4), wide("2,1.5\n", 4), 0},
  };
  for (const bool mapped : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (mapped ? ", mapped" : ", read into memory"));
      // The file's first character, of as many bytes as its text gives each, repeated.
      const std::size_t unit = c.found[1] != '\0' ? 1 : c.found[2] != '\0' ? 2 : 4;
      std::string found;
      for (std::size_t i = 0; mapped && i < platform::MappedFile::read_below; i += unit)
        found += c.found.substr(0, unit);
      found += c.found;
      std::filesystem::remove(path);
      std::ofstream(path, std::ios::binary) << found;
      const auto written = trazzo::test::written_on_as_opened(path, c.rest);
      const auto source = ByteSource::map_file(path);
      EXPECT_EQ(source->bytes(), std::string_view(found).substr(0, found.size() - c.unended));
      EXPECT_EQ(source->unended_line(), std::string_view(found).substr(found.size() - c.unended));
      EXPECT_EQ(source->unended_line_cut_short(), c.unended > 0 && !c.rest);
    }
  }
}

// A Windows-1252 file is read from its own bytes, each text converted as it is read: names
// (those of a second names line too), text and date-time cells, quoted or not, the text of a
// fault and the cells looked at over the file all read as those of its UTF-8 twin.
TEST(CsvFile, AWindows1252FileReadsAsItsUtf8Twin) {
  const trazzo::test::TempFolder folder;
  const std::string text =
      "Zeit,\"I (\xb5"
      "A)\",Zustand,Ort\n"
      ",\xb0"
      "C,,\n"
      "t1,1.5,\"St\xf6rung, kurz\",M\xfcnchen\n"
      "t2,2.5,ok,\x80\n"
      "t3,3.5,,Z\xfcrich\n";
  const std::string utf8 = core::windows_1252_to_utf8(text);
  const auto path = folder.path() / "export.csv";
  std::ofstream(path, std::ios::binary) << text;
  OpenOptions options;
  options.skipped_rows = 1;
  options.skipped_rows_are_names = true;
  OpenOptions twin_options = options;
  options.windows_1252 = true;
  const CsvFile file = CsvFile::open(path, options);
  const CsvFile twin = CsvFile::from_bytes(utf8, twin_options);
  EXPECT_EQ(file.column_names(), twin.column_names());
  EXPECT_EQ(file.column_names()[1],
            "I (\xc2\xb5"
            "A) \xc2\xb0"
            "C");
  EXPECT_EQ(file.row_count(), twin.row_count());
  // The texts the date-time reader is given, as it is given them.
  std::vector<std::string> given;
  const InstantParser record = [&given](std::string_view cell) -> std::optional<data::Instant> {
    given.emplace_back(cell);
    return data::Instant{0, 0};
  };
  ReadRequest request = columns({{0, CellType::Float32},
                                 {1, CellType::Float32},
                                 {2, CellType::Text},
                                 {3, CellType::Instant}});
  request.mode = ParseMode::Lenient;
  request.instant_readers.emplace(3, InstantReader{record, false, {}});
  const ReadResult read = file.read(request);
  const std::vector<std::string> converted = std::move(given);
  const ReadResult read_twin = twin.read(request);
  EXPECT_EQ(converted, given);
  EXPECT_EQ(converted.front(), "M\xc3\xbcnchen");
  EXPECT_EQ(converted[1], "\xe2\x82\xac");
  const auto& states = std::get<TextValues>(read.columns[2].values);
  EXPECT_EQ(states.chars, std::get<TextValues>(read_twin.columns[2].values).chars);
  EXPECT_EQ(states[0], "St\xc3\xb6rung, kurz");
  EXPECT_EQ(floats(read, 1), floats(read_twin, 1));
  EXPECT_EQ(read.report.nulled_cells, 3u);  // the stamps t1, t2 and t3 are no numbers
  EXPECT_EQ(file.cells_spread_over(3, 3), twin.cells_spread_over(3, 3));
  // A strict read's fault quotes the cell as the twin's does.
  const auto fault = [&](const CsvFile& of) {
    try {
      of.read(columns({{3, CellType::Float32}}));
    } catch (const BadCellError& e) {
      return std::make_pair(std::string(e.what()), e.cell);
    }
    return std::make_pair(std::string(), std::string());
  };
  EXPECT_EQ(fault(file), fault(twin));
  EXPECT_EQ(fault(file).second, "M\xc3\xbcnchen");
}

TEST(CsvFile, MissingFileIsAnError) {
  EXPECT_THROW(CsvFile::open("/nonexistent/trazzo.csv"), CsvError);
}

}  // namespace
}  // namespace trazzo::formats::csv

namespace trazzo::formats::csv {
namespace {

// Joined fields read as the column of instants that the file with them already made one would
// hold, for every column subset, row range and stride, the head read straight and the rest
// through the index on the cores at once; the rows that do not join, a line that ends before the
// last of them among them, are counted and the first found by its line, and those the caller
// flags counted apart.
TEST(CsvFile, JoinedFieldsReadAsTheOneColumnTheyMake) {
  // An instant of ten times the digits of the first field, plus the size of the second. Every
  // row whose fields make no instant is marked with the first mark, the last of them with the
  // second too; a line that ends before them all is not given to the join.
  const FieldsJoin join = [](std::span<const std::string_view> fields,
                             unsigned& marks) -> std::optional<data::DatetimeMicros> {
    if (fields.back() == "bad") {
      marks = 1u | (fields.front() == "d40000" ? 2u : 0u);
      return std::nullopt;
    }
    std::int64_t digits = 0;
    for (const char c : fields.front())
      if (c >= '0' && c <= '9') digits = digits * 10 + (c - '0');
    return digits * 10 + static_cast<std::int64_t>(fields.back().size());
  };
  std::string text = "sep=,\nid,Date,Time,V\nunit,d,t,V\n";
  std::string made = "sep=,\nid,Date Time,V\nunit,d t,V\n";  // the same file already joined
  constexpr int rows = 50'000;                               // blocks of rows apart
  for (int i = 0; i < rows; ++i) {
    if (i == 7) {
      text += "7,d7\n";
      made += "7,\n";
    } else if (i == 30'000 || i == 40'000) {
      text += fmt::format("{},d{},bad,{}\n", i, i, i);
      made += fmt::format("{},,{}\n", i, i);
    } else if (i == 9) {
      text += "9,\"d,9\",\"tt\",9\n";  // quotes are taken off, the separator kept
      made += "9,92,9\n";
    } else {
      text += fmt::format("{},d{},t,{}\n", i, i, i);
      made += fmt::format("{},{},{}\n", i, i * 10 + 1, i);
    }
  }
  OpenOptions options;
  options.skipped_rows = 1;
  options.skipped_rows_are_names = true;
  const CsvFile twin = CsvFile::from_bytes(made, options);
  options.joined = JoinedFields{1, 2, join};
  const CsvFile file = CsvFile::from_bytes(text, options);
  EXPECT_EQ(file.column_names(), (std::vector<std::string>{"id unit", "Date Time d t", "V V"}));
  EXPECT_EQ(file.column_names(), twin.column_names());
  EXPECT_EQ(file.joined_column(), 1u);
  EXPECT_EQ(twin.joined_column(), std::nullopt);

  // Each column's values as numbers, a null's as -1.
  const auto numbers = [](const ReadResult& r, std::size_t i) {
    std::vector<double> values;
    const ColumnData& column = r.columns[i];
    if (const auto* instants = std::get_if<data::DatetimeValues>(&column.values))
      for (const auto micros : instants->micros) values.push_back(static_cast<double>(micros));
    else
      for (const float value : std::get<std::vector<float>>(column.values)) values.push_back(value);
    for (std::size_t row = 0; row < values.size(); ++row)
      if (!column.validity.empty() && !column.validity[row]) values[row] = -1;
    return values;
  };
  const auto twin_of = [](std::vector<ColumnRequest> requested) {
    for (ColumnRequest& column : requested)
      if (column.type == CellType::Instant) column.type = CellType::Float32;
    return requested;
  };
  const std::vector<ColumnRequest> every{
      {0, CellType::Float32}, {1, CellType::Instant}, {2, CellType::Float32}};
  const struct {
    const char* what;
    std::vector<ColumnRequest> columns;
    RowSelection rows;
  } cases[] = {
      {"the head, read straight", every, {0, 20, 1}},
      {"every row", every, {}},
      {"the joined column alone", {{1, CellType::Instant}}, {}},
      {"the others alone", {{2, CellType::Float32}, {0, CellType::Float32}}, {}},
      {"a range at a stride", every, {5, 9000, 7}},
      {"the rows past the first block", every, {20'000, std::nullopt, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult read = file.read(columns(c.columns, c.rows));
    const ReadResult expected = twin.read(columns(twin_of(c.columns), c.rows));
    ASSERT_EQ(read.columns.size(), expected.columns.size());
    for (std::size_t i = 0; i < read.columns.size(); ++i)
      EXPECT_EQ(numbers(read, i), numbers(expected, i));
    EXPECT_EQ(read.report.rows, expected.report.rows);
    EXPECT_EQ(read.report.short_lines, expected.report.short_lines);
  }
  const UnjoinedRows whole = file.read(columns(every)).report.unjoined;
  EXPECT_EQ(whole.count, 3u);
  using Marks = std::array<std::size_t, unjoined_marks>;
  EXPECT_EQ(whole.flagged, (Marks{2, 1, 0})) << "counted over blocks of rows apart";
  const UnjoinedRows first_half = file.read(columns(every, {0, 35'000, 1})).report.unjoined;
  EXPECT_EQ(first_half.count, 2u);
  EXPECT_EQ(first_half.flagged, (Marks{1, 0, 0}));
  EXPECT_EQ(file.line_at(first_half.first_offset), 11u);
  EXPECT_EQ(first_half.first_fields, "d7");
  const UnjoinedRows second_half = file.read(columns(every, {35'000, 1'000, 1})).report.unjoined;
  EXPECT_EQ(second_half.count, 0u);
  const UnjoinedRows bad = file.read(columns(every, {20'000, std::nullopt, 1})).report.unjoined;
  EXPECT_EQ(file.line_at(bad.first_offset), 30'004u);
  EXPECT_EQ(bad.first_fields, "d30000 bad");
  EXPECT_EQ(file.read(columns({{2, CellType::Float32}})).report.unjoined.count, 0u);  // not joined
  // Read as text, the joined column is its fields with a space between them.
  const ReadResult as_text = file.read(columns({{1, CellType::Text}}, {8, 3, 1}));
  EXPECT_EQ(std::get<TextValues>(as_text.columns[0].values).chars, "d8 td,9 ttd10 t");
  EXPECT_EQ(file.cells_spread_over(1, 1), std::vector<std::string>{"d0 t"});

  // The parts of a Windows-1252 file are converted before they are joined.
  std::vector<std::string> given;
  OpenOptions cp1252;
  cp1252.windows_1252 = true;
  cp1252.joined =
      JoinedFields{0, 2,
                   [&given](std::span<const std::string_view> fields,
                            unsigned&) -> std::optional<data::DatetimeMicros> {
                     given.push_back(std::string(fields[0]) + " " + std::string(fields[1]));
                     return static_cast<std::int64_t>(given.size());
                   }};
  const CsvFile stamps = CsvFile::from_bytes("D,T,V\nd\xb0,t1,1\nd,t2,2\n", cp1252);
  const ReadResult read = stamps.read(columns({{0, CellType::Instant}, {1, CellType::Float32}}));
  EXPECT_EQ(given, (std::vector<std::string>{"d\xc2\xb0 t1", "d t2"}));
  EXPECT_EQ(std::get<data::DatetimeValues>(read.columns[0].values).micros,
            (std::vector<data::DatetimeMicros>{1, 2}));
  EXPECT_EQ(floats(read, 1), (std::vector<float>{1, 2}));
  EXPECT_EQ(stamps.column_names().front(), "D T");
}

}  // namespace
}  // namespace trazzo::formats::csv
