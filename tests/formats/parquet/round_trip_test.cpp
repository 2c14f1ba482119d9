#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "data/column.hpp"
#include "data/kept_values.hpp"
#include "formats/parquet/error.hpp"
#include "formats/parquet/frame.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/test_tables.hpp"
#include "formats/parquet/values.hpp"
#include "formats/parquet/writer.hpp"

namespace trazzo::formats::parquet {
namespace {

Table read_back(const Table& table, const WriteOptions& options, const ReadOptions& read = {}) {
  return ParquetFile::from_bytes(write_parquet(table, options)).read(read);
}

struct CodecCase {
  Codec codec;
  bool dictionary;
  bool page_v2;
};

class RoundTrip : public ::testing::TestWithParam<CodecCase> {
 protected:
  // The case's codec and page layout, in row groups and pages small enough to hold many.
  static WriteOptions case_options() {
    WriteOptions options;
    options.codec = GetParam().codec;
    options.dictionary = GetParam().dictionary;
    options.data_page_v2 = GetParam().page_v2;
    options.row_group_rows = 300;
    options.page_bytes = 512;
    return options;
  }
};

TEST_P(RoundTrip, EveryWrittenTypeComesBackUnchanged) {
  const Table table = test_tables::mixed(1000);
  const WriteOptions options = case_options();
  const Table back = read_back(table, options);
  test_tables::expect_equal(table, back);
}

// Columns are made resident a few ahead of their decoding; a table wider than that, of every type
// over many row groups and large enough for several threads, reads the same on one as on many.
TEST_P(RoundTrip, AWideTableReadsTheSameOnAnyNumberOfThreads) {
  constexpr size_t rows = 60000;
  Table table = test_tables::mixed(rows);
  for (int copy = 1; copy < 3; ++copy) {
    Table more = test_tables::mixed(rows);
    for (Column& column : more.columns) {
      column.name += '_';
      column.name += std::to_string(copy);
      table.columns.push_back(std::move(column));
    }
  }
  WriteOptions options = case_options();
  options.row_group_rows = 5000;
  options.page_bytes = 16 << 10;
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));
  for (const unsigned threads : {1u, 2u, 3u, 16u}) {
    SCOPED_TRACE(threads);
    ReadOptions read;
    read.threads = threads;
    test_tables::expect_equal(table, file.read(read));
  }
}

TEST_P(RoundTrip, DoublesReadAsFloatsAreRoundedOnce) {
  Table table;
  table.num_rows = 1000;
  std::vector<double> values(1000);
  std::vector<uint8_t> valid(1000, 1);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = std::sin(0.01 * static_cast<double>(i)) * 1e3 + 1e-9;
    if (i % 7 == 3) valid[i] = 0;
  }
  // Values that do not fit a float, and a few that repeat for the dictionary.
  values[1] = 1e300;
  values[2] = -1e-300;
  values[4] = std::numeric_limits<double>::quiet_NaN();
  values[5] = -0.0;
  for (size_t i = 500; i < 600; ++i) values[i] = 0.1;
  table.columns.push_back({.name = "dense", .data = values});
  table.columns.push_back({.name = "gappy", .data = values, .validity = valid});
  table.columns.push_back({.name = "kept", .data = values});
  const WriteOptions options = case_options();
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));

  struct Selection {
    std::optional<int64_t> limit;
    int64_t every_nth;
  };
  for (const Selection selection : {Selection{std::nullopt, 1}, Selection{700, 3}}) {
    ReadOptions read;
    read.limit = selection.limit;
    read.every_nth = selection.every_nth;
    const Table doubles = file.read(read);
    read.doubles_as_floats = {true, true, false};
    const Table floats = file.read(read);
    ASSERT_EQ(floats.num_rows, doubles.num_rows);
    for (size_t c = 0; c < 2; ++c) {
      const Column& narrowed = floats.columns[c];
      EXPECT_EQ(narrowed.physical_type, PhysicalType::Float);
      EXPECT_EQ(narrowed.validity, doubles.columns[c].validity);
      const auto& got = std::get<std::vector<float>>(narrowed.data);
      const auto& source = std::get<std::vector<double>>(doubles.columns[c].data);
      ASSERT_EQ(got.size(), source.size());
      for (size_t i = 0; i < got.size(); ++i) {
        const float expected = static_cast<float>(source[i]);
        EXPECT_EQ(std::memcmp(&got[i], &expected, sizeof(float)), 0)
            << narrowed.name << " row " << i;
      }
    }
    // A column not named stays as stored.
    const auto& kept = std::get<std::vector<double>>(floats.columns[2].data);
    const auto& stored = std::get<std::vector<double>>(doubles.columns[2].data);
    ASSERT_EQ(kept.size(), stored.size());
    EXPECT_EQ(std::memcmp(kept.data(), stored.data(), kept.size() * sizeof(double)), 0);
  }
}

