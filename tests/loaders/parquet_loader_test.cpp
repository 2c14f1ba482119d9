#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "formats/parquet/arrow_schema.hpp"
#include "formats/parquet/arrow_schema_builder.hpp"
#include "formats/parquet/fixture_builder.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/parquet_loader.hpp"
#include "platform/mapped_file.hpp"
#include "support/file_changes.hpp"
#include "support/load_outcome.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using trazzo::test::datasets;

namespace pq = formats::parquet;

pq::Column doubles(std::string name, std::vector<double> values) {
  return {std::move(name), pq::PhysicalType::Double, {}, 0, std::move(values), {}};
}

pq::Column strings(std::string name, const std::vector<std::string>& values) {
  pq::Strings s;
  for (const auto& v : values) s.push_back(v);
  return {
      std::move(name), pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(s), {}};
}

pq::Column timestamps(std::string name, std::vector<std::int64_t> micros) {
  return {std::move(name),
          pq::PhysicalType::Int64,
          pq::LogicalType::timestamp(pq::TimeUnit::Micros, true),
          0,
          std::move(micros),
          {}};
}

class ParquetLoading : public test::LoaderTest {
 protected:
  std::filesystem::path write(const std::string& name, std::vector<pq::Column> columns,
                              const pq::WriteOptions& options = {}) {
    pq::Table table;
    table.num_rows = static_cast<std::int64_t>(columns.front().size());
    table.columns = std::move(columns);
    const auto path = folder.path() / name;
    pq::write_parquet_file(path, table, options);
    test::keep_fixture_copy(path);
    return path;
  }
  trazzo::test::TempFolder folder;
};

TEST_F(ParquetLoading, EagerLoadMovesTheTimeColumnFirstAndConvertsChannels) {
  const auto path =
      write("plant.parquet", {doubles("v", {1, 2, 3}),
                              timestamps("Timestamp", {1'704'067'200'000'000, 1'704'067'201'000'000,
                                                       1'704'067'201'000'000}),
                              strings("n", {"1.5", "x", "3"})});
  ParquetLoader loader(path);
  EXPECT_TRUE(trazzo::test::asks(loader.load()))
      << "a plain first column with a datetime rival asks";
  loader.time.choices[std::nullopt] = TimeChoice("Timestamp");
  const data::LoadResult result = datasets(loader.load());
  ASSERT_EQ(result.df_list.size(), 1u);
  const data::Dataset& t = *std::get<data::EagerDataset>(result.df_list[0]).table;
  EXPECT_EQ(t.names(), (std::vector<std::string>{"__index__", "v", "n"}));
  EXPECT_EQ(t.column("__index__").float64()[2], 1.0 + 1e-11);
  EXPECT_FALSE(t.column("n").is_valid(1));
  EXPECT_EQ(t.column("n").type(), data::DataType::Float32);
  EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1704067200.0);
  EXPECT_THAT(result.filename_list, ::testing::ElementsAre("plant"));
}

TEST_F(ParquetLoading, FailuresBecomeErrorToasts) {
  const auto words = write("words.parquet", {doubles("t", {0, 1}), strings("w", {"a", "b"})});
  EXPECT_TRUE(datasets(ParquetLoader(words).load()).df_list.empty());
  const auto bogus = folder.path() / "bogus.parquet";
  std::ofstream(bogus) << "not parquet";
  EXPECT_TRUE(datasets(ParquetLoader(bogus).load()).df_list.empty());
  // The reader's failures name the file and say why, once prefixed.
  const auto missing = folder.path() / "gone.parquet";
  EXPECT_TRUE(datasets(ParquetLoader(missing).load()).df_list.empty());
  ParquetLoader lazily(missing);
  EXPECT_TRUE(datasets(lazily.load_lazy()).df_list.empty());
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0],
            "Failed to load Parquet file: No columns could be processed successfully; the only "
            "other column, 't', is the time");
  EXPECT_THAT(warnings, ::testing::ElementsAre("Could not convert 1 column(s) to numeric: w"));
  EXPECT_EQ(errors[1], "Failed to load Parquet file: bogus.parquet: not a Parquet file");
  const std::string refused = platform::why_unopenable(missing);  // the system's own words
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(errors[2], "Failed to load Parquet file: gone.parquet cannot be opened: " + refused);
  EXPECT_EQ(errors[3],
            "Failed to load Parquet with lazy loading: gone.parquet cannot be opened: " + refused);
}

// Text columns in which no value reads as a number are left out with one warning, on both
// paths; a file left with no data column fails as a whole, saying its other column is the time:
// numbers beside words, or counts (INT64) beside bytes.
TEST_F(ParquetLoading, TextColumnsWithoutNumbersAreNamedAndLeftOutOnBothPaths) {
  const auto mixed =
      write("mixed.parquet", {doubles("t", {0, 1, 2}), doubles("v", {1, 2, 3}),
                              strings("w", {"a", "b", "c"}), strings("n", {"x", "2", "y"})});
  const auto words = write("words.parquet", {doubles("t", {0, 1}), strings("w", {"a", "b"})});
  pq::Strings bytes;
  for (const char* b : {"\x01\x02", "\x03"}) bytes.push_back(b);
  const auto counts = write(
      "counts.parquet", {{"n", pq::PhysicalType::Int64, {}, 0, std::vector<std::int64_t>{0, 1}, {}},
                         {"blob", pq::PhysicalType::ByteArray, {}, 0, std::move(bytes), {}}});
  const struct {
    const char* path_name;
    double threshold_mb;
    const char* failure;
  } paths[] = {
      {"eager", 1e9, "Failed to load Parquet file: No columns could be processed successfully"},
      {"lazy", 0,
       "Failed to load Parquet with lazy loading: No columns could be processed successfully"}};
  for (const auto& p : paths) {
    warnings.clear();
    errors.clear();
    preferences.set("lazy_load_threshold_mb", p.threshold_mb);
    const data::LoadResult result = datasets(ParquetLoader(mixed).load());
    ASSERT_EQ(result.df_list.size(), 1u) << p.path_name;
    EXPECT_EQ(result.is_lazy, p.threshold_mb == 0) << p.path_name;
    const data::Dataset& table =
        result.is_lazy ? *std::get<data::LazyDatasetItem>(result.df_list[0]).preview_df
                       : *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "v", "n"})) << p.path_name;
    EXPECT_EQ(table.column("n").float32()[1], 2.0f) << p.path_name;
    EXPECT_THAT(warnings, ::testing::ElementsAre("Could not convert 1 column(s) to numeric: w"))
        << p.path_name;

    EXPECT_TRUE(datasets(ParquetLoader(words).load()).df_list.empty()) << p.path_name;
    EXPECT_TRUE(datasets(ParquetLoader(counts).load()).df_list.empty()) << p.path_name;
    EXPECT_THAT(errors, ::testing::ElementsAre(
                            std::string(p.failure) + "; the only other column, 't', is the time",
                            std::string(p.failure) + "; the only other column, 'n', is the time"))
        << p.path_name;
  }
}

// A typed duration beside dates is a channel of durations, never the dates' time of day,
// whatever its values: the stamps are the dates', on both paths.
TEST_F(ParquetLoading, AnIntervalBesideDatesIsNoTimeOfDay) {
  std::vector<pq::Int96> intervals(3);
  const std::vector<std::array<std::uint32_t, 3>> months_days_millis{
      {0, 0, 900'000}, {0, 0, 1'800'000}, {0, 0, 2'700'000}};
  for (std::size_t row = 0; row < intervals.size(); ++row)
    std::memcpy(intervals[row].data(), months_days_millis[row].data(), 12);
  const auto path = write("held.parquet", {{"Date",
                                            pq::PhysicalType::Int32,
                                            pq::LogicalType::date(),
                                            0,
                                            std::vector<std::int32_t>{19'724, 19'725, 19'726},
                                            {}},
                                           {"Held",
                                            pq::PhysicalType::FixedLenByteArray,
                                            {.kind = pq::LogicalType::Kind::Interval},
                                            12,
                                            std::move(intervals),
                                            {}},
                                           doubles("V", {1, 2, 3})});
  expect_on_both_paths(path,
                       "dataset\theld\teager\tstart_time=1704153600\tis_datetime=true\n"
                       "column\t__index__\tFloat64\t3\n"
                       "column\tHeld\tFloat64\t3\n"
                       "column\tV\tFloat32\t3\n"
                       "__index__,Held,V\n"
                       "0,900,1\n"
                       "86400,1800,2\n"
                       "172800,2700,3\n",
                       "");
}

// DuckDB writes its BIT type to Parquet as text of 0 and 1 digits: "0101" is no number 101.
// Text of numbers, even of 0s and 1s alone, still converts.
TEST_F(ParquetLoading, BitStringColumnsAreLeftOutOnBothPaths) {
  const auto path =
      write("bits.parquet",
            {doubles("t", {0, 1, 2}), doubles("v", {1, 2, 3}),
             strings("flags", {"0101", "1100", "0011"}), strings("ones", {"10", "11", "10"}),
             strings("codes", {"01", "1", "10"}), strings("bit", {"0", "1", "1"})});
  for (const double threshold_mb : {1e9, 0.0}) {
    SCOPED_TRACE(threshold_mb == 0 ? "lazy" : "eager");
    warnings.clear();
    preferences.set("lazy_load_threshold_mb", threshold_mb);
    const data::LoadResult result = datasets(ParquetLoader(path).load());
    ASSERT_EQ(result.df_list.size(), 1u);
    const data::Dataset& table =
        result.is_lazy ? *std::get<data::LazyDatasetItem>(result.df_list[0]).preview_df
                       : *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "v", "ones", "codes", "bit"}));
    EXPECT_EQ(table.column("ones").float32()[1], 11.0f);
    EXPECT_EQ(table.column("codes").float32()[1], 1.0f);
    EXPECT_EQ(table.column("bit").float32()[2], 1.0f);
    EXPECT_THAT(warnings,
                ::testing::ElementsAre("Could not convert 1 column(s) to numeric: flags"));
  }
}