// The rows 0, every, 2 every, ... below `limit` of a table as a read of them gives them: a
// validity mask only where a row kept is null.
Table first_rows(const Table& table, int64_t limit, int64_t every) {
  Table out;
  for (const Column& column : table.columns) {
    Column kept = column;
    std::visit(
        [&](auto& values) {
          std::decay_t<decltype(values)> picked;
          for (int64_t i = 0; i < limit; i += every)
            picked.push_back(values[static_cast<size_t>(i)]);
          values = std::move(picked);
        },
        kept.data);
    kept.validity.clear();
    for (int64_t i = 0; i < limit && !column.validity.empty(); i += every)
      kept.validity.push_back(column.validity[static_cast<size_t>(i)]);
    if (std::find(kept.validity.begin(), kept.validity.end(), 0) == kept.validity.end())
      kept.validity.clear();
    out.num_rows = static_cast<int64_t>(kept.size());
    out.columns.push_back(std::move(kept));
  }
  return out;
}

// A read of the first rows of long pages decodes only the start of each, and gives what the
// whole read gives for those rows.
TEST_P(RoundTrip, FirstRowsOfLongPagesAreThoseOfTheWholeRead) {
  WriteOptions options = case_options();
  options.row_group_rows = 2000;
  options.page_bytes = 1 << 20;
  const ParquetFile file =
      ParquetFile::from_bytes(write_parquet(test_tables::mixed(3000), options));
  const Table whole = file.read();
  for (const int64_t limit : {1, 7, 1999, 2000, 2001, 2999}) {
    for (const int64_t every : {1, 3}) {
      SCOPED_TRACE(std::to_string(limit) + " rows, every " + std::to_string(every));
      ReadOptions read;
      read.limit = limit;
      read.every_nth = every;
      test_tables::expect_equal(first_rows(whole, limit, every), file.read(read));
    }
  }
}

// Instants read as seconds are, value for value, the seconds from the origin to the instants
// read as stored, in every storage, across pages and row groups, with their nulls and under a
// row selection.
TEST_P(RoundTrip, InstantsReadAsSecondsAreSecondsFromTheOrigin) {
  constexpr size_t rows = 1000;
  std::vector<int64_t> stamps(rows);
  std::vector<int32_t> days(rows);
  std::vector<Int96> stamps96(rows);
  std::vector<uint8_t> gaps(rows, 1);
  for (size_t i = 0; i < rows; ++i) {
    const auto k = static_cast<int64_t>(i);
    stamps[i] = -2'000'000'000'000'000'003 + k * 7'777'777'777'777 + (i % 3 == 0 ? 500 : 0);
    days[i] = static_cast<int32_t>(-400 + k);
    const uint64_t nanos_of_day = static_cast<uint64_t>(k) * 86'399'999'999 % 86'400'000'000'000;
    const auto julian_day = static_cast<uint32_t>(2'440'000 + k % 50);
    std::memcpy(stamps96[i].data(), &nanos_of_day, 8);
    std::memcpy(stamps96[i].data() + 8, &julian_day, 4);
    if (i % 7 == 3 || i == 0) gaps[i] = 0;
  }
  for (size_t i = 500; i < 600; ++i) stamps[i] = stamps[500];  // repeats for the dictionary
  const auto stamp_column = [&](const char* name, TimeUnit unit, std::vector<uint8_t> validity) {
    return Column{.name = name,
                  .logical_type = LogicalType::timestamp(unit, true),
                  .data = stamps,
                  .validity = std::move(validity)};
  };
  Table table;
  table.num_rows = rows;
  table.columns.push_back(stamp_column("ms", TimeUnit::Millis, gaps));
  table.columns.push_back(stamp_column("us", TimeUnit::Micros, {}));
  table.columns.push_back(stamp_column("ns", TimeUnit::Nanos, gaps));
  table.columns.push_back(
      {.name = "day", .logical_type = LogicalType::date(), .data = days, .validity = gaps});
  table.columns.push_back(
      {.name = "int96", .physical_type = PhysicalType::Int96, .data = stamps96});
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, case_options()));
  const data::Instant origin{-1'999'999'999'999'999, 123};

  struct Selection {
    std::optional<int64_t> limit;
    int64_t every_nth;
  };
  for (const Selection selection : {Selection{std::nullopt, 1}, Selection{700, 3}}) {
    SCOPED_TRACE(selection.every_nth);
    ReadOptions read;
    read.limit = selection.limit;
    read.every_nth = selection.every_nth;
    Table stored = file.read(read);
    read.instants_as_seconds.assign(table.columns.size(), origin);
    const Table seconds = file.read(read);
    ASSERT_EQ(seconds.num_rows, stored.num_rows);
    for (size_t c = 0; c < table.columns.size(); ++c) {
      const Column& got = seconds.columns[c];
      SCOPED_TRACE(got.name);
      EXPECT_EQ(got.physical_type, PhysicalType::Double);
      EXPECT_EQ(got.logical_type, LogicalType{});
      EXPECT_EQ(got.validity, stored.columns[c].validity);
      const std::vector<uint8_t> validity = stored.columns[c].validity;
      const Instants instants = take_instants(std::move(stored.columns[c]));
      const auto& values = std::get<std::vector<double>>(got.data);
      ASSERT_EQ(values.size(), instants.micros.size());
      for (size_t i = 0; i < values.size(); ++i) {
        const data::Instant instant{instants.micros[i],
                                    instants.nanos.empty() ? uint16_t{0} : instants.nanos[i]};
        const double expected =
            !validity.empty() && validity[i] == 0 ? 0.0 : data::seconds_between(origin, instant);
        ASSERT_EQ(std::memcmp(&values[i], &expected, sizeof(double)), 0) << "row " << i;
      }
    }
  }

  ReadOptions numbers;
  numbers.columns = {"us"};
  numbers.instants_as_seconds = {origin};
  EXPECT_NO_THROW(file.read(numbers));
  Table plain;
  plain.num_rows = 2;
  plain.columns.push_back({.name = "x", .data = std::vector<double>{1, 2}});
  plain.columns.push_back({.name = "n", .data = std::vector<int32_t>{1, 2}});
  const ParquetFile no_instants = ParquetFile::from_bytes(write_parquet(plain));
  for (const char* name : {"x", "n"}) {
    numbers.columns = {name};
    EXPECT_THROW(no_instants.read(numbers), ParquetError) << name;
  }
}

// A read fills the memory of columns gone (data/kept_values.hpp) as it is: every row it returns
// must be written, the null rows of a nullable column and the pages that hold none.
TEST_P(RoundTrip, ReadsIntoTheMemoryOfColumnsGoneWriteEveryRow) {
  constexpr size_t kRows = 140'000;  // above the least array kept
  Table table;
  table.num_rows = kRows;
  std::vector<double> values(kRows), gappy(kRows);
  std::vector<uint8_t> gaps(kRows, 1);
  for (size_t i = 0; i < kRows; ++i) {
    values[i] = 0.25 * static_cast<double>(i % 1000);
    gaps[i] = i % 5 == 2 || (i > 60'000 && i < 61'000) ? 0 : 1;
    gappy[i] = gaps[i] ? values[i] : 0.0;
  }
  table.columns.push_back({.name = "dense", .data = values, .validity = {}});
  table.columns.push_back(
      {.name = "present", .data = values, .validity = std::vector<uint8_t>(kRows, 1)});
  table.columns.push_back({.name = "gappy", .data = gappy, .validity = gaps});
  WriteOptions options = case_options();
  options.row_group_rows = 50'000;
  options.page_bytes = 8192;
  const std::vector<uint8_t> file = write_parquet(table, options);
  data::release_kept_values();
  for (size_t c = 0; c < table.columns.size(); ++c)
    data::make_column(std::vector<double>(kRows, -1e300));  // gone at once, kept
  ASSERT_GT(data::kept_values_bytes(), 0u);
  const Table back = ParquetFile::from_bytes(file).read();
  EXPECT_EQ(data::kept_values_bytes(), 0u);
  ASSERT_EQ(back.columns.size(), 3u);
  EXPECT_EQ(std::get<std::vector<double>>(back.columns[0].data), values);
  EXPECT_EQ(std::get<std::vector<double>>(back.columns[1].data), values);
  EXPECT_TRUE(back.columns[1].validity.empty());
  EXPECT_EQ(std::get<std::vector<double>>(back.columns[2].data), gappy);
  EXPECT_EQ(back.columns[2].validity, gaps);
}