TEST_F(ParquetLoading, LazyLoadKeepsTheWholeFileBehindAPreview) {
  preferences.set("lazy_load_threshold_mb", 0);
  std::vector<double> t(10000), v(10000);
  for (int i = 0; i < 10000; ++i) {
    t[i] = 5.0 + i;
    v[i] = i % 7;
  }
  const auto path = write("big.parquet", {doubles("Time", t), doubles(" \"Voltage\" ", v)});
  ParquetLoader loader(path);
  const data::LoadResult result = datasets(loader.load());
  ASSERT_EQ(result.df_list.size(), 1u);
  EXPECT_TRUE(result.is_lazy);
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list[0]);
  EXPECT_EQ(item.preview_df->names(), (std::vector<std::string>{"__index__", "Voltage"}));
  EXPECT_EQ(item.preview_df->row_count(), 200u);
  EXPECT_EQ(item.total_rows, 1000);
  const data::DatasetMetadata& metadata = *result.metadata_list->at(0);
  EXPECT_EQ(metadata.start_time(), 5.0);
  EXPECT_FALSE(metadata.is_datetime());
  const data::PreviewSample sample = metadata.preview_builder()(2000);
  EXPECT_EQ(sample.table->row_count(), 2000u);
  EXPECT_EQ(sample.table->column("__index__").float64()[1], 10.0) << "stride 5";
  EXPECT_EQ(sample.metadata.get("column_stats")["Voltage"]["max"], 6.0);
  EXPECT_EQ(item.lazy_df->select(data::col("Voltage")).collect().row_count(), 10000u);
}

TEST_F(ParquetLoading, LazyDateTimeColumnsStartAtZero) {
  preferences.set("lazy_load_threshold_mb", 0);
  const auto path = write(
      "dt.parquet",
      {timestamps("t", {1'704'067'200'000'000, 1'704'067'200'500'000}), doubles("v", {1, 2})});
  const data::LoadResult result = datasets(ParquetLoader(path).load());
  ASSERT_EQ(result.df_list.size(), 1u);
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list[0]);
  EXPECT_EQ(item.preview_df->column("__index__").float64()[1], 0.5);
  EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1704067200.0);
  EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
}

pq::Column with_type(std::string name, pq::LogicalType type, pq::ColumnData data) {
  return {std::move(name), pq::PhysicalType::Int64, type, 0, std::move(data), {}};
}

// Both load paths: the eager one, and the lazy one read back whole; the start of its time axis
// in `start`, where given.
data::Dataset load_both_ways(const std::filesystem::path& path, bool lazy,
                             std::optional<std::string> time_column = {},
                             std::optional<double>* start = nullptr) {
  // The test fixture puts the threshold back.
  core::preferences().set("lazy_load_threshold_mb", lazy ? 0 : 100000);
  ParquetLoader loader(path);
  if (time_column) loader.time.choices[std::nullopt] = TimeChoice(*time_column);
  const data::LoadResult result = datasets(loader.load());
  EXPECT_EQ(result.df_list.size(), 1u);
  if (result.df_list.empty()) return data::Dataset();
  if (start) *start = result.metadata_list->at(0)->start_time();
  if (!lazy) return *std::get<data::EagerDataset>(result.df_list[0]).table;
  // The lazy table keeps the time column's own name.
  std::vector<data::Field> fields =
      std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect().fields();
  fields.at(0).name = data::index_column_name;
  return data::Dataset(std::move(fields));
}