// Texts read as codes are, row for row, the texts read as stored: whether their pages are
// dictionary-encoded or plain, across row groups, with their nulls and under a row selection.
TEST_P(RoundTrip, TextsReadAsCodesAreTheTextsReadAsStored) {
  const ParquetFile file =
      ParquetFile::from_bytes(write_parquet(test_tables::mixed(1000), case_options()));
  for (const std::optional<int64_t> limit :
       {std::optional<int64_t>(), std::optional<int64_t>(7), std::optional<int64_t>(650)}) {
    for (const int64_t every : {1, 3}) {
      SCOPED_TRACE(std::to_string(limit.value_or(-1)) + " rows, every " + std::to_string(every));
      ReadOptions read;
      read.columns = {"name"};
      read.limit = limit;
      read.every_nth = every;
      const Column stored = file.read(read).columns.at(0);
      read.texts_as_codes = {true};
      const Column coded = file.read(read).columns.at(0);
      const auto& texts = std::get<Strings>(coded.data);
      const auto& plain = std::get<Strings>(stored.data);
      ASSERT_EQ(coded.codes.size(), plain.size());
      EXPECT_EQ(coded.validity, stored.validity);
      for (size_t row = 0; row < plain.size(); ++row) {
        if (stored.is_null(row)) continue;
        ASSERT_LT(coded.codes[row], texts.size()) << row;
        EXPECT_EQ(texts[coded.codes[row]], plain[row]) << row;
      }
    }
  }
  ReadOptions numbers;
  numbers.columns = {"f64"};
  numbers.texts_as_codes = {true};
  EXPECT_THROW(file.read(numbers), ParquetError);
}

// A written dictionary codes every row of its chunk, as the chunk's page encoding statistics
// say: its texts are those the row group holds, each once, read without a data page.
TEST_P(RoundTrip, DictionariesHoldTheDistinctTextsOfEachRowGroup) {
  const ParquetFile file =
      ParquetFile::from_bytes(write_parquet(test_tables::mixed(1000), case_options()));
  std::vector<std::string> looked_at;
  std::vector<size_t> uncoded;
  EXPECT_FALSE(file.find_in_dictionaries(
      "name",
      [&](std::string_view text) {
        looked_at.emplace_back(text);
        return false;
      },
      uncoded));
  std::vector<size_t> every_group(file.num_row_groups());
  for (size_t group = 0; group < every_group.size(); ++group) every_group[group] = group;
  if (!GetParam().dictionary) {
    EXPECT_EQ(uncoded, every_group);
    EXPECT_TRUE(looked_at.empty());
    return;
  }
  EXPECT_TRUE(uncoded.empty());
  std::vector<std::string> distinct;
  for (size_t group = 0; group < every_group.size(); ++group) {
    ReadOptions read;
    read.columns = {"name"};
    read.row_groups = {group};
    const Column stored = file.read(read).columns.at(0);
    const auto& texts = std::get<Strings>(stored.data);
    std::vector<std::string> of_group;
    for (size_t row = 0; row < texts.size(); ++row)
      if (!stored.is_null(row) &&
          std::find(of_group.begin(), of_group.end(), texts[row]) == of_group.end())
        of_group.emplace_back(texts[row]);
    distinct.insert(distinct.end(), of_group.begin(), of_group.end());
  }
  EXPECT_EQ(looked_at, distinct);
}

// The row groups one of whose texts is wanted, each group's dictionary looked at where it codes
// the group, its texts read where not.
TEST_P(RoundTrip, RowGroupsHoldingATextAreThoseWhoseRowsHoldIt) {
  constexpr size_t rows = 1000;  // in row groups of 300
  Strings texts;
  for (size_t i = 0; i < rows; ++i) texts.push_back("g" + std::to_string(i / 250));
  Table table;
  table.num_rows = rows;
  table.columns.push_back({.name = "t",
                           .physical_type = PhysicalType::ByteArray,
                           .logical_type = LogicalType::string(),
                           .data = std::move(texts)});
  const ParquetFrame frame(ParquetFile::from_bytes(write_parquet(table, case_options())));
  const struct {
    const char* wanted;
    std::vector<size_t> groups;
  } cases[] = {{"g0", {0}}, {"g1", {0, 1}}, {"g3", {2, 3}}, {"x", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(
        frame.row_groups_holding_text("t", [&](std::string_view text) { return text == c.wanted; }),
        c.groups);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodecsAndEncodings, RoundTrip,
    ::testing::Values(CodecCase{Codec::Uncompressed, false, false},
                      CodecCase{Codec::Zstd, false, false}, CodecCase{Codec::Snappy, false, false},
                      CodecCase{Codec::Gzip, false, false}, CodecCase{Codec::Lz4Raw, false, false},
                      CodecCase{Codec::Zstd, true, false}, CodecCase{Codec::Zstd, false, true},
                      CodecCase{Codec::Uncompressed, true, true}));

// Fresh columns are made resident a stripe of a megabyte at a time, by any thread that needs
// them, and each read decodes in the page buffers of the read before: columns of many stripes,
// of each width, with nulls and narrowed, read the same on one thread as on many, read after read.
TEST(RoundTrip, ColumnsOfManyStripesReadTheSameOnAnyNumberOfThreads) {
  constexpr size_t kRows = 1'200'000;
  std::vector<double> doubles(kRows);
  std::vector<int64_t> counts(kRows);
  std::vector<int32_t> codes(kRows);
  std::vector<uint8_t> flags(kRows), present(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    doubles[i] = std::sin(0.001 * static_cast<double>(i)) * 1e4;
    present[i] = i % 7 != 3 && (i < 500'000 || i > 520'000);
    counts[i] = present[i] ? static_cast<int64_t>(i * 3) - 7 : 0;
    codes[i] = static_cast<int32_t>(i % 1013);
    flags[i] = i % 3 == 1;
  }
  Table table;
  table.num_rows = kRows;
  table.columns.push_back({.name = "doubles", .data = doubles});
  table.columns.push_back({.name = "counts",
                           .physical_type = PhysicalType::Int64,
                           .data = counts,
                           .validity = present});
  table.columns.push_back({.name = "codes", .physical_type = PhysicalType::Int32, .data = codes});
  table.columns.push_back({.name = "flags", .physical_type = PhysicalType::Boolean, .data = flags});
  table.columns.push_back({.name = "narrowed", .data = doubles, .validity = present});
  WriteOptions options;
  options.codec = Codec::Zstd;
  options.row_group_rows = 100'000;
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));
  Table expected = table;
  std::vector<float> floats(kRows);
  for (size_t i = 0; i < kRows; ++i) floats[i] = present[i] ? static_cast<float>(doubles[i]) : 0;
  expected.columns.back().physical_type = PhysicalType::Float;
  expected.columns.back().data = floats;
  for (const unsigned threads : {1u, 3u, 16u, 16u}) {
    SCOPED_TRACE(threads);
    ReadOptions read;
    read.threads = threads;
    read.doubles_as_floats = {false, false, false, false, true};
    test_tables::expect_equal(expected, file.read(read));
  }
}

TEST(RoundTrip, SchemaCarriesLogicalTypesAndNullability) {
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(test_tables::mixed(10)));
  ASSERT_EQ(file.columns().size(), 7u);
  const ColumnInfo& time = file.columns()[3];
  EXPECT_EQ(time.name, "stamp");
  EXPECT_EQ(time.physical_type, PhysicalType::Int64);
  EXPECT_EQ(time.logical_type, LogicalType::timestamp(TimeUnit::Micros, false));
  EXPECT_EQ(file.columns()[4].logical_type, LogicalType::string());
  EXPECT_FALSE(file.columns()[0].nullable);
  EXPECT_TRUE(file.columns()[2].nullable);
}