// Dates with the time of day in the next column, as text (24:00:00 ending the day) or typed
// (DATE, TIME), or calendar columns, give each row one stamp on both paths, told; a time that
// does not read costs its row's stamp only, told with the row.
TEST_F(ParquetLoading, DatesWithTimesOfDayBesideThemGiveOneStampPerRow) {
  constexpr std::int32_t mar_4 = 19'786;  // 2024-03-04
  constexpr double mar_4_unix = mar_4 * 86'400.0;
  const std::string joined =
      "joined.parquet: the dates of 'Date' and the times of day of 'Time' beside them were read "
      "together as the time";
  const std::string end_of_day =
      "joined.parquet: 1 row(s) whose time of day in 'Time' is from 24:00:00 to 24:59:59, a clock "
      "that ends its days at 24:00, read as the first hour of the next day, the first at row 48: "
      "'2024-03-04 24:00:00'";
  std::vector<std::string> dates, times;
  std::vector<std::int32_t> days;
  std::vector<std::int64_t> clock;
  std::vector<double> values, seconds;
  for (int i = 1; i <= 48; ++i) {
    dates.push_back("2024-03-04");
    times.push_back(fmt::format("{:02}:{:02}:00", i / 2, i % 2 * 30));
    days.push_back(mar_4);
    clock.push_back(std::int64_t{i - 1} * 1'800'000'000);
    values.push_back(i);
    seconds.push_back(1800.0 * (i - 1));
  }
  std::vector<double> years, months, days_of_month, hours, hourly;
  for (int h = 0; h < 48; ++h) {
    years.push_back(2024);
    months.push_back(3);
    days_of_month.push_back(4 + h / 24);
    hours.push_back(h % 24);
    hourly.push_back(3600.0 * h);
  }
  // A TIMESTAMPTZ of dates as written in a zone an hour east of UTC, and five hours west: the
  // times of day beside them count from those instants, the zone's midnights.
  std::vector<std::int64_t> east, west;
  for (const std::int32_t day : days) {
    east.push_back((day * std::int64_t{86'400} - 3'600) * 1'000'000);
    west.push_back((day * std::int64_t{86'400} + 5 * 3'600) * 1'000'000);
  }
  const auto zoned = [](std::vector<std::int64_t> stamps) {
    return with_type("Date", pq::LogicalType::timestamp(pq::TimeUnit::Micros, true),
                     std::move(stamps));
  };
  std::vector<std::string> odd = times;
  odd[2] = "25:61:00";
  std::vector<double> odd_seconds = seconds;
  odd_seconds[2] = NAN;
  // A row group long enough to be joined in several pieces at once, with a time that does not
  // read in two of them: the first is told, both counted.
  std::vector<std::string> long_dates, long_times;
  std::vector<double> long_values, long_seconds;
  for (int i = 0; i < 100'000; ++i) {
    long_dates.push_back(i < 86'400 ? "2024-03-04" : "2024-03-05");
    long_times.push_back(fmt::format("{:02}:{:02}:{:02}", i / 3600 % 24, i / 60 % 60, i % 60));
    long_values.push_back(i);
    long_seconds.push_back(i);
  }
  for (const int row : {90'000, 40'000}) {
    long_times[row] = "25:61:00";
    long_seconds[row] = NAN;
  }
  const struct {
    const char* what;
    std::vector<pq::Column> columns;
    double start;
    std::vector<double> time;
    std::vector<std::string> told;
  } files[] = {
      {"text dates and times",
       {strings("Date", dates), strings("Time", times), doubles("v", values)},
       mar_4_unix + 1800,
       seconds,
       {joined, end_of_day}},
      {"a DATE and a TIME",
       {{"Date", pq::PhysicalType::Int32, pq::LogicalType::date(), 0, days, {}},
        with_type("Time", pq::LogicalType::time(pq::TimeUnit::Micros, false), clock),
        doubles("v", values)},
       mar_4_unix,
       seconds,
       {joined}},
      {"a TIMESTAMPTZ at local midnight east of UTC and a TIME",
       {zoned(east), with_type("Time", pq::LogicalType::time(pq::TimeUnit::Micros, false), clock),
        doubles("v", values)},
       mar_4_unix - 3600,
       seconds,
       {joined}},
      {"a TIMESTAMPTZ at local midnight west of UTC and a TIME",
       {zoned(west), with_type("Time", pq::LogicalType::time(pq::TimeUnit::Micros, false), clock),
        doubles("v", values)},
       mar_4_unix + 5 * 3600,
       seconds,
       {joined}},
      {"calendar columns",
       {doubles("Year", years), doubles("Month", months), doubles("Day", days_of_month),
        doubles("Hour", hours), doubles("v", values)},
       mar_4_unix,
       hourly,
       {"joined.parquet: the time is spread over the columns 'Year', 'Month', 'Day', 'Hour', "
        "which were read together as the time"}},
      {"a time that does not read",
       {strings("Date", dates), strings("Time", odd), doubles("v", values)},
       mar_4_unix + 1800,
       odd_seconds,
       {joined,
        "joined.parquet: 1 row(s) whose date or time of day does not read have no time stamp, "
        "the first at row 3: '2024-03-04 25:61:00'",
        end_of_day}},
      {"times that do not read in a long row group",
       {strings("Date", long_dates), strings("Time", long_times), doubles("v", long_values)},
       mar_4_unix,
       long_seconds,
       {joined,
        "joined.parquet: 2 row(s) whose date or time of day does not read have no time stamp, "
        "the first at row 40001: '2024-03-04 25:61:00'"}},
  };
  for (const auto& file : files) {
    const auto path = write("joined.parquet", file.columns);
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(file.what) + (lazy ? ", lazy" : ", eager"));
      warnings.clear();
      std::optional<double> start;
      const data::Dataset t = load_both_ways(path, lazy, {}, &start);
      EXPECT_EQ(start, file.start);
      EXPECT_EQ(t.names(), (std::vector<std::string>{"__index__", "v"}));
      std::vector<::testing::Matcher<double>> time;
      for (const double s : file.time) time.push_back(::testing::NanSensitiveDoubleEq(s));
      EXPECT_THAT(t.column("__index__").float64(), ::testing::ElementsAreArray(time));
      EXPECT_EQ(warnings, file.told);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A data column without any value is left out on both paths, whatever its type; so is one
// without a name. The paths keep the same columns and tell the same.
TEST_F(ParquetLoading, ColumnsWithoutValuesOrNamesAreLeftOutAlikeOnBothPaths) {
  const std::vector<std::uint8_t> none{0, 0, 0};
  pq::Column empty_doubles = doubles("no_doubles", {0, 0, 0});
  empty_doubles.validity = none;
  pq::Column empty_text = strings("no_text", {"", "", ""});
  empty_text.validity = none;
  pq::Column empty_integers{
      "no_integers", pq::PhysicalType::Int64, {}, 0, std::vector<std::int64_t>{0, 0, 0}, none};
  pq::Column some_doubles = doubles("some", {0, 4, 0});
  some_doubles.validity = {0, 1, 0};
  const struct {
    const char* name;
    pq::Column column;
  } cases[] = {
      {"doubles", empty_doubles},           {"text", empty_text},
      {"integers", empty_integers},         {"no name", doubles("", {7, 8, 9})},
      {"a value in one row", some_doubles},
  };
  // Row groups of one row, with the nulls counted in the file and without.
  pq::WriteOptions counted, uncounted;
  counted.row_group_rows = uncounted.row_group_rows = 1;
  uncounted.statistics = false;
  for (const auto& options : {counted, uncounted})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (options.statistics ? "" : ", no statistics"));
      const auto path =
          write(std::string(c.name) + ".parquet",
                {doubles("t", {0, 1, 2}), doubles("v", {1, 2, 3}), c.column}, options);
      std::vector<std::string> names[2], told[2];
      for (const bool lazy : {false, true}) {
        warnings.clear();
        const data::Dataset t = load_both_ways(path, lazy);
        names[lazy] = t.names();
        told[lazy] = warnings;
      }
      const bool kept = c.column.name == "some";
      EXPECT_EQ(names[0], kept ? (std::vector<std::string>{"__index__", "v", "some"})
                               : (std::vector<std::string>{"__index__", "v"}));
      EXPECT_EQ(names[1], names[0]) << "the lazy path keeps the eager one's columns";
      EXPECT_EQ(told[1], told[0]);
    }
}

// Date-time, date and time-of-day data columns keep every second: 64-bit seconds, Unix seconds
// beside a numeric time axis, seconds since midnight for times of day (not beside the dates,
// which they would be joined to).
// A start and an end, each a DATE beside a TIME: the start is the time, the end one channel of
// date-times, named after both and told, on both paths, as their text twins are.
TEST_F(ParquetLoading, AnEndsDateBesideItsTimeIsOneDateTimeChannel) {
  const auto dates = [](std::string name) -> pq::Column {
    return {std::move(name),
            pq::PhysicalType::Int32,
            pq::LogicalType::date(),
            0,
            std::vector<std::int32_t>{19000, 19001, 19002},
            {}};
  };
  const auto times = [](std::string name, std::vector<std::int64_t> micros) {
    return with_type(std::move(name), pq::LogicalType::time(pq::TimeUnit::Micros, false),
                     std::move(micros));
  };
  const auto path =
      write("end.parquet", {dates("Start Date"), times("Start Time", {0, 0, 0}), dates("End Date"),
                            times("End Time", {28'800'000'000, 100'000, 28'860'000'000}),
                            doubles("v", {1, 2, 3})});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    warnings.clear();
    const data::Dataset t = load_both_ways(path, lazy);
    ASSERT_EQ(t.names(), (std::vector<std::string>{"__index__", "End Date End Time", "v"}));
    EXPECT_THAT(t.column("End Date End Time").float64(),
                ::testing::ElementsAre(28'800, 86'400.1, 172'800 + 28'860));
    EXPECT_THAT(warnings, ::testing::Contains(
                              "end.parquet: the dates of 'End Date' and the times of day of 'End "
                              "Time' beside them were read together as the date-times of 'End "
                              "Date End Time'"));
  }
}

// A typed time of day that does not follow its dates stays a channel of seconds of the day,
// told, whatever stands between them or comes first, on both paths.
TEST_F(ParquetLoading, ATimeOfDayApartFromItsDatesIsAToldChannel) {
  const pq::Column date{"Date",
                        pq::PhysicalType::Int32,
                        pq::LogicalType::date(),
                        0,
                        std::vector<std::int32_t>{19'000, 19'000, 19'001},
                        {}};
  const pq::Column clock{"Time",
                         pq::PhysicalType::Int32,
                         pq::LogicalType::time(pq::TimeUnit::Millis, false),
                         0,
                         std::vector<std::int32_t>{900'000, 4'500'000, 900'000},
                         {}};
  const struct {
    const char* what;
    std::vector<pq::Column> columns;
  } files[] = {
      {"the time before the date", {clock, date, doubles("V", {1, 2, 3})}},
      {"a text between them",
       {date, strings("Site", {"a", "b", "c"}), clock, doubles("V", {1, 2, 3})}},
      {"a channel between them", {date, doubles("W", {1, 2, 3}), clock, doubles("V", {1, 2, 3})}},
  };
  for (const auto& file : files) {
    const auto path = write("apart.parquet", file.columns);
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(file.what) + (lazy ? ", lazy" : ", eager"));
      const Dump dumped = dump(path, lazy);
      EXPECT_THAT(dumped.text, ::testing::HasSubstr("start_time=1641600000\tis_datetime=true"));
      EXPECT_THAT(dumped.text, ::testing::HasSubstr("column\tTime\tFloat64\t3"));
      EXPECT_THAT(dumped.messages,
                  ::testing::HasSubstr("column(s) 'Time' of times of day kept as seconds of the "
                                       "day, not joined to the dates"));
    }
  }
}

// Date-time, date and time-of-day data columns keep every second: 64-bit seconds, Unix seconds
// beside a numeric time axis, seconds since midnight for times of day (not beside the dates,
// which they would be joined to).
// A DATE data column with a TIME right after it is one channel of date-times, named after both,
// on both paths, as its text twin is.
TEST_F(ParquetLoading, ADateBesideATimeIsOneDateTimeChannel) {
  const auto path = write(
      "end.parquet", {doubles("t", {0, 1, 2}),
                      {"End Date",
                       pq::PhysicalType::Int32,
                       pq::LogicalType::date(),
                       0,
                       std::vector<std::int32_t>{19000, 19001, 19002},
                       {}},
                      with_type("End Time", pq::LogicalType::time(pq::TimeUnit::Micros, false),
                                std::vector<std::int64_t>{28'800'000'000, 100'000, 28'860'000'000}),
                      doubles("v", {1, 2, 3})});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    const data::Dataset t = load_both_ways(path, lazy);
    ASSERT_EQ(t.names(), (std::vector<std::string>{"__index__", "End Date End Time", "v"}));
    EXPECT_THAT(t.column("End Date End Time").float64(),
                ::testing::ElementsAre(19000 * 86400.0 + 28800, 19001 * 86400.0 + 0.1,
                                       19002 * 86400.0 + 28860));
  }
}

TEST_F(ParquetLoading, DateAndTimeDataColumnsKeepTheirSecondsOnBothPaths) {
  const std::int64_t second = 1'700'000'000;
  const auto path = write(
      "kinds.parquet",
      {doubles("t", {0, 1, 2}),
       {"day",
        pq::PhysicalType::Int32,
        pq::LogicalType::date(),
        0,
        std::vector<std::int32_t>{19000, -1, 19001},
        {}},
       with_type(
           "stamp_ms", pq::LogicalType::timestamp(pq::TimeUnit::Millis, true),
           std::vector<std::int64_t>{second * 1000, second * 1000 + 500, second * 1000 + 1001}),
       with_type("stamp_ns", pq::LogicalType::timestamp(pq::TimeUnit::Nanos, false),
                 std::vector<std::int64_t>{-1, second * 1'000'000'000,
                                           second * 1'000'000'000 + 1'000'000}),
       with_type("clock", pq::LogicalType::time(pq::TimeUnit::Micros, false),
                 std::vector<std::int64_t>{28'800'000'000, 100'000, 28'860'000'000})});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    const data::Dataset t = load_both_ways(path, lazy);
    ASSERT_EQ(t.names(),
              (std::vector<std::string>{"__index__", "day", "stamp_ms", "stamp_ns", "clock"}));
    const std::vector<std::pair<std::string, std::vector<double>>> expected{
        {"stamp_ms", {1'700'000'000.0, 1'700'000'000.5, 1'700'000'001.001}},
        {"stamp_ns", {-1e-9, 1'700'000'000.0, 1'700'000'000.001}},
        {"day", {19000 * 86400.0, -86400.0, 19001 * 86400.0}},
        {"clock", {28800.0, 0.1, 28860.0}},
    };
    for (const auto& [name, values] : expected) {
      SCOPED_TRACE(name);
      const auto got = t.column(name).float64();
      ASSERT_EQ(got.size(), values.size());
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(got[i], values[i]);
    }
  }
  EXPECT_TRUE(errors.empty());
}

// Beside a date-time time axis, date-time data columns count seconds from the axis' first
// instant, as the axis does: samples a second (or a millisecond) apart stay apart.
TEST_F(ParquetLoading, DateTimeDataColumnsCountFromTheFilesFirstTimeStamp) {
  const std::int64_t start = 1'766'131'200'000;  // 2025-12-19 08:00:00 UTC, in ms
  const auto path =
      write("events.parquet",
            {with_type("Timestamp", pq::LogicalType::timestamp(pq::TimeUnit::Millis, true),
                       std::vector<std::int64_t>{start, start + 1000, start + 2000}),
             with_type("switched", pq::LogicalType::timestamp(pq::TimeUnit::Millis, true),
                       std::vector<std::int64_t>{start + 1, start + 1002, start + 86'400'000}),
             doubles("v", {1, 2, 3})});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    const data::Dataset t = load_both_ways(path, lazy, "Timestamp");
    const auto got = t.column("switched").float64();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_DOUBLE_EQ(got[0], 0.001);
    EXPECT_DOUBLE_EQ(got[1], 1.002);
    EXPECT_DOUBLE_EQ(got[2], 86'400.0);
  }
  EXPECT_TRUE(errors.empty());
}

// A text column of dates that read either way (03/01/09, as the Parquet format's own sample file
// writes them) is read in the order in which a typed date-time of the same rows dates them, else
// day first; each told, on both paths.
TEST_F(ParquetLoading, TextDatesThatReadEitherWayFollowATimeStampOfTheirRowsAndAreTold) {
  constexpr std::int64_t day = std::int64_t{86'400} * 1'000'000;
  const std::int64_t march_1_2009 = 1'235'865'600 * std::int64_t{1'000'000};
  const std::int64_t january_3_2009 = march_1_2009 - 57 * day;
  const std::vector<std::string> dates{"03/01/09", "03/01/09", "04/01/09"};
  struct Case {
    const char* what;
    std::vector<std::int64_t> stamps;  // the rows' typed date-times
    double second_row;                 // 'date_string_col' of the third row, in seconds
    std::string told;
  };
  const Case cases[] = {
      {"beside stamps of March",
       {march_1_2009, march_1_2009 + 3600'000'000, march_1_2009 + day},
       static_cast<double>(march_1_2009 + 31 * day) / 1e6,
       "read month first (%m/%d/%y), as 'timestamp_col' dates its rows"},
      {"beside stamps of January",
       {january_3_2009, january_3_2009 + 1, january_3_2009 + 2 * day},
       static_cast<double>(january_3_2009 + day) / 1e6,
       "read day first (%d/%m/%y), as 'timestamp_col' dates its rows"},
      {"beside stamps of another year",
       {march_1_2009 + 400 * day, march_1_2009 + 401 * day, march_1_2009 + 402 * day},
       static_cast<double>(january_3_2009 + day) / 1e6,
       "every date of 'date_string_col' reads either way; read day first (%d/%m/%y); "
       "'timestamp_col' dates its rows in neither order"},
  };
  for (const Case& c : cases) {
    const auto path =
        write("alltypes.parquet",
              {doubles("id", {0, 1, 2}), strings("date_string_col", dates),
               with_type("timestamp_col", pq::LogicalType::timestamp(pq::TimeUnit::Micros, false),
                         c.stamps)});
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (lazy ? ", lazy" : ", eager"));
      warnings.clear();
      const data::Dataset t = load_both_ways(path, lazy, "id");
      const auto got = t.column("date_string_col").float64();
      ASSERT_EQ(got.size(), 3u);
      EXPECT_DOUBLE_EQ(got[2], c.second_row);
      EXPECT_THAT(warnings, ::testing::Contains(::testing::HasSubstr(c.told)));
    }
  }
}

// Arrow writers (polars, pyarrow) store durations as bare INT64 counts and name their unit only
// in their own schema: a 10 s signal timed in milliseconds spans 0-9.98 s, not 0-9980.
TEST_F(ParquetLoading, DurationColumnsAreSecondsByTheirUnit) {
  pq::WriteOptions options;
  options.key_value_metadata.push_back(
      {std::string(pq::arrow_schema_key),
       pq::fixtures::arrow_schema({{"elapsed", 18, 1}, {"run", 18, 2}, {"v", 3, -1}})});
  std::vector<std::int64_t> millis, micros;
  std::vector<double> values;
  for (int i = 0; i < 500; ++i) {
    millis.push_back(i * 20);
    micros.push_back(1'500'000 + i);
    values.push_back(i);
  }
  const auto path = write("durations.parquet",
                          {{"elapsed", pq::PhysicalType::Int64, {}, 0, millis, {}},
                           {"run", pq::PhysicalType::Int64, {}, 0, micros, {}},
                           doubles("v", values)},
                          options);
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    const data::Dataset t = load_both_ways(path, lazy, "elapsed");
    const auto time = t.column("__index__").float64();
    ASSERT_EQ(time.size(), 500u);
    EXPECT_DOUBLE_EQ(time.front(), 0.0);
    EXPECT_DOUBLE_EQ(time[1], 0.02);
    EXPECT_DOUBLE_EQ(time.back(), 9.98);
    const auto run = t.column("run").float64();
    EXPECT_DOUBLE_EQ(run.front(), 1.5);
    EXPECT_DOUBLE_EQ(run[1], 1.500001);
  }
  EXPECT_TRUE(errors.empty());
}

// Double channels become Float32 with each value rounded once; a null row stays null and NaN.
TEST_F(ParquetLoading, DoubleChannelsBecomeFloat32OnBothPaths) {
  const std::vector<double> values{0.1, 1e300, -1e-300, 7.0, 1.0 + 1e-12};
  pq::Column gappy = doubles("gappy", values);
  gappy.validity = {1, 1, 0, 1, 1};
  // The time column read first from the middle of the file.
  const auto path =
      write("channels.parquet", {doubles("dense", values), doubles("t", {0, 1, 2, 3, 4}), gappy});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    const data::Dataset t = load_both_ways(path, lazy, "t");
    ASSERT_EQ(t.names(), (std::vector<std::string>{"__index__", "dense", "gappy"}));
    for (const char* name : {"dense", "gappy"}) {
      SCOPED_TRACE(name);
      const data::Column& column = t.column(name);
      ASSERT_EQ(column.type(), data::DataType::Float32);
      const auto got = column.float32();
      ASSERT_EQ(got.size(), values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const bool null = std::string(name) == "gappy" && i == 2;
        EXPECT_EQ(column.is_valid(i), !null);
        if (null)
          EXPECT_TRUE(std::isnan(got[i]));
        else
          EXPECT_EQ(got[i], static_cast<float>(values[i]));
      }
    }
  }
}

// A TIME with no date before it is no time axis, as its text twin is none: taken as the time, it
// is refused in the same words on both paths.
TEST_F(ParquetLoading, TimeOfDayTimeColumnIsRefusedAsItsTextTwinIs) {
  for (const bool typed : {true, false}) {
    const auto path =
        write("clock.parquet",
              {typed ? with_type("clock", pq::LogicalType::time(pq::TimeUnit::Micros, false),
                                 std::vector<std::int64_t>{28'800'000'000, 28'800'100'000})
                     : strings("clock", {"08:00:00", "08:00:00.100000"}),
               doubles("v", {1, 2})});
    for (bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(typed ? "TIME" : "text") + (lazy ? ", lazy" : ", eager"));
      try {
        load_both_ways(path, lazy, "clock");
        ADD_FAILURE() << "loaded";
      } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("column 'clock' isn't numeric and its date "
                                                   "format couldn't be read (e.g. '08:00:00')"));
      }
    }
  }
}

// INT96 stamps `nanos` nanoseconds into the Julian day `day` (past its end when larger).
pq::Column int96(std::string name, std::int32_t day, const std::vector<std::int64_t>& nanos) {
  std::vector<pq::Int96> stamps(nanos.size());
  for (std::size_t i = 0; i < nanos.size(); ++i) {
    std::memcpy(stamps[i].data(), &nanos[i], 8);
    std::memcpy(stamps[i].data() + 8, &day, 4);
  }
  return {std::move(name), pq::PhysicalType::Int96, {}, 0, std::move(stamps), {}};
}

// The relative time is worked out in whole units before it becomes seconds, on both paths:
// a 0.1 s step reads 0.1 far from 1970, nanoseconds count, also before 1970 and outside the
// years that 64-bit nanoseconds hold.
TEST_F(ParquetLoading, EagerAndLazyTimeAxesAgreeExactly) {
  constexpr std::int64_t rows = 500;
  // Stamps first + i * step in the column's unit, and the exact seconds from the first row.
  const auto stamps = [](std::int64_t first, std::int64_t step) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < rows; ++i) out.push_back(first + i * step);
    return out;
  };
  const auto steps_of = [](std::int64_t step, double per_second) {
    return [=](std::int64_t i) { return static_cast<double>(i * step) / per_second; };
  };
  const auto ns = pq::LogicalType::timestamp(pq::TimeUnit::Nanos, true);
  std::vector<double> v(rows);
  for (std::int64_t i = 0; i < rows; ++i) v[static_cast<std::size_t>(i)] = static_cast<double>(i);
  std::vector<std::int32_t> days;
  for (std::int32_t i = 0; i < rows; ++i) days.push_back(-250 + i);
  struct Case {
    const char* what;
    pq::Column time;
    std::function<double(std::int64_t)> seconds;
  };
  const Case cases[] = {
      {"milliseconds",
       with_type("t", pq::LogicalType::timestamp(pq::TimeUnit::Millis, true),
                 stamps(1'700'000'000'000, 100)),
       steps_of(100, 1e3)},
      {"microseconds", timestamps("t", stamps(1'700'000'000'000'000, 100'000)),
       steps_of(100'000, 1e6)},
      {"nanoseconds across 1970", with_type("t", ns, stamps(-1'000'000, 100'000'001)),
       steps_of(100'000'001, 1e9)},
      {"nanoseconds in 2023", with_type("t", ns, stamps(1'700'000'000'000'000'007, 100'000'001)),
       steps_of(100'000'001, 1e9)},
      {"INT96 in 2000", int96("t", 2451545, stamps(999, 100'000'001)), steps_of(100'000'001, 1e9)},
      {"INT96 in 1500", int96("t", 2268924, stamps(5, 100'000'001)), steps_of(100'000'001, 1e9)},
      {"INT96 in 2500", int96("t", 2634167, stamps(0, 100'000'001)), steps_of(100'000'001, 1e9)},
      {"days across 1970",
       {"t", pq::PhysicalType::Int32, pq::LogicalType::date(), 0, days, {}},
       steps_of(86400, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = write("time.parquet", {c.time, doubles("v", v)});
    const data::Dataset eager = load_both_ways(path, false);
    const data::Dataset lazy = load_both_ways(path, true);
    const auto e = eager.column("__index__").float64();
    const auto l = lazy.column("__index__").float64();
    ASSERT_EQ(e.size(), std::size_t{rows});
    ASSERT_EQ(l.size(), std::size_t{rows});
    for (std::size_t i = 0; i < e.size(); ++i) {
      ASSERT_EQ(e[i], c.seconds(static_cast<std::int64_t>(i))) << "row " << i;
      ASSERT_EQ(l[i], e[i]) << "row " << i;
    }
  }
}

// A file without a data column beside its stamps, INT96 or TIMESTAMP, is refused on both paths
// saying why: its only column is the time, or its value columns hold no values.
TEST_F(ParquetLoading, AFileWithoutADataColumnSaysWhy) {
  const pq::Column nulls{"v", pq::PhysicalType::Double,  {},
                         0,   std::vector<double>{0, 0}, std::vector<std::uint8_t>{0, 0}};
  const struct {
    const char* what;
    std::vector<pq::Column> values;
    std::string why;
  } cases[] = {
      {"alone", {}, "its only column, 't', is the time"},
      {"beside a column of nulls", {nulls}, "its value columns hold no values"},
  };
  for (const auto& c : cases)
    for (const pq::Column& time :
         {int96("t", 2451545, {0, 1'000'000'000}), timestamps("t", {0, 1'000'000})}) {
      std::vector<pq::Column> columns{time};
      columns.insert(columns.end(), c.values.begin(), c.values.end());
      const auto path = write("stamps.parquet", columns);
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(
            fmt::format("{}, {}, {}", c.what,
                        time.physical_type == pq::PhysicalType::Int96 ? "INT96" : "TIMESTAMP",
                        lazy ? "lazy" : "eager"));
        errors.clear();
        ParquetLoader loader(path);
        const data::LoadResult result = datasets(lazy ? loader.load_lazy() : loader.load_normal());
        EXPECT_TRUE(result.df_list.empty());
        EXPECT_THAT(errors,
                    ::testing::ElementsAre((lazy ? "Failed to load Parquet with lazy loading: "
                                                 : "Failed to load Parquet file: ") +
                                           std::string("No valid data columns found; ") + c.why));
      }
    }
}

// A missing time stamp is NaN on both paths, the first one too: the time axis then counts from
// the first row with a stamp. Both paths tell such rows, on demand once the column is read.
TEST_F(ParquetLoading, MissingTimeStampsOnBothPaths) {
  pq::Column time = timestamps("t", {1'704'067'200'000'000, 0, 1'704'067'202'000'000});
  time.validity = {1, 0, 1};
  const auto path = write("gap.parquet", {time, doubles("v", {1, 2, 3})});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    warnings.clear();
    const data::Dataset t = load_both_ways(path, lazy, "t");
    EXPECT_THAT(warnings, ::testing::Contains("gap.parquet: 1 row(s) have no time stamp, the first "
                                              "at data row 2"));
    const auto index = t.column("__index__").float64();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0], 0.0);
    EXPECT_TRUE(std::isnan(index[1]));
    EXPECT_EQ(index[2], 2.0);
  }
  const auto late =
      write("late.parquet",
            {[] {
               pq::Column t = timestamps("t", {0, 1'704'067'201'000'000, 1'704'067'202'000'000});
               t.validity = {0, 1, 1};
               return t;
             }(),
             doubles("v", {1, 2, 3})});
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    warnings.clear();
    const data::Dataset t = load_both_ways(late, lazy, "t");
    EXPECT_THAT(warnings, ::testing::Contains("late.parquet: 1 row(s) have no time stamp, the "
                                              "first at data row 1"));
    const auto index = t.column("__index__").float64();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_TRUE(std::isnan(index[0]));
    EXPECT_EQ(index[1], 0.0);
    EXPECT_EQ(index[2], 1.0);
  }
  EXPECT_THAT(errors, ::testing::IsEmpty());
}

// Over spans too long for a double to hold nanoseconds (about 104 days) both paths still give
// the same times, each the nearest double or next to it.
TEST_F(ParquetLoading, NanosecondTimeAxesOverYearsAgreeOnBothPaths) {
  std::vector<std::int64_t> nanos;
  std::vector<double> v;
  constexpr std::int64_t step = 86'400'000'000'007;  // a day and 7 ns
  for (std::int64_t i = 0; i < 1000; ++i) {
    nanos.push_back(-500'000'000'000'000'003 + i * step);
    v.push_back(static_cast<double>(i));
  }
  const auto path =
      write("years.parquet",
            {with_type("t", pq::LogicalType::timestamp(pq::TimeUnit::Nanos, true), nanos),
             doubles("v", v)});
  const auto eager = load_both_ways(path, false);
  const auto lazy = load_both_ways(path, true);
  const auto e = eager.column("__index__").float64();
  const auto l = lazy.column("__index__").float64();
  ASSERT_EQ(e.size(), 1000u);
  for (std::size_t i = 0; i < e.size(); ++i) {
    const auto exact = static_cast<long double>(static_cast<std::int64_t>(i) * step) / 1e9L;
    ASSERT_EQ(l[i], e[i]) << "row " << i;
    const double ulp = std::nextafter(std::fabs(e[i]), INFINITY) - std::fabs(e[i]);
    ASSERT_LE(std::fabs(static_cast<long double>(e[i]) - exact), 2 * ulp) << "row " << i;
  }
}

// Every per-column step must stay linear in the column count (a file this wide took minutes).
TEST_F(ParquetLoading, HundredThousandColumnsLoadBothWays) {
  constexpr int columns = 100000;
  std::vector<pq::Column> table{doubles("time", {0, 1})};
  for (int c = 1; c <= columns; ++c)
    table.push_back(doubles(std::string("c").append(std::to_string(c)), {double(c), -double(c)}));
  const auto path = write("wide.parquet", std::move(table));
  for (bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    const data::Dataset t = load_both_ways(path, lazy);
    ASSERT_EQ(t.column_count(), std::size_t{columns} + 1);
    EXPECT_EQ(t.fields()[columns].name, "c" + std::to_string(columns));
    EXPECT_EQ(t.fields()[columns].column->float32()[1], -float(columns));
  }
}

}  // namespace
}  // namespace trazzo::loaders

namespace trazzo::loaders {
namespace {

using trazzo::test::datasets;

// A day-first date format the user accepted for a text time column: where a date past the
// first rows reads only month first, both paths read every date month first and tell so; where
// every date reads day first, day first stays, untold.
TEST_F(ParquetLoading, AnAcceptedDayFirstFormatGivesWayToMonthFirstDatesAlikeAndTold) {
  const auto file_of = [&](const std::string& name, bool month_first) {
    std::vector<std::string> stamps;
    std::vector<double> values;
    for (int day = 1; day <= 20; ++day)  // 480 hours: the 13th is past the first 200 rows
      for (int hour = 0; hour < 24; ++hour) {
        stamps.push_back(month_first ? fmt::format("01/{:02d}/2024 {:02d}:00:00", day, hour)
                                     : fmt::format("{:02d}/01/2024 {:02d}:00:00", day, hour));
        values.push_back(day * 100 + hour);
      }
    return write(name, {strings("Time", stamps), doubles("v", values)});
  };
  const struct {
    const char* name;
    bool month_first;
    std::vector<std::string> told;
  } cases[] = {
      {"month first",
       true,
       {"month first.parquet: the dates of 'Time' were read month first (%m/%d/%Y %H:%M:%S): "
        "read day first, '01/13/2024 00:00:00' is no date"}},
      {"day first", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = file_of(std::string(c.name) + ".parquet", c.month_first);
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(lazy ? "lazy" : "eager");
      warnings.clear();
      core::preferences().set("lazy_load_threshold_mb", lazy ? 0 : 100000);
      ParquetLoader loader(path);
      loader.time.choices[std::nullopt] = TimeChoice("Time", "%d/%m/%Y %H:%M:%S");
      const data::LoadResult result = datasets(loader.load());
      ASSERT_EQ(result.df_list.size(), 1u);
      const data::Dataset t =
          lazy ? data::Dataset(
                     std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect().fields())
               : *std::get<data::EagerDataset>(result.df_list[0]).table;
      const auto seconds = t.fields().front().column->float64();
      ASSERT_EQ(seconds.size(), 480u);
      EXPECT_EQ(seconds[24], 86'400.0) << "one day after the first date";
      EXPECT_EQ(seconds.back(), 19 * 86'400.0 + 23 * 3'600.0);
      EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1'704'067'200.0);
      EXPECT_EQ(warnings, c.told);
    }
  }
}

// A text time column whose order of day and month only its whole column shows (the 13th comes
// after the first rows), read whole for that order, beside a TIMESTAMP and a column of numbers:
// the eager load takes that read of the time column for its rows, the other columns read as
// the file holds them, the stamps as seconds from the axis' start, as on demand.
TEST_F(ParquetLoading, ATextTimeReadWholeForItsDateOrderIsTheOneTheRowsAreReadFrom) {
  std::vector<std::string> times;
  std::vector<std::int64_t> stamps;
  std::vector<double> values;
  for (int day = 1; day <= 20; ++day)
    for (int hour = 0; hour < 24; ++hour) {
      times.push_back(fmt::format("01/{:02d}/2024 {:02d}:00:00", day, hour));
      stamps.push_back(
          (1'704'067'200 + static_cast<std::int64_t>(times.size() - 1) * 3'600 + 1'800) *
          1'000'000);
      values.push_back(day * 100 + hour);
    }
  const auto path = write("month first beside stamps.parquet",
                          {strings("Time", times),
                           {"Stamp",
                            pq::PhysicalType::Int64,
                            pq::LogicalType::timestamp(pq::TimeUnit::Micros, false),
                            0,
                            std::move(stamps),
                            {}},
                           doubles("v", values)});
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    warnings.clear();
    const data::Dataset t = load_both_ways(path, lazy);
    ASSERT_EQ(t.names(),
              (std::vector<std::string>{std::string(data::index_column_name), "Stamp", "v"}));
    ASSERT_EQ(t.row_count(), 480u);
    for (const std::size_t row : {std::size_t{0}, std::size_t{299}, std::size_t{479}}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(t.fields().front().column->float64()[row], static_cast<double>(row) * 3'600);
      EXPECT_EQ(t.column("Stamp").float64()[row], static_cast<double>(row) * 3'600 + 1'800);
      EXPECT_EQ(t.column("v").float32()[row], static_cast<float>(values[row]));
    }
    EXPECT_THAT(warnings, ::testing::Contains(::testing::HasSubstr("were read month first")));
  }
}

// Dates beside times of day whose order the first rows leave open (one day, 01/02/2024) are
// read as the whole column calls for it on both paths, the rows past the first ones included
// (01/13/2024 reads month first only); a time that does not read in a later row group costs its
// row, counted over the whole file. The parts are read a row group at a time.
TEST_F(ParquetLoading, JoinedDatesTakeTheOrderOfTheWholeColumnOnBothPaths) {
  std::vector<std::string> dates(240, "01/02/2024"), times;
  std::vector<double> values;
  for (int minute = 0; minute < 240; ++minute) {
    times.push_back(fmt::format("{:02d}:{:02d}:00", minute / 60, minute % 60));
    values.push_back(minute % 7);
  }
  dates.back() = "01/13/2024";
  times[2] = "25:61:00";
  times[230] = "1:75 a.m.";
  pq::WriteOptions groups;
  groups.row_group_rows = 50;
  const auto path =
      write("joined_order.parquet",
            {strings("Date", dates), strings("Time", times), doubles("v", values)}, groups);
  const std::int64_t jan_2 = 1'704'153'600;
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "on demand" : "eager");
    warnings.clear();
    core::preferences().set("lazy_load_threshold_mb", lazy ? 0 : 100000);
    ParquetLoader loader(path);
    const data::LoadResult result = load_with_time_column(loader);
    ASSERT_EQ(result.df_list.size(), 1u);
    const data::Dataset t =
        lazy ? data::Dataset(
                   std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect().fields())
             : *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), static_cast<double>(jan_2));
    const auto seconds = t.fields().front().column->float64();
    ASSERT_EQ(seconds.size(), 240u);
    EXPECT_EQ(seconds[1], 60.0);
    EXPECT_TRUE(std::isnan(seconds[2]));
    EXPECT_TRUE(std::isnan(seconds[230]));
    EXPECT_EQ(seconds.back(), 11 * 86'400.0 + 239 * 60) << "the 13th of January, month first";
    EXPECT_THAT(warnings, ::testing::Contains(::testing::HasSubstr(
                              "the dates of 'Date' were read month first (%m/%d/%Y)")));
    // On demand the open reads the first rows only: it names the first such row, not a count.
    EXPECT_THAT(warnings,
                ::testing::Contains("joined_order.parquet: " + std::string(lazy ? "" : "2 ") +
                                    "row(s) whose date or time of day does not read have no time "
                                    "stamp, the first at row 3: '01/02/2024 25:61:00'"));
  }
}

// A table read through its stamps: the base table's queries and the windows read.
struct CountedReads {
  class Frame final : public data::LazyFrameLike {
   public:
    Frame(data::DatasetPtr rows, CountedReads& reads) : rows_(std::move(rows)), reads_(reads) {}
    data::Schema collect_schema() const override {
      return data::DatasetLazyFrame(rows_).collect_schema();
    }
    data::Dataset run(const data::LazyQuery& query) const override {
      const bool part = query.columns && std::any_of(query.columns->begin(), query.columns->end(),
                                                     [](const data::ColumnExpr& c) {
                                                       return c.name == "Date" || c.name == "Time";
                                                     });
      if (part && query.every == 1 && !query.head) ++reads_.whole_parts;
      return data::DatasetLazyFrame(rows_).run(query);
    }

   private:
    data::DatasetPtr rows_;
    CountedReads& reads_;
  };
  std::atomic<int> whole_parts = 0, windows = 0;
};

// A table of 600 rows of `date`, a clock a minute apart (`odd_time` at row `odd_row`) and a
// count, as a frame whose reads `reads` counts and in 3 windows of 200 rows, each read counted.
struct CountedTable {
  static constexpr std::size_t rows = 600, window_rows = 200;
  std::shared_ptr<const CountedReads::Frame> frame;
  TableWindows windows;
};
CountedTable counted_table(const std::string& date, CountedReads& reads,
                           std::size_t odd_row = CountedTable::rows,
                           const std::string& odd_time = {}) {
  data::StringValues dates, times;
  std::vector<double> values;
  for (std::size_t i = 0; i < CountedTable::rows; ++i) {
    dates.push_back(date);
    times.push_back(i == odd_row ? odd_time : fmt::format("{:02d}:{:02d}:00", i / 60, i % 60));
    values.push_back(static_cast<double>(i));
  }
  const auto table = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"Date", data::make_column(std::move(dates))},
                               {"Time", data::make_column(std::move(times))},
                               {"v", data::make_column(std::move(values))}});
  constexpr std::size_t window_rows = CountedTable::window_rows;
  return {std::make_shared<const CountedReads::Frame>(table, reads),
          {CountedTable::rows / window_rows,
           [](std::size_t) { return window_rows; },
           [table, &reads](const std::vector<std::string>& columns, std::size_t w) {
             ++reads.windows;
             std::vector<data::Field> fields;
             for (const auto& name : columns)
               fields.push_back({name, table->column(name).slice(w * window_rows, window_rows)});
             return data::Dataset(std::move(fields));
           },
           {},
           {}}};
}

// The stamps are made from the rows a read asks for; every row is read a window at a time. An
// open that takes the first rows reads no window unless they leave the dates' order open, and
// no read takes a part column whole.
TEST(JoinedStamps, AnOpenReadsTheFirstRowsUnlessTheyLeaveTheDatesOrderOpen) {
  const struct {
    const char* what;
    std::string date;
    bool windows_at_open;
  } cases[] = {
      {"ISO dates", "2024-01-02", false},
      {"a day that reads either way", "01/02/2024", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr std::size_t rows = CountedTable::rows;
    CountedReads reads;
    const auto [base, windows] = counted_table(c.date, reads);
    const data::Dataset sample = base->head(SAMPLE_ROWS).collect();
    const auto joined = with_joined_stamps(
        base, sample, windows, time_join(sample, sample.names(), first_filled_cells(windows)));
    ASSERT_TRUE(joined);
    EXPECT_EQ(reads.windows > 0, c.windows_at_open);
    const data::Dataset first = joined->frame->head(SAMPLE_ROWS).collect();
    EXPECT_EQ(first.column(joined->time.column).datetimes()[1] -
                  first.column(joined->time.column).datetimes()[0],
              60'000'000);
    EXPECT_FALSE(joined->unread_in_whole_read());
    reads.windows = 0;
    const data::Dataset whole = joined->frame->collect();
    EXPECT_EQ(reads.windows, 3);
    ASSERT_EQ(whole.row_count(), rows);
    EXPECT_EQ(whole.column(joined->time.column).datetimes()[rows - 1] -
                  whole.column(joined->time.column).datetimes()[0],
              std::int64_t{599} * 60'000'000);
    EXPECT_EQ(joined->unread_in_whole_read()->count, 0u);
    EXPECT_EQ(reads.whole_parts, 0);
  }
}

// The rows without a stamp of some windows alone are counted by joining those windows only, as a
// read of every row counts them there; nothing is kept, so that the next read of every row joins
// every window and tells the same rows.
TEST(JoinedStamps, RowsWithoutAStampOfSomeWindowsAreCountedFromThoseWindowsAlone) {
  constexpr std::size_t bad_row = 450;  // in the third window
  struct Case {
    std::vector<std::size_t> windows;
    std::size_t count;
    int windows_read;
  };
  for (const Case& c :
       std::vector<Case>{{{2}, 1, 1}, {{0, 1}, 0, 2}, {{0, 1, 2}, 1, 3}, {{}, 0, 0}}) {
    SCOPED_TRACE(c.windows.size());
    CountedReads reads;
    const auto [base, windows] = counted_table("2024-01-02", reads, bad_row, "25:10:00");
    const data::Dataset sample = base->head(SAMPLE_ROWS).collect();
    const TimeJoin join = time_join(sample, sample.names(), first_filled_cells(windows));
    const auto joined = with_joined_stamps(base, sample, windows, join);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->parts, (std::vector<std::string>{"Date", "Time"}));
    reads.windows = 0;
    const auto unread = joined->unread_in_windows(c.windows);
    EXPECT_EQ(reads.windows, c.windows_read);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->count, c.count);
    EXPECT_EQ(unread->past_a_day, c.count);
    EXPECT_EQ(unread->past_a_day_after_a_late_evening, 0u);
    if (c.count) EXPECT_EQ(unread->first_row, bad_row + 1);
    EXPECT_FALSE(joined->unread_in_whole_read());
    const data::Dataset whole = joined->frame->collect();
    EXPECT_EQ(reads.windows, c.windows_read + 3);
    EXPECT_FALSE(whole.column(joined->time.column).is_valid(bad_row));
    EXPECT_EQ(joined->unread_in_whole_read()->count, 1u);
    EXPECT_EQ(reads.whole_parts, 0);
  }
}

// A text column read on demand whose first rows are durations stays durations: a read of some
// rows reads them alone, and the first read of every row tells the cells it left blank, once. One
// whose first rows are times of day has its whole column read to decide its kind at once.
TEST(TextTimesOnDemand, DurationsReadSomeRowsAloneAndTellTheBlankCellsAtTheWholeRead) {
  data::StringValues cells;
  for (const char* cell : {"00:10:00", "23:50:00", "47:00:00", "oops"}) cells.push_back(cell);
  const data::ColumnPtr whole = data::make_column(std::move(cells));
  const data::ColumnPtr some = whole->slice(0, 2);
  const struct {
    data::TimeKind::Of first_rows;
    int whole_reads_of_some;  // whole-column reads a read of some rows asks for
  } cases[] = {{data::TimeKind::Of::Duration, 0}, {data::TimeKind::Of::TimeOfDay, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first_rows));
    std::vector<std::string> told;
    const TextTimesOnDemand on_demand("T", {.of = c.first_rows},
                                      [&](const std::string& note) { told.push_back(note); });
    int whole_reads = 0;
    const auto read_whole = [&] {
      ++whole_reads;
      return whole;
    };
    const data::ColumnPtr first = on_demand.seconds(*some, false, read_whole);
    EXPECT_EQ(whole_reads, c.whole_reads_of_some);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ(first->float64()[1], 23 * 3600 + 50 * 60);
    EXPECT_EQ(told.size(), static_cast<std::size_t>(c.whole_reads_of_some));
    const data::ColumnPtr all = on_demand.seconds(*whole, true, read_whole);
    on_demand.seconds(*whole, true, read_whole);
    EXPECT_EQ(whole_reads, c.whole_reads_of_some);
    EXPECT_EQ(all->float64()[2], 47 * 3600);
    EXPECT_FALSE(all->is_valid(3));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], ::testing::HasSubstr("1 cell(s) of 'T' that hold no duration left blank"));
  }
}