// Seconds marked in the file's metadata read as the kind and unit of their mark; a mark of
// another form, or on a column that holds no DOUBLE seconds, leaves the column as stored.
TEST(RoundTrip, MarkedSecondsReadAsTheirKind) {
  using Kind = LogicalType::Kind;
  const struct {
    const char* key;
    const char* value;
    bool seconds;  // a DOUBLE column, or an INT64 one
    LogicalType read;
  } cases[] = {
      {"trazzo.duration_seconds:", "3", true, {.kind = Kind::Duration, .scale = 3}},
      {"trazzo.duration_seconds:", "9", true, {.kind = Kind::Duration, .scale = 9}},
      {"trazzo.time_of_day_seconds:", "3", true, LogicalType::time(TimeUnit::Millis, false)},
      {"trazzo.time_of_day_seconds:", "6Z", true, LogicalType::time(TimeUnit::Micros, true)},
      {"trazzo.time_of_day_seconds:", "9", true, LogicalType::time(TimeUnit::Nanos, false)},
      {"trazzo.duration_seconds:", "6Z", true, {}},
      {"trazzo.time_of_day_seconds:", "6UTC", true, {}},
      {"trazzo.time_of_day_seconds:", "4", true, {}},
      {"trazzo.time_of_day_seconds:", "", true, {}},
      {"trazzo.time_of_day_seconds:", "6", false, {}},
  };
  Table table;
  table.num_rows = 1;
  WriteOptions options;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "c" + std::to_string(i);
    table.columns.push_back({.name = name,
                             .data = cases[i].seconds ? ColumnData(std::vector<double>{1.5})
                                                      : ColumnData(std::vector<int64_t>{1})});
    options.key_value_metadata.push_back({cases[i].key + name, std::string(cases[i].value)});
  }
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].key) + " = '" + cases[i].value + "'");
    EXPECT_EQ(file.columns()[i].logical_type, cases[i].read);
  }
}

TEST(RoundTrip, StatisticsGiveMinMaxAndNullCount) {
  Table table;
  table.num_rows = 4;
  table.columns.push_back({.name = "x", .data = std::vector<double>{3.0, -0.0, std::nan(""), 7.5}});
  table.columns.push_back({.name = "s", .data = Strings{}, .validity = {1, 0, 1, 1}});
  auto& s = std::get<Strings>(table.columns[1].data);
  for (const char* v : {"pear", "", "apple", "zoo"}) s.push_back(v);
  table.columns[1].logical_type = LogicalType::string();
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table));
  const ColumnStatistics x = file.statistics(0, 0);
  EXPECT_EQ(x.null_count, 0);
  EXPECT_EQ(x.min_as_double(PhysicalType::Double), 0.0);
  EXPECT_TRUE(std::signbit(*x.min_as_double(PhysicalType::Double)));
  EXPECT_EQ(x.max_as_double(PhysicalType::Double), 7.5);
  const ColumnStatistics strings = file.statistics(0, 1);
  EXPECT_EQ(strings.null_count, 1);
  EXPECT_EQ(strings.min, "apple");
  EXPECT_EQ(strings.max, "zoo");
}

TEST(RoundTrip, ProjectionHeadAndEveryNthRow) {
  const Table table = test_tables::mixed(1000);
  WriteOptions options;
  options.row_group_rows = 128;
  options.page_bytes = 256;
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));

  ReadOptions read;
  read.columns = {"name", "f64"};
  read.limit = 300;
  read.every_nth = 7;
  const Table back = file.read(read);
  ASSERT_EQ(back.columns.size(), 2u);
  EXPECT_EQ(back.columns[0].name, "name");
  const auto& names = std::get<Strings>(back.columns[0].data);
  const auto& values = std::get<std::vector<double>>(back.columns[1].data);
  const auto& source_names = std::get<Strings>(table.find("name")->data);
  const auto& source_values = std::get<std::vector<double>>(table.find("f64")->data);
  ASSERT_EQ(back.num_rows, 43);  // rows 0, 7, ..., 294
  ASSERT_EQ(values.size(), 43u);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], source_values[i * 7]);
    EXPECT_EQ(names[i], source_names[i * 7]);
    EXPECT_EQ(back.columns[0].is_null(i), table.find("name")->is_null(i * 7));
  }

  read = {};
  read.limit = 0;
  EXPECT_EQ(file.read(read).num_rows, 0);
  read.limit = 5000;
  EXPECT_EQ(file.read(read).num_rows, 1000);
  read.every_nth = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(file.read(read).num_rows, 1);
}

// A nullable column gets a validity mask only where a row read is null.
TEST(RoundTrip, MaskOnlyWhereARowReadIsNull) {
  struct Case {
    const char* what;
    std::vector<uint8_t> validity;
    int64_t every_nth;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases{
      {"no nulls", {1, 1, 1, 1, 1, 1}, 1, {}},
      {"nulls on skipped rows", {1, 0, 1, 0, 1, 0}, 2, {}},
      {"a null read", {1, 1, 1, 1, 0, 1}, 2, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table table;
    table.num_rows = 6;
    table.columns.push_back(
        {.name = "x", .data = std::vector<double>{1, 2, 3, 4, 5, 6}, .validity = c.validity});
    WriteOptions options;
    options.row_group_rows = 2;
    const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));
    ASSERT_TRUE(file.columns()[0].nullable);
    ReadOptions read;
    read.every_nth = c.every_nth;
    EXPECT_EQ(file.read(read).columns[0].validity, c.expected);
  }
}