// Runs of one stamp's text (dates alone, many rows a day) read as each of their rows would, a
// run that does not read a gap in every row, each row told, and a null row a gap whatever text
// it holds, as the rows around it.
TEST(TimeAsSeconds, RunsOfOneTextReadAsEachRowWould) {
  data::StringValues cells;
  for (const char* cell : {"2024-01-01", "2024-01-01", "bad", "bad", "", "2024-01-02", "2024-01-02",
                           "2024-01-02", "2024-01-02"})
    cells.push_back(cell);
  const data::ColumnPtr text =
      data::make_column(std::move(cells), data::Validity{1, 1, 1, 1, 0, 1, 1, 0, 1});
  LazyColumn::TimeConversion conversion;
  conversion.format = "%Y-%m-%d";
  conversion.start = data::Instant{std::int64_t{1'704'067'200} * 1'000'000};
  UnreadTexts unread;
  const data::ColumnPtr seconds = time_as_seconds(*text, conversion, &unread);
  const std::vector<bool> valid{true, true, false, false, false, true, true, false, true};
  for (std::size_t row = 0; row < valid.size(); ++row)
    EXPECT_EQ(seconds->is_valid(row), valid[row]) << row;
  EXPECT_EQ(seconds->float64()[1], 0);
  EXPECT_EQ(seconds->float64()[6], 86'400);
  EXPECT_EQ(seconds->float64()[8], 86'400);
  EXPECT_EQ(unread.count, 2u);
  EXPECT_EQ(unread.first_row, 2u);
}

// Text time columns as pandas and simulators write them: each layout gives the dates and the
// messages a user sees, the same on both paths and as a CSV file of the same text gives them.
TEST_F(ParquetLoading, TextDatesReadOnTheirRealDatesOnBothPaths) {
  // Rows every `step` minutes from the first of `days`, each date written by `date`.
  const auto stamps = [](int rows, int step, const auto& date) {
    std::vector<std::string> out;
    for (int i = 0; i < rows; ++i) {
      const int minutes = i * step;
      out.push_back(fmt::format("{} {:02}:{:02}", date(1 + minutes / 1440), minutes % 1440 / 60,
                                minutes % 60));
    }
    return out;
  };
  const auto month_first = [](int day) { return fmt::format("01/{:02}/2024", day); };
  const auto day_first = [](int day) { return fmt::format("{:02}/02/2024", day); };
  const auto counting = [](std::size_t rows) {
    std::vector<double> out;
    for (std::size_t i = 0; i < rows; ++i) out.push_back(static_cast<double>(i));
    return out;
  };
  const auto text_table = [&](const std::vector<std::string>& time) {
    return std::vector<pq::Column>{strings("Time", time), doubles("P", counting(time.size()))};
  };
  const struct {
    const char* what;
    std::vector<pq::Column> columns;
    std::string values;  // in the eager dump
    std::string messages;
  } files[] = {
      // Three days every 6 hours written month first, every day 12 or less.
      {"a regular month-first column", text_table(stamps(12, 360, month_first)),
       "start_time=1704067200\tis_datetime=true\ncolumn\t__index__\tFloat64\t12\ncolumn\tP\t"
       "Float32\t12\n__index__,P\n0,0\n21600,1\n43200,2\n64800,3\n86400,4\n",
       "warning: dates.parquet: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): read "
       "day first, the time jumps by up to 30.2 days at once, month first by 6 h\n"},
      {"its day-first twin", text_table(stamps(12, 360, day_first)),
       "start_time=1706745600\tis_datetime=true\ncolumn\t__index__\tFloat64\t12\ncolumn\tP\t"
       "Float32\t12\n__index__,P\n0,0\n21600,1\n",
       ""},
      // A day over 12 only past the first rows (01/13/2024 00:00 is row 1,152).
      {"month first with a day over 12 past the first rows",
       text_table(stamps(1300, 15, month_first)), "\n1036800,1152\n",
       "warning: dates.parquet: the dates of 'Time' were read month first (%m/%d/%Y %H:%M): read "
       "day first, '01/13/2024 00:00' is no date\n"},
      // Read day first the time goes back (1 May, 2 March); month first it keeps in order.
      {"day first goes back",
       text_table({"01/05/2024 10:00:00", "02/03/2024 10:00:00", "03/01/2024 10:00:00"}),
       "__index__,P\n0,0\n2505600,1\n4838400,2\n",
       "warning: dates.parquet: the dates of 'Time' were read month first (%m/%d/%Y "
       "%H:%M:%S%.f): read day first, time goes back\n"},
      {"zone abbreviations",
       text_table(
           {"2000-04-02 01:45:00 PST", "2000-04-02 03:00:00 PDT", "2000-04-02 03:15:00 PDT"}),
       "start_time=954668700\tis_datetime=true\ncolumn\t__index__\tFloat64\t3\ncolumn\tP\tFloat32"
       "\t3\n__index__,P\n0,0\n900,1\n1800,2\n",
       ""},
      // Repeated stamps become distinct on both paths.
      {"repeated stamps",
       text_table({"2024-01-01 00:00:00", "2024-01-01 00:00:00", "2024-01-01 00:00:01"}),
       "__index__,P\n0,0\n9.9999999999999994e-12,1\n1,2\n", ""},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(write("dates.parquet", file.columns), file.values, file.messages);
  }
  // A simulator monitor's time split over the hour and the seconds within it: the rows of each
  // hour stack on one instant (on both paths a repeated time is told apart by 1e-11 s), and
  // both paths say so.
  const auto monitor = write("monitor.parquet", {doubles("hour", {0, 0, 0, 1, 1}),
                                                 doubles("t(sec)", {900, 1800, 2700, 0, 900}),
                                                 doubles("V", {1, 2, 3, 4, 5})});
  for (const bool lazy : {false, true})
    EXPECT_EQ(
        dump(monitor, lazy).messages,
        "warning: monitor.parquet: 3 rows have the time of the row before them, up to 3 rows at "
        "one time, the first at data row 2 (0.0)\n"
        "warning: monitor.parquet: the time 'hour' repeats while 't(sec)' counts on within each of "
        "its values, so the rows of one 'hour' stack on one instant: the two columns "
        "together give the time, which is not read\n")
        << (lazy ? "lazy" : "eager");
}

// Shapes of other writers' files, written here by hand or by our writer, loaded on both paths:
// what each holds is read, and what is not read is said.
TEST_F(ParquetLoading, OtherWritersShapesLoadOnBothPathsOrSayWhatIsNotRead) {
  namespace fx = pq::fixtures;
  const auto hand_built = [this](const std::string& name, const fx::Fixture& fixture) {
    const auto path = folder.path() / name;
    const std::vector<std::uint8_t> bytes = fixture.build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    test::keep_fixture_copy(path);
    return path;
  };
  // Optional booleans, RLE-encoded, in a page v2 that stores the repetition levels anyway.
  fx::Fixture booleans;
  booleans.column = fx::leaf("datatype_boolean", pq::PhysicalType::Boolean);
  booleans.rows = 3;
  {
    // Bit-packed runs of bit width 1: the levels 1, 0, 1 and the values true, false.
    const std::vector<std::uint8_t> definition = fx::bytes({0x03, 0x05});
    std::vector<std::uint8_t> values;
    fx::append_le32_prefixed(values, fx::bytes({0x03, 0x01}));
    booleans.pages.push_back(
        fx::data_page_v2(3, pq::Encoding::Rle, fx::bytes({3 << 1}), definition, values));
  }
  // An empty page v2 under snappy before the page that holds the values.
  fx::Fixture empty_page;
  empty_page.column = fx::leaf("value", pq::PhysicalType::Double, pq::Repetition::Required);
  empty_page.codec = pq::Codec::Snappy;
  empty_page.rows = 2;
  {
    std::vector<std::uint8_t> values;
    fx::append(values, 5.0);
    fx::append(values, 3.0);
    empty_page.pages = {
        fx::data_page_v2(0, pq::Encoding::Plain, {}, {}, {}, pq::Codec::Snappy),
        fx::data_page_v2(2, pq::Encoding::Plain, {}, {}, values, pq::Codec::Snappy)};
  }
  // A list column, alone and beside a flat one.
  pq::SchemaElement list;
  list.name = "l";
  list.num_children = 1;
  list.repetition = pq::Repetition::Optional;
  list.converted_type = pq::ConvertedType::List;
  pq::SchemaElement repeated = list;
  repeated.name = "list";
  repeated.repetition = pq::Repetition::Repeated;
  repeated.converted_type = pq::ConvertedType::None;
  fx::Fixture nested_only;
  nested_only.nested_before = {list, repeated, fx::leaf("element", pq::PhysicalType::Int32)};
  nested_only.nested_leaves = 1;
  nested_only.nested_only = true;
  nested_only.rows = 2;
  nested_only.file_rows = 5;  // a count of the list's values, not of the rows
  fx::Fixture beside_flat = nested_only;
  beside_flat.nested_only = false;
  beside_flat.file_rows.reset();
  beside_flat.column = fx::leaf("x", pq::PhysicalType::Double, pq::Repetition::Required);
  {
    std::vector<std::uint8_t> values;
    fx::append(values, 4.0);
    fx::append(values, 2.0);
    beside_flat.pages.push_back(fx::data_page(2, pq::Encoding::Plain, values));
  }
  // An integer column beside a repeated group without an annotation, whose writer counted the
  // group's values as the file's rows.
  pq::SchemaElement phone_numbers = list;
  phone_numbers.name = "phoneNumbers";
  phone_numbers.converted_type = pq::ConvertedType::None;
  pq::SchemaElement phone = repeated;
  phone.name = "phone";
  fx::Fixture beside_repeated;
  beside_repeated.nested_before = {
      phone_numbers, phone, fx::leaf("number", pq::PhysicalType::Int64, pq::Repetition::Required)};
  beside_repeated.nested_leaves = 1;
  beside_repeated.column = fx::leaf("id", pq::PhysicalType::Int32, pq::Repetition::Required);
  beside_repeated.rows = 3;
  beside_repeated.file_rows = 5;
  {
    std::vector<std::uint8_t> values;
    for (const std::int32_t id : {7, 3, 5}) fx::append(values, id);
    beside_repeated.pages.push_back(fx::data_page(3, pq::Encoding::Plain, values));
  }
  // One column that holds no value: in a page v2 of nulls only, the same compressed, and a
  // single row.
  const auto no_value = [](std::size_t rows) {
    pq::Column column = doubles("a", std::vector<double>(rows));
    column.validity.assign(rows, 0);
    return column;
  };
  pq::WriteOptions v2, v2_compressed;
  v2.data_page_v2 = v2_compressed.data_page_v2 = true;
  v2.codec = pq::Codec::Uncompressed;
  const std::string holds_no_values =
      "error: Failed to load Parquet file: No valid data columns found; its value columns hold no "
      "values\n";
  std::vector<std::int32_t> rising(24);
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<std::int32_t>(i + 1);
  const pq::Column integers{"value", pq::PhysicalType::Int32, {}, 0, std::move(rising), {}};
  std::vector<double> counts(513);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<double>(i + 1);
  pq::WriteOptions small_groups;
  small_groups.row_group_rows = 100;

  const struct {
    const char* what;
    std::filesystem::path path;
    std::string values;  // in the eager dump
    std::string messages;
  } files[] = {
      {"RLE booleans", hand_built("booleans.parquet", booleans),
       "__index__,datatype_boolean\n0,1\n1,\n2,0\n", ""},
      {"an empty page", hand_built("empty_page.parquet", empty_page), "__index__,value\n0,5\n1,3\n",
       ""},
      {"a lone column of rising integers", write("integers.parquet", {integers}),
       "__index__,value\n0,1\n1,2\n",
       "warning: integers.parquet: 'value', the only column, rises as a time would, but it was "
       "read as the data, against the row number\n"},
      {"a lone column of rising counts",
       write("counts.parquet", {doubles("count", counts)}, small_groups), "512,513\n",
       "warning: counts.parquet: 'count', the only column, rises as a time would, but it was read "
       "as the data, against the row number\n"},
      {"nested columns only", hand_built("lists.parquet", nested_only), "",
       "error: Failed to load Parquet file: lists.parquet holds only nested columns (lists, "
       "structs or maps), which are not read: l\n"},
      {"nested beside flat", hand_built("mixed.parquet", beside_flat), "__index__,x\n0,4\n1,2\n",
       "warning: Skipped 1 nested column(s) (lists, structs or maps): l\n"},
      {"an integer beside a repeated group counted apart",
       hand_built("repeated.parquet", beside_repeated), "__index__,id\n0,7\n1,3\n2,5\n",
       "warning: Skipped 1 nested column(s) (lists, structs or maps): phoneNumbers\n"},
      {"a page v2 of nulls only", write("empty_v2.parquet", {no_value(5)}, v2), "",
       holds_no_values},
      {"a compressed page v2 of nulls only",
       write("empty_v2_compressed.parquet", {no_value(5)}, v2_compressed), "", holds_no_values},
      {"a single null", write("single_null.parquet", {no_value(1)}), "", holds_no_values},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.what);
    expect_on_both_paths(file.path, file.values, file.messages);
  }
}

// A file read on demand that another program changes while it is open: a change to its bytes
// (cut short, rewritten in place) is no longer read, and the read says so and to open it again;
// any other (touched, grown, replaced, removed) reads the file as it was opened, with a warning
// that says what the file on disk has become.
TEST_F(ParquetLoading, ALazyFileChangedOnDiskIsReadAsOpenedOrRefused) {
  preferences.set("lazy_load_threshold_mb", 0);
  std::vector<double> times(5000), values(5000);
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = values[i] = static_cast<double>(i);
  for (const trazzo::test::FileChange& change : trazzo::test::file_changes()) {
    SCOPED_TRACE(change.name);
    warnings.clear();
    std::filesystem::remove(folder.path() / "recorder.parquet");
    const auto path = write("recorder.parquet", {doubles("t", times), doubles("v", values)});
    const data::LoadResult result = datasets(ParquetLoader(path).load());
    ASSERT_TRUE(result.is_lazy);
    const auto& lazy_df = std::get<data::LazyDatasetItem>(result.df_list.at(0)).lazy_df;
    change.apply(path);
    try {
      const data::Dataset read = lazy_df->collect();
      EXPECT_FALSE(trazzo::test::refused(change)) << "the changed file was read";
      EXPECT_EQ(read.row_count(), 5000u);
      const auto note = trazzo::test::disk_note(path, change);
      EXPECT_EQ(warnings, note ? std::vector<std::string>{*note} : std::vector<std::string>{});
    } catch (const std::exception& e) {
      EXPECT_TRUE(trazzo::test::refused(change)) << e.what();
      EXPECT_EQ(e.what(), "Parquet: " + trazzo::test::changed_note(path, change));
    }
  }
  EXPECT_TRUE(errors.empty());
}

// A file read on demand whose column chunks another program writes over in place: a read of a
// column afterwards, whose chunks were not read before, gives the values as opened or is
// refused saying the file changed, also where the size and the time are kept, and where the
// bytes written over are a page's header, which no longer decodes; a touch or the same bytes
// written over it read on.
TEST_F(ParquetLoading, ALazyFileRewrittenInPlaceInAChunkNotReadBeforeIsRefused) {
  using namespace std::chrono_literals;
  preferences.set("lazy_load_threshold_mb", 0);
  std::vector<double> times(40000), values(40000);
  for (std::size_t i = 0; i < times.size(); ++i) {
    times[i] = static_cast<double>(i);
    values[i] = std::sin(static_cast<double>(i));
  }
  pq::WriteOptions options;
  options.codec = pq::Codec::Uncompressed;
  options.row_group_rows = 10000;
  struct Case {
    const char* name;
    bool same_bytes;
    bool time_kept;
    bool refused;
    bool header = false;  // the bytes written over start at the chunk's first page header
  };
  for (const Case& c :
       {Case{"v of a middle row group rewritten, size and time kept", false, true, true},
        Case{"v of a middle row group rewritten, time moved on", false, false, true},
        Case{"v of a middle row group written with its own bytes", true, false, false},
        Case{"the page header of v of a middle row group rewritten, size and time kept", false,
             true, true, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.path() / "chunks.parquet");
    const auto path = write("chunks.parquet", {doubles("t", times), doubles("v", values)}, options);
    const data::LoadResult result = datasets(ParquetLoader(path).load());
    ASSERT_TRUE(result.is_lazy);
    const auto& lazy_df = std::get<data::LazyDatasetItem>(result.df_list.at(0)).lazy_df;
    // 100 bytes in the middle of v's chunk of the third row group, or at its start.
    const pq::ParquetFile opened = pq::ParquetFile::open(path);
    const auto& chunk = *opened.metadata().row_groups.at(2).columns.at(1).meta_data;
    const auto at = static_cast<std::size_t>(chunk.data_page_offset +
                                             (c.header ? 0 : chunk.total_compressed_size / 2));
    const auto time = std::filesystem::last_write_time(path);
    std::string bytes = trazzo::test::file_bytes(path);
    for (std::size_t i = at; i < at + 100 && !c.same_bytes; ++i)
      bytes[i] = static_cast<char>(~bytes[i]);
    trazzo::test::write_in_place(path, bytes);
    std::filesystem::last_write_time(path, c.time_kept ? time : time + 10s);
    try {
      const data::Dataset read = lazy_df->select(data::col("v")).collect();
      EXPECT_FALSE(c.refused) << "the changed file was read";
      const auto v = read.column("v").float32();  // data columns are read as 32-bit floats
      EXPECT_EQ(std::vector<float>(v.begin(), v.end()),
                std::vector<float>(values.begin(), values.end()));
    } catch (const std::exception& e) {
      EXPECT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.what(), "Parquet: the file " + path.string() +
                              " was changed on disk while it was open: open it again to read it");
    }
  }
  EXPECT_TRUE(errors.empty());
}

// The load after the answer to the time-column question takes the file the load that asked
// opened, on both paths, where it is as it was; a file written again while the question is
// asked is read as it is then.
TEST_F(ParquetLoading, TheLoadAfterTheTimeQuestionReadsTheFileAsItIsThen) {
  using namespace std::chrono_literals;
  std::vector<std::string> dates, times;
  std::vector<double> first, second;
  for (int i = 0; i < 600; ++i) {
    dates.push_back(fmt::format("2024-01-{:02d}", 1 + i * 5 / 1440));
    times.push_back(fmt::format("{:02d}:{:02d}:00", i * 5 / 60, i * 5 % 60));
    first.push_back(i);
    second.push_back(-i);
  }
  // Windows keeps the name of a file open here: no writer puts another file in its place.
#ifdef _WIN32
  const bool rewrites[] = {false};
#else
  const bool rewrites[] = {false, true};
#endif
  for (const bool lazy : {false, true}) {
    for (const bool written_again : rewrites) {
      SCOPED_TRACE(fmt::format("{}, {}", lazy ? "on demand" : "eager",
                               written_again ? "written again" : "as it was"));
      preferences.set("lazy_load_threshold_mb", lazy ? 0 : 100000);
      std::filesystem::remove(folder.path() / "asked.parquet");
      const auto path = write(
          "asked.parquet", {strings("Date", dates), strings("Time", times), doubles("V", first)});
      ParquetLoader loader(path);
      LoadOutcome asked = loader.load();
      ASSERT_TRUE(std::holds_alternative<TimeColumnRequired>(asked));
      if (written_again) {
        const auto time = std::filesystem::last_write_time(path);
        std::filesystem::remove(path);
        write("asked.parquet",
              {strings("Date", dates), strings("Time", times), doubles("V", second)});
        std::filesystem::last_write_time(path, time + 10s);
      }
      loader.time.choices[std::nullopt] = std::get<TimeColumnRequired>(asked).suggestion;
      const data::LoadResult result = datasets(loader.load());
      ASSERT_EQ(result.df_list.size(), 1u);
      const data::Dataset table =
          lazy ? std::get<data::LazyDatasetItem>(result.df_list[0]).lazy_df->collect()
               : *std::get<data::EagerDataset>(result.df_list[0]).table;
      const auto v = table.column("V").float32();
      const std::vector<double>& expected = written_again ? second : first;
      EXPECT_EQ(std::vector<float>(v.begin(), v.end()),
                std::vector<float>(expected.begin(), expected.end()));
    }
  }
  EXPECT_TRUE(errors.empty());
}

// In a long file, in one row group or several, text dates beside a text elapsed time that passes a
// day in its first rows or far down are dates beside durations, every value read, on both paths;
// a clock with one cell past 25:00, in its first rows or far down, stays a clock joined to its
// dates, unless that cell follows a clock late in the evening, as an elapsed time passing a day
// does.
TEST_F(ParquetLoading, AnElapsedTimeBesideDatesIsDurationsWhereverItPassesADay) {
  constexpr std::int64_t rows = 140'000;
  const struct {
    const char* what;
    std::int64_t passes_at;  // the data row of 24:00:00, or of the clock's one typo
    bool elapsed;
    bool durations;  // what the column is read as
  } cases[] = {{"elapsed, a day at data row 5", 5, true, true},
               {"elapsed, a day at data row 289", 289, true, true},
               {"elapsed, a day at data row 100,000", 100'000, true, true},
               {"a clock with one typo at data row 100", 100, false, false},
               {"a clock with one typo at data row 100,000", 100'000, false, false},
               {"a clock with one typo after 23:59 at data row 100,801", 100'801, false, true}};
  for (const auto& c : cases) {
    std::vector<std::string> dates, times;
    std::vector<double> values;
    for (std::int64_t i = 0; i < rows; ++i) {
      const std::int64_t seconds = c.elapsed ? i * 86'400 / (c.passes_at - 1) : i * 60 % 86'400;
      const std::int64_t day = c.elapsed ? seconds / 86'400 : i * 60 / 86'400;
      dates.push_back(fmt::format("2024-01-{:02d}", 1 + day % 28));
      times.push_back(!c.elapsed && i + 1 == c.passes_at
                          ? std::string("25:10:00")
                          : fmt::format("{:02d}:{:02d}:{:02d}", seconds / 3600, seconds / 60 % 60,
                                        seconds % 60));
      values.push_back(static_cast<double>(i % 97));
    }
    for (const std::int64_t group_rows : {rows, rows / 4})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(
            fmt::format("{}, row groups of {}, {}", c.what, group_rows, lazy ? "lazy" : "eager"));
        pq::WriteOptions options;
        options.row_group_rows = group_rows;
        std::filesystem::remove(folder.path() / "elapsed.parquet");
        const auto path =
            write("elapsed.parquet",
                  {strings("Date", dates), strings("Time", times), doubles("V", values)}, options);
        const Dump dumped = dump(path, lazy);
        if (c.durations) {
          EXPECT_THAT(dumped.text, ::testing::HasSubstr("column\tTime\tFloat64\t140000"));
          EXPECT_THAT(dumped.messages,
                      ::testing::HasSubstr("column(s) 'Time' of durations read as seconds"));
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("blank")));
        } else {
          EXPECT_THAT(dumped.messages,
                      ::testing::HasSubstr("the dates of 'Date' and the times of day of 'Time' "
                                           "beside them were read together as the time"));
        }
      }
  }
}

}  // namespace
}  // namespace trazzo::loaders