TEST(RoundTrip, ChosenRowGroupsOnly) {
  const Table table = test_tables::mixed(1000);
  WriteOptions options;
  options.row_group_rows = 300;  // groups of 300, 300, 300 and 100 rows
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));
  ASSERT_EQ(file.num_row_groups(), 4u);
  EXPECT_EQ(file.statistics(2, 1).min_as_double(PhysicalType::Double).has_value(), true);

  ReadOptions read;
  read.columns = {"i64"};
  read.row_groups = {3, 1};
  read.every_nth = 2;
  const Table back = file.read(read);
  const auto& values = std::get<std::vector<int64_t>>(back.columns[0].data);
  const auto& source = std::get<std::vector<int64_t>>(table.find("i64")->data);
  ASSERT_EQ(back.num_rows, 200);  // every other row of 100 + 300
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(values[i], source[900 + 2 * i]);
  for (size_t i = 0; i < 150; ++i) EXPECT_EQ(values[50 + i], source[300 + 2 * i]);
  EXPECT_EQ(back.columns[0].is_null(50), table.find("i64")->is_null(300));

  read.row_groups = {4};
  EXPECT_THROW(file.read(read), ParquetError);
}

TEST(RoundTrip, UnknownColumnIsAnError) {
  const ParquetFile file = ParquetFile::from_bytes(write_parquet(test_tables::mixed(3)));
  ReadOptions read;
  read.columns = {"missing"};
  EXPECT_THROW(file.read(read), ParquetError);
}

TEST(RoundTrip, WritingToAFileReplacesIt) {
  const auto path = std::filesystem::temp_directory_path() / "trazzo_parquet_round_trip.parquet";
  write_parquet_file(path, test_tables::mixed(10));
  write_parquet_file(path, test_tables::mixed(20));
  EXPECT_EQ(ParquetFile::open(path).num_rows(), 20);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  std::filesystem::remove(path);
}

TEST(RoundTrip, EmptyTable) {
  Table table;
  table.columns.push_back({.name = "x", .data = std::vector<float>{}});
  const Table back = read_back(table, {});
  ASSERT_EQ(back.columns.size(), 1u);
  EXPECT_EQ(back.num_rows, 0);
}

// INT96 stamps (written for tests of their readers) come back byte for byte, plain or through a
// dictionary, with their nulls, and as nanosecond time stamps without bounds.
TEST(RoundTrip, Int96StampsComeBackAsWritten) {
  std::vector<Int96> stamps(50);
  std::vector<uint8_t> valid(stamps.size());
  for (size_t i = 0; i < stamps.size(); ++i) {
    valid[i] = i % 7 != 3;
    if (!valid[i]) continue;
    for (size_t b = 0; b < 12; ++b) stamps[i][b] = static_cast<uint8_t>((i % 5) * 31 + b);
  }
  for (bool dictionary : {false, true}) {
    SCOPED_TRACE(dictionary ? "dictionary" : "plain");
    Table table;
    table.num_rows = static_cast<int64_t>(stamps.size());
    table.columns.push_back(
        {.name = "t", .physical_type = PhysicalType::Int96, .data = stamps, .validity = valid});
    WriteOptions options;
    options.dictionary = dictionary;
    const ParquetFile file = ParquetFile::from_bytes(write_parquet(table, options));
    EXPECT_EQ(file.columns()[0].logical_type, LogicalType::timestamp(TimeUnit::Nanos, false));
    EXPECT_FALSE(file.statistics(0, 0).min);
    const Table back = file.read({});
    EXPECT_EQ(std::get<std::vector<Int96>>(back.columns[0].data), stamps);
    EXPECT_EQ(back.columns[0].validity, valid);
  }
}

TEST(RoundTrip, ColumnsOfDifferentLengthsAreRefused) {
  Table table;
  table.columns.push_back({.name = "a", .data = std::vector<float>{1}});
  table.columns.push_back({.name = "b", .data = std::vector<float>{1, 2}});
  EXPECT_THROW(write_parquet(table), ParquetError);
}

}  // namespace
}  // namespace trazzo::formats::parquet
