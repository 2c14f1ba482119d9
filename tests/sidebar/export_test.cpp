// Export of a file's data and the CSV writer behind it, read back by our own readers.

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/utf8_path.hpp"
#include "formats/csv/csv_file.hpp"
#include "formats/csv/csv_writer.hpp"
#include "formats/excel/zip_writer.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/seconds_marks.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/file_export.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/registry.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/series_tooltip.hpp"
#include "support/load_outcome.hpp"
#include "support/real_files.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"

namespace trazzo::data {
// A start instant in a failure's message: whole microseconds, then the nanoseconds past them.
void PrintTo(const Instant& instant, std::ostream* os) {
  *os << instant.micros << " us + " << instant.nanos << " ns";
}
}  // namespace trazzo::data

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;

TEST(CsvWriter, WritesShortestNumbersEmptyCellsForNanAndQuotesAwkwardNames) {
  const std::vector<double> t{0.0, 0.1, 1e-300};
  const std::vector<float> v{1.5f, std::numeric_limits<float>::quiet_NaN(), 0.1f};
  const std::string text = formats::csv::write_csv(
      {{"time", std::span<const double>(t)}, {"a,\"b\"", std::span<const float>(v)}});
  EXPECT_EQ(text, "time,\"a,\"\"b\"\"\"\n0,1.5\n0.1,\n1e-300,0.1\n");
  const std::vector<double> shorter{1.0};
  EXPECT_THROW(formats::csv::write_csv(
                   {{"x", std::span<const double>(t)}, {"y", std::span<const double>(shorter)}}),
               std::invalid_argument);
}

// Times as the CSV writer takes them, from counts of which none is a row without a time.
struct TimesOf {
  std::vector<std::int64_t> counts;
  std::vector<std::uint8_t> validity;

  TimesOf(std::initializer_list<std::optional<std::int64_t>> times) {
    for (const auto& time : times) {
      counts.push_back(time.value_or(0));
      validity.push_back(time.has_value());
    }
  }
};

// Times come out as ISO 8601 text in the form of their kind (a date-time, one in UTC with its
// offset, a date, a time of day) with the digits of the second that the column needs, the same
// for every row.
TEST(CsvWriter, WritesEachKindOfTimeWithTheFractionTheColumnNeeds) {
  using Form = formats::csv::Times::Form;
  struct Case {
    TimesOf times;
    Form form;
    std::string text;
    bool nanoseconds = false;
  };
  const std::int64_t start = 1773567000LL * 1'000'000;  // 2026-03-15 09:30:00
  const std::int64_t midnight = 1773532800LL * 1'000'000;
  for (const auto& [times, form, text, nanoseconds] : {
           Case{{start, start + 1'000'000},
                Form::DateTime,
                "2026-03-15 09:30:00\n2026-03-15 09:30:01\n"},
           Case{{start, start + 500},
                Form::DateTime,
                "2026-03-15 09:30:00.0000\n2026-03-15 09:30:00.0005\n"},
           Case{{start + 100'000, std::nullopt}, Form::DateTime, "2026-03-15 09:30:00.1\n\n"},
           Case{{start + 1}, Form::DateTime, "2026-03-15 09:30:00.000001\n"},
           Case{{-1'500'000, 0}, Form::DateTime, "1969-12-31 23:59:58.5\n1970-01-01 00:00:00.0\n"},
           Case{{start * 1000 + 7, std::nullopt},
                Form::DateTime,
                "2026-03-15 09:30:00.000000007\n\n",
                true},
           Case{{start + 250'001, std::nullopt, -1'500'000},
                Form::ZonedDateTime,
                "2026-03-15 09:30:00.250001+00:00\n\n1969-12-31 23:59:58.500000+00:00\n"},
           Case{{midnight, 0, -1}, Form::Date, "2026-03-15\n1970-01-01\n1969-12-31\n"},
           Case{{34'200'000'500, 0}, Form::TimeOfDay, "09:30:00.0005\n00:00:00.0000\n"},
           Case{{86'399'999'999'999}, Form::TimeOfDay, "23:59:59.999999999\n", true},
           // A clock's end of day keeps its 24th hour.
           Case{{86'400'000'000, 88'022'000'000, 89'999'000'000},
                Form::TimeOfDay,
                "24:00:00\n24:27:02\n24:59:59\n"},
           Case{{0, 2'220'000'000, 104'340'500'000, -1'000'000, std::nullopt},
                Form::Duration,
                "0:00:00.0\n0:37:00.0\n28:59:00.5\n-0:00:01.0\n\n"},
       }) {
    const formats::csv::Times written{times.counts, times.validity, form, nanoseconds};
    EXPECT_EQ(formats::csv::write_csv({{"t", written}}), "t\n" + text);
  }
}

TEST(ExportTarget, AppendsTheExtensionUnlessItIsThereInAnyCase) {
  EXPECT_EQ(export_target("data", "csv"), "data.csv");
  EXPECT_EQ(export_target("data.CSV", "csv"), "data.CSV");
  EXPECT_EQ(export_target("data.parquet", "csv"), "data.parquet.csv");
  EXPECT_EQ(export_target("/tmp/x.parquet", "parquet"), "/tmp/x.parquet");
}

// A chosen name with letters outside ASCII keeps them, whatever the system's code page.
TEST(ExportTarget, KeepsTheLettersOfTheChosenName) {
  const std::filesystem::path folder = core::path_from_utf8("Подстанция µs");
  EXPECT_EQ(export_target(folder / core::path_from_utf8("変電所"), "csv"),
            folder / core::path_from_utf8("変電所.csv"));
  EXPECT_EQ(export_target(folder / core::path_from_utf8("Bay Ü.CSV"), "csv"),
            folder / core::path_from_utf8("Bay Ü.CSV"));
}

TEST(TooltipFormats, CountsWithThousandsSeparatorsAndValuesWithTwoDecimals) {
  EXPECT_EQ(core::group_thousands(0), "0");
  EXPECT_EQ(core::group_thousands(999), "999");
  EXPECT_EQ(core::group_thousands(123456), "123,456");
  EXPECT_EQ(core::group_thousands(1234567), "1,234,567");
  EXPECT_EQ(format_value(49.98765), "49.99");
  EXPECT_EQ(format_value(1234567.891), "1234567.89");
}

TEST(TooltipFormats, UnknownStatisticsReadAsDots) { EXPECT_EQ(format_value(std::nullopt), "..."); }

TEST(TooltipContent, SkipsNanInTheCountAndThePlotAndGivesNothingForAnAllNanColumn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const data::Column time(std::vector<double>{0, 1, 2});
  data::Column column(std::vector<float>{1, nan, 3});
  auto content = tooltip_content(time, column, data::column_statistics(column));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->count, 2u);
  EXPECT_EQ(content->min, 1);
  EXPECT_EQ(content->max, 3);
  EXPECT_THAT(content->sample_values, ElementsAre(1, 3));
  data::Column empty(std::vector<float>{nan, nan, nan});
  EXPECT_FALSE(tooltip_content(time, empty, data::column_statistics(empty)));
}

// A live stream's gap rows hold no value: its statistics are those of what was received,
// where a file's are the ones its table computed.
TEST(TooltipContent, ALiveSeriesGivesTheMeanOfWhatWasReceivedAcrossAGap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const data::Column time(std::vector<double>{0, 1, 2, 3});
  const data::Column column(std::vector<double>{2, nan, 4, 6});
  const auto live = tooltip_content(time, column, data::column_statistics(column), true);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->mean, 4.0);
  EXPECT_EQ(live->min, 2.0);
  EXPECT_EQ(live->max, 6.0);
  EXPECT_EQ(live->latest, 6.0);
  const auto file = tooltip_content(time, column, data::column_statistics(column), false);
  ASSERT_TRUE(file && file->mean);
  EXPECT_TRUE(std::isnan(*file->mean));
}

TEST(TooltipContent, ALongColumnIsPlottedWithTwoHundredPointsKeepingItsEndsAndPeak) {
  std::vector<double> t(100000), v(100000);
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = static_cast<double>(i);
    v[i] = std::sin(i * 1e-3);
  }
  v[54321] = 99;
  const data::Column time(t), column(v);
  auto content = tooltip_content(time, column, data::column_statistics(column));
  ASSERT_TRUE(content);
  ASSERT_EQ(content->sample_values.size(), tooltip_plot_points);
  EXPECT_EQ(content->sample_values.front(), 0.0f);
  EXPECT_FLOAT_EQ(content->sample_values.back(), static_cast<float>(v.back()));
  EXPECT_THAT(content->sample_values, ::testing::Contains(99.0f));
}

TEST(EvenSampleRows, TakeEveryStrideRowUpToTheTarget) {
  struct Case {
    std::size_t rows, first_rows_last, count;
  };
  for (const auto& [rows, last, count] : {Case{1000000, 999500, 2000}, Case{10001, 9995, 2000},
                                          Case{3999, 1999, 2000}, Case{150, 149, 150}}) {
    const auto picked = even_sample_rows(rows, 2000);
    ASSERT_EQ(picked.size(), count) << rows;
    EXPECT_EQ(picked.front(), 0u);
    EXPECT_EQ(picked.back(), last) << rows;
  }
  EXPECT_TRUE(even_sample_rows(0, 2000).empty());
}

std::shared_ptr<files::FileModel> sample_model() {
  auto df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 0.5, 1})},
      {"U1", std::make_shared<data::Column>(std::vector<float>{1, 2, 3})},
      {"I1", std::make_shared<data::Column>(
                 std::vector<float>{-1, std::numeric_limits<float>::quiet_NaN(), 4.25f})}});
  auto model = std::make_shared<files::FileModel>();
  model->df = df;
  return model;
}

// A lazy table that must never be read.
class UnreadableFrame final : public data::LazyFrameLike {
 public:
  data::Schema collect_schema() const override {
    return {{{"__index__", data::DataType::Float64}}};
  }
  data::Dataset run(const data::LazyQuery&) const override { throw std::runtime_error("read"); }
};

TEST(SeriesTooltipContent, LazyFilesUseThePreviewAndTheGatheredStatisticsWithoutReading) {
  auto model = sample_model();
  model->lazy = std::make_shared<UnreadableFrame>();
  auto content = series_tooltip_content(*model, "U1");
  ASSERT_TRUE(content);
  EXPECT_FALSE(content->count) << "nothing counted yet";
  EXPECT_FALSE(content->min) << "no statistics gathered yet";
  EXPECT_THAT(content->sample_values, ElementsAre(1, 2, 3));
  EXPECT_FALSE(series_tooltip_content(*model, "missing"));

  model->total_rows = 1234567;  // the loader's estimate, which is no count
  model->metadata.set(data::DatasetMetadata::column_stats_key,
                      {{"U1", {{"min", -5.0}, {"max", 50.0}, {"mean", 7.5}, {"count", 49}}}});
  content = series_tooltip_content(*model, "U1");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->count, 49u);
  EXPECT_EQ(content->min, -5.0);
  EXPECT_EQ(content->mean, 7.5);
  EXPECT_EQ(content->max, 50.0);
  model->metadata.set(data::DatasetMetadata::lazy_per_signal_tooltip_key, true);
  EXPECT_THROW(series_tooltip_content(*model, "U1"), std::runtime_error)
      << "per-signal files read the column";
}

TEST(SeriesTooltipContent, ASampledPreviewReplacesTheFirstOneAndItsStatistics) {
  auto model = sample_model();
  model->lazy = std::make_shared<UnreadableFrame>();
  auto sampled = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 50})},
      {"U1", std::make_shared<data::Column>(std::vector<float>{1, 9})}});
  model->install_sampled_preview(sampled, nlohmann::json::object());
  auto content = series_tooltip_content(*model, "U1");
  ASSERT_TRUE(content);
  EXPECT_THAT(content->sample_values, ElementsAre(1, 9));
  EXPECT_FALSE(content->max) << "a column without gathered statistics";
  model->install_sampled_preview(sampled, {{"U1", {{"min", 1.0}, {"max", 9.0}, {"mean", 5.0}}}});
  EXPECT_EQ(series_tooltip_content(*model, "U1")->max, 9.0);
}

TEST(WholeColumnTooltipContent, CountsEveryRowAndSamplesEvenly) {
  std::vector<float> v(4001);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  const auto content = whole_column_tooltip_content(data::Column(v));
  EXPECT_EQ(content.count, 4001u);
  EXPECT_EQ(content.max, 4000.0);
  ASSERT_EQ(content.sample_values.size(), 2000u);
  EXPECT_EQ(content.sample_values[1], 2.0f);
}

TEST(ExportFileData, CsvHasATimeColumnAndTheCurrentSeriesNames) {
  test::TempFolder folder;
  const auto path = folder.path() / "out.csv";
  loaders::export_file_data(*sample_model(), {{"U1", "Voltage"}, {"I1", "I1"}}, path);
  auto csv = formats::csv::CsvFile::open(path);
  EXPECT_THAT(csv.column_names(), ElementsAre("time", "Voltage", "I1"));
  formats::csv::ReadRequest request;
  request.columns = {{0, formats::csv::CellType::Float64}, {2, formats::csv::CellType::Float32}};
  auto read = csv.read(request);
  EXPECT_THAT(std::get<std::vector<double>>(read.columns[0].values), ElementsAre(0, 0.5, 1));
  const auto& i1 = std::get<std::vector<float>>(read.columns[1].values);
  EXPECT_EQ(i1[0], -1);
  EXPECT_TRUE(std::isnan(i1[1]));
  EXPECT_EQ(i1[2], 4.25f);
}

TEST(ExportFileData, ParquetKeepsTypesAndValues) {
  test::TempFolder folder;
  const auto path = folder.path() / "out.PARQUET";
  loaders::export_file_data(*sample_model(), {{"I1", "Current"}}, path);
  auto table = formats::parquet::ParquetFile::open(path).read();
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[0].name, "time");
  EXPECT_THAT(std::get<std::vector<double>>(table.columns[0].data), ElementsAre(0, 0.5, 1));
  EXPECT_EQ(table.columns[1].name, "Current");
  EXPECT_EQ(std::get<std::vector<float>>(table.columns[1].data)[2], 4.25f);
}

// A file on a date-time axis: its seconds from the first stamp plus the start.
std::shared_ptr<files::FileModel> datetime_model() {
  auto model = sample_model();
  model->df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 0.0005, 3600.25})},
      {"U1", std::make_shared<data::Column>(std::vector<float>{1, 2, 3})}});
  model->metadata.set_is_datetime(true);
  model->metadata.set_start_time(1773567000.0);  // 2026-03-15 09:30:00
  return model;
}

TEST(ExportFileData, ADateTimeFileWritesItsAbsoluteTimesAndReadsBackOnItsOwnDates) {
  test::TempHome home;
  for (const char* name : {"out.csv", "out.parquet"}) {
    const auto path = home.path() / name;
    loaders::export_file_data(*datetime_model(), {{"U1", "U1"}}, path);
    const data::LoadResult read = test::datasets(loaders::load_file(path));
    ASSERT_EQ(read.df_list.size(), 1u) << name;
    const auto& table = *std::get<data::EagerDataset>(read.df_list[0]).table;
    ASSERT_TRUE(read.metadata_list && (*read.metadata_list)[0]) << name;
    const data::DatasetMetadata& metadata = *(*read.metadata_list)[0];
    EXPECT_TRUE(metadata.is_datetime()) << name;
    EXPECT_EQ(metadata.start_time(), 1773567000.0) << name;
    EXPECT_THAT(table.column(data::index_column_name).float64(),
                ElementsAre(0, ::testing::DoubleEq(0.0005), 3600.25))
        << name;
  }
  EXPECT_EQ(test::read_file(home.path() / "out.csv"),
            "time,U1\n2026-03-15 09:30:00.0000,1\n2026-03-15 09:30:00.0005,2\n"
            "2026-03-15 10:30:00.2500,3\n");
  const auto parquet = formats::parquet::ParquetFile::open(home.path() / "out.parquet").read();
  EXPECT_EQ(parquet.columns[0].logical_type,
            formats::parquet::LogicalType::timestamp(formats::parquet::TimeUnit::Micros, false));
  EXPECT_THAT(std::get<std::vector<std::int64_t>>(parquet.columns[0].data),
              ElementsAre(1773567000000000, 1773567000000500, 1773570600250000));
}

namespace pq = formats::parquet;

// A Parquet file with a column of every kind the loaders make a channel of, or leave out: the
// time (2026-03-15 09:30:00.250001 and on, to the microsecond), numbers in 64 and 32 bits, a
// column with blanks, one with NaN, text, and date-times (to the millisecond, microsecond and
// nanosecond; naive and zoned, before the first stamp and after it), dates, times of day in
// each unit and durations (an INTERVAL past a day and past a month), most with a blank row.
std::filesystem::path every_kind_parquet(const std::filesystem::path& folder) {
  const std::int64_t t0 = 1773567000LL * 1'000'000 + 250'001;
  const std::vector<std::uint8_t> one_blank{1, 1, 0, 1, 1};
  pq::Table table;
  table.num_rows = 5;
  const auto add = [&](std::string name, pq::PhysicalType type, pq::LogicalType logical,
                       pq::ColumnData data, std::vector<std::uint8_t> validity = {}) {
    table.columns.push_back(
        {std::move(name), type, logical, 0, std::move(data), std::move(validity)});
  };
  add("time", pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Micros, false),
      std::vector<std::int64_t>{t0, t0 + 500'001, t0 + 1'000'002, t0 + 3'600'250'000,
                                t0 + 86'400'000'123});
  add("num", pq::PhysicalType::Double, {}, std::vector<double>{1.5, -2.25, 1e10, 0.1, 3});
  add("float", pq::PhysicalType::Float, {}, std::vector<float>{0.5f, 7, -1e-3f, 2, 4});
  add("blanks", pq::PhysicalType::Double, {}, std::vector<double>{1, 0, 3, 0, 5}, one_blank);
  add("nan", pq::PhysicalType::Double, {},
      std::vector<double>{1, std::numeric_limits<double>::quiet_NaN(), 3, 4, 5});
  // Apart from the times of day: a date right before a time of day is one date-time.
  add("day", pq::PhysicalType::Int32, pq::LogicalType::date(),
      std::vector<std::int32_t>{20527, 20528, 0, -1, 20892}, one_blank);
  pq::Strings texts;
  for (const char* text : {"open", "closed", "open", "open", "closed"}) texts.push_back(text);
  add("text", pq::PhysicalType::ByteArray, pq::LogicalType::string(), std::move(texts));
  add("ev", pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Micros, false),
      std::vector<std::int64_t>{t0 - 2'625'300'000'123, 0, t0, t0 + 1, 1'700'000'000'000'000},
      one_blank);
  add("ev_ms", pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Millis, false),
      std::vector<std::int64_t>{1773567000123, 1773567000124, 0, -86'400'001, 1773567100999});
  add("ev_ns", pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Nanos, false),
      std::vector<std::int64_t>{t0 * 1000 + 7, t0 * 1000 + 999'999, t0 * 1000 - 1, 0,
                                (t0 + 3'600'000'000) * 1000 + 123},
      one_blank);
  add("ev_tz", pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Micros, true),
      std::vector<std::int64_t>{t0 - 33'300'543'334, t0, 0, t0 + 7, t0 + 86'400'000'000},
      one_blank);
  add("tod", pq::PhysicalType::Int64, pq::LogicalType::time(pq::TimeUnit::Micros, false),
      std::vector<std::int64_t>{28'861'000'001, 0, 0, 86'399'999'999, 43'200'000'000}, one_blank);
  add("tod_ms", pq::PhysicalType::Int32, pq::LogicalType::time(pq::TimeUnit::Millis, true),
      std::vector<std::int32_t>{1, 86'399'999, 0, 3'600'000, 45'296'789});
  add("tod_ns", pq::PhysicalType::Int64, pq::LogicalType::time(pq::TimeUnit::Nanos, false),
      std::vector<std::int64_t>{28'861'000'001'001, 1, 0, 86'399'999'999'999, 5}, one_blank);
  std::vector<pq::Int96> intervals(5);
  const std::vector<std::array<std::uint32_t, 3>> months_days_millis{
      {0, 0, 2'220'000}, {0, 1, 16'740'500}, {0, 0, 0}, {1, 2, 3}, {0, 0, 1}};
  for (std::size_t row = 0; row < intervals.size(); ++row)
    std::memcpy(intervals[row].data(), months_days_millis[row].data(), 12);
  table.columns.push_back({"dur",
                           pq::PhysicalType::FixedLenByteArray,
                           {.kind = pq::LogicalType::Kind::Interval},
                           12,
                           std::move(intervals),
                           one_blank});
  const auto path = folder / "every kind.parquet";
  pq::write_parquet_file(path, table);
  return path;
}

// What the file's channels are as the program holds them: the time axis (its values), then per
// channel its name, type, measure, kind of time and every value (NaN as NaN), each read whole.
struct Channel {
  std::string name;
  data::DataType type;
  data::Measure measure;
  data::TimeKind kind;
  std::vector<double> values;  // 32-bit values as the doubles they widen to

  bool operator==(const Channel& other) const {
    return name == other.name && type == other.type && measure == other.measure &&
           kind == other.kind && std::ranges::equal(values, other.values, [](double a, double b) {
             return a == b || (std::isnan(a) && std::isnan(b));
           });
  }
  friend void PrintTo(const Channel& c, std::ostream* os) {
    *os << c.name << " " << data::to_string(c.type)
        << " seconds=" << (c.measure == data::Measure::Seconds)
        << " kind=" << static_cast<int>(c.kind.of) << "/" << static_cast<int>(c.kind.unit) << "/"
        << c.kind.zoned << " " << ::testing::PrintToString(c.values);
  }
};

std::vector<Channel> channels_of(const files::FileModel& model) {
  std::vector<Channel> channels;
  for (const std::string& name : model.df->names()) {
    const bool axis = name == data::index_column_name;
    const data::ColumnPtr column = axis ? model.time_seconds() : model.column(name);
    // The axis is its seconds and the unit and zone of its times, whatever its column was.
    Channel channel{name,
                    column->type(),
                    axis ? data::Measure::Number : column->measure(),
                    column->time_kind(),
                    {}};
    column->visit_values([&]<class Values>(const Values& values) {
      if constexpr (std::is_same_v<Values, std::span<const float>> ||
                    std::is_same_v<Values, std::span<const double>>)
        channel.values.assign(values.begin(), values.end());
    });
    channels.push_back(std::move(channel));
  }
  return channels;
}

std::vector<std::pair<std::string, std::string>> every_channel(const files::FileModel& model) {
  std::vector<std::pair<std::string, std::string>> columns;
  for (const std::string& name : model.df->names())
    if (name != data::index_column_name) columns.emplace_back(name, name);
  return columns;
}

// A Parquet file on an axis of nanoseconds in UTC, with durations that no INTERVAL holds, as an
// export writes them: seconds marked as durations to the microsecond and to the nanosecond, and
// milliseconds below zero.
std::filesystem::path marked_durations_parquet(const std::filesystem::path& folder) {
  const std::int64_t t0 = 1773567000LL * 1'000'000'000 + 250'001'007;
  pq::Table table;
  table.num_rows = 4;
  table.columns.push_back(
      {"time",
       pq::PhysicalType::Int64,
       pq::LogicalType::timestamp(pq::TimeUnit::Nanos, true),
       0,
       std::vector<std::int64_t>{t0, t0 + 1, t0 + 999'999'999, t0 + 86'400'000'000'123},
       {}});
  pq::WriteOptions options;
  const auto add = [&](std::string name, std::vector<double> seconds, int scale) {
    options.key_value_metadata.push_back(pq::duration_seconds_mark(name, scale));
    table.columns.push_back(
        {std::move(name), pq::PhysicalType::Double, {}, 0, std::move(seconds), {1, 1, 0, 1}});
  };
  add("call_duration", {90'067.037, 367'919.654321, 0, -0.000001}, 6);
  add("lap_ns", {1e-9, 0.000000123, 0, 90'000.000000005}, 9);
  add("drift_ms", {-1.5, 0.001, 0, 1e7}, 3);
  const auto path = folder / "marked durations.parquet";
  pq::write_parquet_file(path, table, options);
  return path;
}

// A CSV of every kind of time text holds, on an axis of nanoseconds with offsets (from a whole
// microsecond: the file's start is kept to the microsecond, which its channels count from):
// date-times naive and zoned, to the microsecond and to the nanosecond, dates (apart from the times
// of day), times of day, durations past a day (by their values and by their name), numbers, blanks.
std::filesystem::path every_kind_csv(const std::filesystem::path& folder) {
  const auto path = folder / "every kind.csv";
  test::write_file(path,
                   "time,day,num,ev,ev_ns_tz,tod,tod_ns,outage,dur_ns\n"
                   "2026-03-15 09:30:00.250001+01:00,2026-03-15,1.5,2026-02-13 00:15:00.249878,"
                   "2026-03-15 09:30:00.250001007Z,08:01:01.000001,08:01:01.000001001,"
                   "102:11:59.654321,0:00:01.000000001\n"
                   "2026-03-15 09:30:00.750001+01:00,2026-03-16,-2.25,2026-03-15 09:30:00,"
                   "2026-03-15 09:30:00.250999999Z,00:00:00,00:00:00.000000001,0:37:00,26:00:00\n"
                   "2026-03-15 09:30:01+01:00,,1e10,,2026-03-15 09:30:00.250000999Z,,,,\n"
                   "2026-03-15 10:30:00.25+01:00,1969-12-31,0.1,2026-03-15 09:30:00.250002,,"
                   "23:59:59.999999,23:59:59.999999999,25:00:00.5,0:00:00.000000005\n"
                   "2026-03-16 09:30:00.000000123+01:00,2027-03-15,3,2023-11-14 22:13:20,"
                   "2026-03-15 10:30:00.000000123Z,12:00:00,00:00:00.000000005,90067:00:00.037,"
                   "1:00:00\n");
  return path;
}

// Files whose export once came back other than they were: an axis whose first stamp has digits
// past the microsecond (naive and zoned), and dates whose times of day stand apart from them
// (the axis is the dates, then, and the times of day a channel beside it).
std::filesystem::path nanosecond_start_csv(const std::filesystem::path& folder, const char* zone) {
  const auto path = folder / (std::string("nanosecond start") + zone + ".csv");
  std::string text = "Time,V\n";
  for (int row = 0; row < 5; ++row)
    text += "2024-01-01T00:00:0" + std::to_string(row) + ".123456789" + zone + "," +
            std::to_string(row) + "\n";
  test::write_file(path, text);
  return path;
}

// An axis and a date-time channel to the nanosecond whose first stamps are no whole microsecond,
// far enough from 1970 that their seconds cannot tell the nanoseconds apart: 2024-01-01
// 00:00:00.123456780, 00:00:01.123456781 and on, beside 00:00:00.987654320 and on; as nine
// digits of CSV text (naive, or with an offset) and as a Parquet TIMESTAMP of nanoseconds (naive,
// or adjusted to UTC).
constexpr data::Instant first_nanosecond_stamp{1'704'067'200'123'456, 780};

std::filesystem::path nanosecond_channel_csv(const std::filesystem::path& folder,
                                             const char* zone) {
  const auto path = folder / (std::string("nanosecond channel") + zone + ".csv");
  std::string text = "Time,ev,V\n";
  for (int row = 0; row < 4; ++row)
    text += fmt::format(
        "2024-01-01 00:00:0{0}.12345678{0}{1},2024-01-01 00:00:0{0}.98765432{0}{1},{0}\n", row,
        zone);
  test::write_file(path, text);
  return path;
}

std::filesystem::path nanosecond_channel_parquet(const std::filesystem::path& folder, bool zoned) {
  constexpr std::int64_t t0 = 1'704'067'200'123'456'780;
  constexpr std::int64_t second = 1'000'000'000;
  pq::Table table;
  table.num_rows = 4;
  const pq::LogicalType nanos = pq::LogicalType::timestamp(pq::TimeUnit::Nanos, zoned);
  table.columns.push_back(
      {"ts",
       pq::PhysicalType::Int64,
       nanos,
       0,
       std::vector<std::int64_t>{t0, t0 + second + 1, t0 + 2 * second + 2, t0 + 3 * second + 3},
       {}});
  table.columns.push_back(
      {"ev",
       pq::PhysicalType::Int64,
       nanos,
       0,
       std::vector<std::int64_t>{t0 + 864'197'540, 0, t0 - 1, t0 + 3 * second + 864'197'543},
       {1, 0, 1, 1}});
  // The same instants as text, which the loaders read as date-times of their own.
  pq::Strings texts;
  for (const char* text : {"2024-01-01 00:00:00.987654320", "", "2024-01-01 00:00:00.123456779",
                           "2024-01-01 00:00:03.987654323"})
    texts.push_back(text);
  table.columns.push_back({"ev_text",
                           pq::PhysicalType::ByteArray,
                           pq::LogicalType::string(),
                           0,
                           std::move(texts),
                           {1, 0, 1, 1}});
  table.columns.push_back(
      {"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{1.5, -2, 3, 4}, {}});
  const auto path =
      folder / (std::string("nanosecond channel") + (zoned ? " utc" : "") + ".parquet");
  pq::write_parquet_file(path, table);
  return path;
}

// An axis and a date-time channel whose stamps write an offset from data row `from_row` on, or
// with `zoned_first` up to it: a column of both kinds, zoned, its stamps that write none read as
// UTC. As CSV text and as Parquet text.
std::vector<std::string> stamps_zoned_from(std::size_t from_row, bool zoned_first) {
  std::vector<std::string> stamps;
  for (std::size_t row = 1; row <= 2'500; ++row)
    stamps.push_back(fmt::format("2024-01-01T{:02}:{:02}:{:02}.25{}", row / 3600, row / 60 % 60,
                                 row % 60, (row >= from_row) != zoned_first ? "+02:00" : ""));
  return stamps;
}

std::filesystem::path zoned_from_row_csv(const std::filesystem::path& folder, std::size_t from_row,
                                         bool zoned_first) {
  const auto path =
      folder / fmt::format("zoned {} row {}.csv", zoned_first ? "to" : "from", from_row);
  std::string text = "Time,ev,V\n";
  const std::vector<std::string> stamps = stamps_zoned_from(from_row, zoned_first);
  for (std::size_t row = 0; row < stamps.size(); ++row)
    text += fmt::format("{},{},{}\n", stamps[row], stamps[stamps.size() - 1 - row], row);
  test::write_file(path, text);
  return path;
}

std::filesystem::path zoned_from_row_parquet(const std::filesystem::path& folder,
                                             std::size_t from_row, bool zoned_first) {
  const std::vector<std::string> stamps = stamps_zoned_from(from_row, zoned_first);
  pq::Table table;
  table.num_rows = stamps.size();
  pq::Strings times, channel;
  std::vector<double> values;
  for (std::size_t row = 0; row < stamps.size(); ++row) {
    times.push_back(stamps[row]);
    channel.push_back(stamps[stamps.size() - 1 - row]);
    values.push_back(static_cast<double>(row));
  }
  table.columns.push_back(
      {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(times), {}});
  table.columns.push_back(
      {"ev", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(channel), {}});
  table.columns.push_back({"V", pq::PhysicalType::Double, {}, 0, std::move(values), {}});
  const auto path =
      folder / fmt::format("zoned {} row {}.parquet", zoned_first ? "to" : "from", from_row);
  pq::write_parquet_file(path, table);
  return path;
}

std::filesystem::path times_apart_from_dates_csv(const std::filesystem::path& folder) {
  const auto path = folder / "times apart.csv";
  std::string text = "Date,Site,Time,V\n";
  for (int row = 0; row < 6; ++row)
    text += "2024-01-0" + std::to_string(1 + row / 3) + ",A,0" + std::to_string(row) + ":07:00," +
            std::to_string(row) + "\n";
  test::write_file(path, text);
  return path;
}

// Files whose time axis is dates alone, with a date, a channel of numbers and a time of day
// beside it: a CSV of ISO dates, a Parquet DATE column and a workbook's column of cells shown as
// dates; and a CSV of date-times all at midnight beside a time of day.
std::filesystem::path written(const std::filesystem::path& path, std::string_view text) {
  test::write_file(path, text);
  return path;
}

std::filesystem::path dates_axis_csv(const std::filesystem::path& folder) {
  return written(folder / "dates axis.csv",
                 "Date,Due,V,Start\n2024-01-01,2024-02-01,1.5,08:00:00\n"
                 "2024-01-02,,-2,\n2024-01-03,1969-12-31,3,23:59:59.5\n");
}

std::filesystem::path midnights_axis_csv(const std::filesystem::path& folder) {
  return written(folder / "midnights axis.csv",
                 "Time,V,Start\n2024-01-01 00:00:00,1.5,08:00:00\n"
                 "2024-01-02 00:00:00,-2,\n2024-01-03 00:00:00,3,23:59:59.5\n");
}

std::filesystem::path dates_axis_parquet(const std::filesystem::path& folder) {
  pq::Table table;
  table.num_rows = 3;
  table.columns.push_back({"Date",
                           pq::PhysicalType::Int32,
                           pq::LogicalType::date(),
                           0,
                           std::vector<std::int32_t>{19723, 19724, 19725},
                           {}});
  table.columns.push_back({"Due",
                           pq::PhysicalType::Int32,
                           pq::LogicalType::date(),
                           0,
                           std::vector<std::int32_t>{19754, 0, -1},
                           {1, 0, 1}});
  table.columns.push_back(
      {"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{1.5, -2, 3}, {}});
  table.columns.push_back({"Start",
                           pq::PhysicalType::Int64,
                           pq::LogicalType::time(pq::TimeUnit::Micros, false),
                           0,
                           std::vector<std::int64_t>{28'800'000'000, 0, 86'399'500'000},
                           {1, 0, 1}});
  const auto path = folder / "dates axis.parquet";
  pq::write_parquet_file(path, table);
  return path;
}

// Dates written as text.
std::filesystem::path text_dates_axis_parquet(const std::filesystem::path& folder) {
  pq::Table table;
  table.num_rows = 3;
  pq::Strings dates;
  for (const char* date : {"2024-01-01", "2024-01-02", "2024-01-03"}) dates.push_back(date);
  table.columns.push_back(
      {"Date", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(dates), {}});
  table.columns.push_back(
      {"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{1.5, -2, 3}, {}});
  const auto path = folder / "text dates axis.parquet";
  pq::write_parquet_file(path, table);
  return path;
}

std::filesystem::path dates_axis_xlsx(const std::filesystem::path& folder) {
  namespace fx = formats::excel::fixtures;
  // Style 1 shows a cell as a date (built-in format 14).
  const std::string styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
  std::string rows =
      R"(<row r="1"><c r="A1" t="str"><v>Date</v></c><c r="B1" t="str"><v>V</v></c></row>)";
  for (int row = 0; row < 3; ++row)
    rows += fmt::format(
        R"(<row r="{0}"><c r="A{0}" s="1"><v>{1}</v></c><c r="B{0}"><v>{2}</v></c></row>)", row + 2,
        45292 + row, row * 1.5);
  const auto bytes = fx::xlsx_package(fx::worksheet(rows), "", styles);
  const auto path = folder / "dates axis.xlsx";
  test::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// What the program writes of a file, its loaders read back as the same file: every kind of
// column, each unit and zone, from a CSV and from Parquet, loaded eagerly or on demand, exported
// to CSV and to Parquet and opened again, gives the same channels with the same kinds and the
// same values, on the same axis to the bit, counted from the same first instant to the
// nanosecond. Text holds no unit: a time read back from CSV is to the nanosecond where its text
// needs more than six digits, otherwise to the microsecond.
TEST(ExportFileData, EveryKindOfChannelComesBackAsItWasThroughCsvAndParquet) {
  test::TempHome home;
  struct Source {
    std::filesystem::path path;
    std::vector<std::string> to_the_nanosecond;  // the columns of times finer than a microsecond
    bool on_demand = true;                       // the loader reads the file on demand too
    // The first stamp, where it is no whole microsecond (the instant counted from UTC).
    std::optional<data::Instant> first_stamp = std::nullopt;
  };
  // 2024-01-01 02:00 at +02:00 is midnight in UTC.
  constexpr data::Instant nanosecond_start{1'704'067'200'123'456, 789};
  std::vector<Source> sources{
      {every_kind_parquet(home.path()), {"ev_ns", "tod_ns"}},
      {marked_durations_parquet(home.path()),
       {"__index__", "lap_ns"},
       true,
       data::Instant{1'773'567'000'250'001, 7}},
      {every_kind_csv(home.path()), {"__index__", "ev_ns_tz", "tod_ns", "dur_ns"}},
      {nanosecond_start_csv(home.path(), ""), {"__index__"}, true, nanosecond_start},
      {nanosecond_start_csv(home.path(), "+02:00"),
       {"__index__"},
       true,
       data::Instant{nanosecond_start.micros - 7'200'000'000, nanosecond_start.nanos}},
      {nanosecond_channel_csv(home.path(), ""), {"__index__", "ev"}, true, first_nanosecond_stamp},
      {nanosecond_channel_csv(home.path(), "+02:00"),
       {"__index__", "ev"},
       true,
       data::Instant{first_nanosecond_stamp.micros - 7'200'000'000, first_nanosecond_stamp.nanos}},
      {nanosecond_channel_parquet(home.path(), false),
       {"__index__", "ev", "ev_text"},
       true,
       first_nanosecond_stamp},
      {nanosecond_channel_parquet(home.path(), true),
       {"__index__", "ev", "ev_text"},
       true,
       first_nanosecond_stamp},
      {times_apart_from_dates_csv(home.path()), {}},
      {dates_axis_csv(home.path()), {}},
      {midnights_axis_csv(home.path()), {}},
      {dates_axis_parquet(home.path()), {}},
      {text_dates_axis_parquet(home.path()), {}},
      {dates_axis_xlsx(home.path()), {}, false},
  };
  for (const bool zoned_first : {false, true}) {
    sources.push_back({zoned_from_row_csv(home.path(), 2'000, zoned_first), {}});
    sources.push_back({zoned_from_row_parquet(home.path(), 2'000, zoned_first), {}});
  }
  for (const Source& source : sources)
    for (const bool lazy : {false, true}) {
      if (lazy && !source.on_demand) continue;
      const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", lazy ? -1 : 100000}};
      const auto loaded = loaders::load_file_model(source.path);
      ASSERT_TRUE(loaded) << source.path;
      ASSERT_EQ(loaded->is_lazy(), lazy);
      const std::vector<Channel> before = channels_of(*loaded);
      EXPECT_EQ(loaded->metadata.start_instant(), source.first_stamp) << source.path;
      for (const char* name : {"out.csv", "out.parquet"}) {
        SCOPED_TRACE(source.path.filename().string() + " to " + name +
                     (lazy ? ", on demand" : ", eager"));
        const auto path = home.path() / name;
        loaders::export_file_data(*loaded, every_channel(*loaded), path);
        const auto again = loaders::load_file_model(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->metadata.is_datetime(), loaded->metadata.is_datetime());
        EXPECT_EQ(again->metadata.start_time(), loaded->metadata.start_time());
        EXPECT_EQ(again->metadata.start_instant(), source.first_stamp);
        std::vector<Channel> expected = before;
        if (path.extension() == ".csv")
          for (Channel& channel : expected)
            if (channel.kind.of != data::TimeKind::Of::None)
              channel.kind.unit = std::ranges::count(source.to_the_nanosecond, channel.name)
                                      ? data::TimeKind::Unit::Nanos
                                      : data::TimeKind::Unit::Micros;
        EXPECT_THAT(channels_of(*again), ::testing::ContainerEq(expected));
      }
    }
}

// A date-time channel counts from the axis' first stamp to the nanosecond, whether its column
// held date-times or text, eagerly or on demand.
TEST(ExportFileData, DateTimesBesideAnAxisOfNanosecondsCountFromItsFirstStamp) {
  test::TempHome home;
  for (const bool zoned : {false, true})
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(zoned ? "zoned" : "naive") + (lazy ? ", on demand" : ", eager"));
      const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", lazy ? -1 : 100000}};
      const auto loaded = loaders::load_file_model(nanosecond_channel_parquet(home.path(), zoned));
      ASSERT_TRUE(loaded);
      const auto values = [&](const char* name) {
        const auto seconds = loaded->column(name)->float64();
        return std::vector<double>(seconds.begin(), seconds.end());
      };
      const std::vector<double> stamps = values("ev");
      EXPECT_EQ(std::llround(stamps[0] * 1e9), 864'197'540) << "00:00:00.98765432 from .12345678";
      EXPECT_THAT(values("ev_text"),
                  ElementsAre(stamps[0], ::testing::IsNan(), stamps[2], stamps[3]));
    }
}

// An axis read from dates alone is written as dates (a Parquet DATE, ISO dates in CSV), from
// every loader and path that reads one, with a time of day beside it kept apart from it.
TEST(ExportFileData, AnAxisOfDatesIsWrittenAsDates) {
  test::TempHome home;
  // The text dates' format is one the user added, so that no time column question names it.
  const test::ScopedPreferences formats{
      {"datetime_formats", core::Json::array({"%Y-%m-%d %H:%M:%S", "%Y-%m-%d"})}};
  const struct {
    std::filesystem::path path;
    bool on_demand;
    std::string header;  // of the CSV export
  } sources[] = {
      {dates_axis_csv(home.path()), true, "time,Due,V,Start"},
      {dates_axis_parquet(home.path()), true, "time,Due,V,Start"},
      {text_dates_axis_parquet(home.path()), true, "time,V"},
      {dates_axis_xlsx(home.path()), false, "time,V"},
  };
  for (const auto& source : sources)
    for (const bool lazy : {false, true}) {
      if (lazy && !source.on_demand) continue;
      SCOPED_TRACE(source.path.filename().string() + (lazy ? ", on demand" : ", eager"));
      const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", lazy ? -1 : 100000}};
      const auto loaded = loaders::load_file_model(source.path);
      ASSERT_TRUE(loaded);
      EXPECT_EQ(loaded->time_seconds()->time_kind().of, data::TimeKind::Of::Date);
      loaders::export_file_data(*loaded, every_channel(*loaded), home.path() / "out.csv");
      const std::string csv = test::read_file(home.path() / "out.csv");
      const auto lines = core::split(csv, '\n');
      ASSERT_GE(lines.size(), 4u);
      EXPECT_EQ(lines[0], source.header);
      for (std::size_t row = 1; row <= 3; ++row)
        EXPECT_THAT(std::string(lines[row]),
                    ::testing::StartsWith(fmt::format("2024-01-0{},", row)));
      loaders::export_file_data(*loaded, every_channel(*loaded), home.path() / "out.parquet");
      const auto table = pq::ParquetFile::open(home.path() / "out.parquet").read();
      EXPECT_EQ(table.columns[0].logical_type, pq::LogicalType::date());
      EXPECT_THAT(std::get<std::vector<std::int32_t>>(table.columns[0].data),
                  ElementsAre(19723, 19724, 19725));
    }
}

// The battery testers' exports whose elapsed times run past a day: each table with that column,
// exported to CSV and to Parquet and opened again, eager and on demand, gives the same channels
// with the same kinds and every elapsed value.
TEST(ExportFileData, ElapsedTimesPastADayOfTheTestersExportsComeBackAsTheyWere) {
  test::TempHome home;
  const std::pair<const char*, const char*> files[] = {
      {"neware_uio.csv", "Cumulative Time"},
      {"neware_regular_export_ife.csv", "Total Time"},
      {"neware_bts_custom_data_003.xls", "Relative Time(h_min_s.ms)"},
  };
  std::size_t read = 0;
  for (const auto& [file, elapsed] : files) {
    const auto real = test::real_file(file);
    if (!real) continue;
    ++read;
    for (const bool lazy : {false, true}) {
      const test::ScopedPreferences on_demand{{"lazy_load_threshold_mb", lazy ? -1 : 100000}};
      for (const auto& table : loaders::load_single_file(*real)) {
        if (!table.model->df->contains(elapsed)) continue;
        const std::vector<Channel> before = channels_of(*table.model);
        for (const char* name : {"out.csv", "out.parquet"}) {
          SCOPED_TRACE(table.name + " to " + name + (lazy ? ", on demand" : ", eager"));
          const auto path = home.path() / name;
          loaders::export_file_data(*table.model, every_channel(*table.model), path);
          const auto again = loaders::load_file_model(path);
          ASSERT_TRUE(again);
          // Text holds no unit: the times of these files come back from CSV to the microsecond.
          std::vector<Channel> expected = before;
          if (path.extension() == ".csv")
            for (Channel& channel : expected)
              if (channel.kind.of != data::TimeKind::Of::None)
                channel.kind.unit = data::TimeKind::Unit::Micros;
          EXPECT_THAT(channels_of(*again), ::testing::ContainerEq(expected));
        }
      }
    }
  }
  if (read == 0) GTEST_SKIP() << "the testers' exports are not at hand";
}

// Every kind of time is a channel to start with; the text is left out.
TEST(ExportFileData, EveryKindOfTimeInTheFixturesIsAChannel) {
  test::TempHome home;
  const auto names_of = [](const std::filesystem::path& path) {
    const auto loaded = loaders::load_file_model(path);
    std::vector<std::pair<std::string, int>> names;
    if (!loaded) return names;
    for (const Channel& channel : channels_of(*loaded))
      names.emplace_back(channel.name, static_cast<int>(channel.kind.of));
    return names;
  };
  using P = std::pair<std::string, int>;
  EXPECT_THAT(names_of(every_kind_parquet(home.path())),
              ElementsAre(P{"__index__", 1}, P{"blanks", 0}, P{"day", 2}, P{"dur", 4}, P{"ev", 1},
                          P{"ev_ms", 1}, P{"ev_ns", 1}, P{"ev_tz", 1}, P{"float", 0}, P{"nan", 0},
                          P{"num", 0}, P{"tod", 3}, P{"tod_ms", 3}, P{"tod_ns", 3}));
  EXPECT_THAT(
      names_of(marked_durations_parquet(home.path())),
      ElementsAre(P{"__index__", 1}, P{"call_duration", 4}, P{"drift_ms", 4}, P{"lap_ns", 4}));
  EXPECT_THAT(
      names_of(every_kind_csv(home.path())),
      ElementsAre(P{"__index__", 1}, P{"day", 2}, P{"dur_ns", 4}, P{"ev", 1}, P{"ev_ns_tz", 1},
                  P{"num", 0}, P{"outage", 4}, P{"tod", 3}, P{"tod_ns", 3}));
}

// Each kind of time is written in its own Parquet type and unit, and as its own ISO text in CSV
// (the shown values are those of every_kind_parquet).
TEST(ExportFileData, WritesEachKindOfTimeAsWhatItIs) {
  test::TempHome home;
  const auto loaded = loaders::load_file_model(every_kind_parquet(home.path()));
  ASSERT_TRUE(loaded);
  const std::vector<std::pair<std::string, std::string>> columns{
      {"ev", "ev"},   {"ev_ms", "ev_ms"}, {"ev_ns", "ev_ns"},   {"ev_tz", "ev_tz"},
      {"day", "day"}, {"tod", "tod"},     {"tod_ms", "tod_ms"}, {"tod_ns", "tod_ns"},
      {"dur", "dur"}, {"num", "numbers"}};
  loaders::export_file_data(*loaded, columns, home.path() / "out.parquet");
  const auto table = pq::ParquetFile::open(home.path() / "out.parquet").read();
  struct Written {
    const char* name;
    pq::PhysicalType type;
    pq::LogicalType logical;
  };
  for (const auto& [name, type, logical] : {
           Written{"time", pq::PhysicalType::Int64,
                   pq::LogicalType::timestamp(pq::TimeUnit::Micros, false)},
           Written{"ev", pq::PhysicalType::Int64,
                   pq::LogicalType::timestamp(pq::TimeUnit::Micros, false)},
           Written{"ev_ms", pq::PhysicalType::Int64,
                   pq::LogicalType::timestamp(pq::TimeUnit::Millis, false)},
           Written{"ev_ns", pq::PhysicalType::Int64,
                   pq::LogicalType::timestamp(pq::TimeUnit::Nanos, false)},
           Written{"ev_tz", pq::PhysicalType::Int64,
                   pq::LogicalType::timestamp(pq::TimeUnit::Micros, true)},
           Written{"day", pq::PhysicalType::Int32, pq::LogicalType::date()},
           Written{"tod", pq::PhysicalType::Int64,
                   pq::LogicalType::time(pq::TimeUnit::Micros, false)},
           Written{"tod_ms", pq::PhysicalType::Int32,
                   pq::LogicalType::time(pq::TimeUnit::Millis, true)},
           Written{"tod_ns", pq::PhysicalType::Int64,
                   pq::LogicalType::time(pq::TimeUnit::Nanos, false)},
           Written{"dur",
                   pq::PhysicalType::FixedLenByteArray,
                   {.kind = pq::LogicalType::Kind::Interval}},
           Written{"numbers", pq::PhysicalType::Float, {}},
       }) {
    SCOPED_TRACE(name);
    const pq::Column* column = table.find(name);
    ASSERT_TRUE(column);
    EXPECT_EQ(column->physical_type, type);
    EXPECT_EQ(column->logical_type, logical);
  }
  EXPECT_THAT(std::get<std::vector<std::int64_t>>(table.find("ev_tz")->data)[0],
              1773567000250001 - 33'300'543'334);
  EXPECT_THAT(std::get<std::vector<std::int32_t>>(table.find("day")->data),
              ElementsAre(20527, 20528, 0, -1, 20892));

  loaders::export_file_data(*loaded, columns, home.path() / "out.csv");
  const std::string csv = test::read_file(home.path() / "out.csv");
  // A date asked for beside times of day is written apart from them, so that none is joined
  // with it on opening: the times of day and durations go first.
  EXPECT_EQ(csv.substr(0, csv.find('\n', csv.find('\n') + 1)),
            "time,tod,tod_ms,tod_ns,dur,ev,ev_ms,ev_ns,ev_tz,day,numbers\n"
            "2026-03-15 09:30:00.250001,08:01:01.000001,00:00:00.001+00:00,08:01:01.000001001,"
            "0:37:00.000,2026-02-13 00:15:00.249878,2026-03-15 09:30:00.123,"
            "2026-03-15 09:30:00.250001007,2026-03-15 00:14:59.706667+00:00,2026-03-15,1.5");
}

// Times that their Parquet type cannot hold are written as their seconds, marked with their kind
// and unit, and open as such: durations that an INTERVAL cannot hold (below zero, finer than a
// millisecond, seconds that its milliseconds do not give back to the bit), and times of day
// outside the day that a TIME counts within (a clock that ends its days at 24:00, naive or in
// UTC, in each unit). Through CSV, the same times come back as the same kind and seconds.
TEST(ExportFileData, TimesTheirParquetTypeCannotHoldAreWrittenAsMarkedSeconds) {
  test::TempFolder folder;
  using Of = data::TimeKind::Of;
  using Unit = data::TimeKind::Unit;
  using Type = pq::PhysicalType;
  const double blank = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    const char* name;
    data::TimeKind kind;
    std::vector<double> seconds;  // the last row blank
    Type written;                 // Type::Double: marked seconds
    Unit unit_from_csv;
  } cases[] = {
      {"held_dur",
       {Of::Duration, Unit::Millis},
       {0.5, 90'000, blank},
       Type::FixedLenByteArray,
       Unit::Micros},
      {"negative_dur", {Of::Duration, Unit::Millis}, {-1, 2, blank}, Type::Double, Unit::Micros},
      {"finer_dur", {Of::Duration, Unit::Micros}, {0.000001, 2, blank}, Type::Double, Unit::Micros},
      {"clock",
       {Of::TimeOfDay, Unit::Micros},
       {0, 86'399.999999, blank},
       Type::Int64,
       Unit::Micros},
      {"eod_ms",
       {Of::TimeOfDay, Unit::Millis},
       {86'399.999, 88'022, blank},
       Type::Double,
       Unit::Micros},
      {"eod_us",
       {Of::TimeOfDay, Unit::Micros},
       {43'200.25, 89'999.5, blank},
       Type::Double,
       Unit::Micros},
      {"eod_ns",
       {Of::TimeOfDay, Unit::Nanos},
       {1e-9, 89'999.000000001, blank},
       Type::Double,
       Unit::Nanos},
      {"eod_utc",
       {Of::TimeOfDay, Unit::Millis, true},
       {1, 86'400, blank},
       Type::Double,
       Unit::Micros},
  };
  std::vector<data::Field> fields{{"__index__", data::make_column(std::vector<double>{0, 1, 2})}};
  std::vector<std::pair<std::string, std::string>> columns;
  for (const Case& c : cases) {
    fields.emplace_back(c.name, data::make_column(c.seconds, data::Validity{1, 1, 0},
                                                  data::Measure::Seconds, c.kind));
    columns.emplace_back(c.name, c.name);
  }
  auto model = sample_model();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  for (const char* name : {"out.parquet", "out.csv"}) {
    const auto path = folder.path() / name;
    loaders::export_file_data(*model, columns, path);
    const bool parquet = path.extension() == ".parquet";
    const auto table = parquet ? pq::ParquetFile::open(path).read() : pq::Table{};
    const auto again = loaders::load_file_model(path);
    ASSERT_TRUE(again) << name;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " through " + name);
      if (parquet) {
        const pq::Column* written = table.find(c.name);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->physical_type, c.written);
        if (c.written == Type::Double)
          EXPECT_THAT(std::get<std::vector<double>>(written->data),
                      ElementsAre(c.seconds[0], c.seconds[1], ::testing::_));
      }
      const data::ColumnPtr column = again->column(c.name);
      EXPECT_EQ(column->type(), data::DataType::Float64);
      data::TimeKind kind = c.kind;
      if (!parquet) kind.unit = c.unit_from_csv;
      EXPECT_EQ(column->time_kind(), kind);
      EXPECT_THAT(column->float64(), ElementsAre(c.seconds[0], c.seconds[1], ::testing::IsNan()));
      EXPECT_FALSE(column->is_valid(2));
    }
  }
}

// A date asked for beside times of day or durations is written apart from them, where another
// channel can stand between: each export opens with the kinds it was given.
TEST(ExportFileData, ADateIsWrittenApartFromTimesOfDayAndDurations) {
  test::TempHome home;
  using Of = data::TimeKind::Of;
  const auto seconds = [](std::vector<double> values, Of of) {
    return data::make_column(std::move(values), data::Validity{}, data::Measure::Seconds,
                             data::TimeKind{.of = of});
  };
  auto model = sample_model();
  model->df = std::make_shared<data::Dataset>(
      std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 900})},
                               {"date", seconds({-34'200, 52'200}, Of::Date)},
                               {"tod", seconds({3600, 7200.5}, Of::TimeOfDay)},
                               {"dur", seconds({90'000, 1.25}, Of::Duration)},
                               {"num", data::make_column(std::vector<float>{1, 2})}});
  model->metadata.set_is_datetime(true);
  model->metadata.set_start_time(1773567000.0);  // 2026-03-15 09:30:00
  const struct {
    std::vector<std::string> asked;
    std::string header;
  } cases[] = {
      {{"date", "tod", "dur", "num"}, "time,date,num,tod,dur"},
      {{"num", "date", "dur"}, "time,dur,num,date"},
      {{"tod", "date", "num"}, "time,date,num,tod"},
      {{"date", "num", "tod"}, "time,date,num,tod"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const std::string& name : c.asked) columns.emplace_back(name, name);
    for (const char* name : {"out.csv", "out.parquet"}) {
      SCOPED_TRACE(c.header + " to " + name);
      const auto path = home.path() / name;
      loaders::export_file_data(*model, columns, path);
      if (path.extension() == ".csv") {
        const std::string text = test::read_file(path);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.header);
      }
      const auto again = loaders::load_file_model(path);
      ASSERT_TRUE(again);
      for (const std::string& name : c.asked)
        EXPECT_EQ(again->column(name)->time_kind().of, model->column(name)->time_kind().of) << name;
    }
  }
}

// A column of stamps whose first digits past the microsecond stand at data row `finer_from`
// (from 1), the rows before it written to the millisecond: the axis (`Time`, a second a row from
// 2020-01-01 00:00:00) and a date-time channel (`Ev`, six hours later), as text in a CSV, a
// Parquet file and a workbook. Every row's stamp, in nanoseconds since 2020-01-01 00:00:00.
struct LateNanoseconds {
  std::size_t rows;
  std::vector<std::string> time, event;
  std::vector<std::int64_t> time_ns, event_ns;

  explicit LateNanoseconds(std::size_t finer_from)
      : rows(std::max<std::size_t>(finer_from + 20, 300)) {
    for (std::size_t row = 0; row < rows; ++row) {
      const bool finer = row + 1 >= finer_from;
      const int hours = static_cast<int>(row / 3600), minutes = static_cast<int>(row / 60 % 60),
                seconds = static_cast<int>(row % 60);
      const std::string clock = fmt::format(":{:02}:{:02}", minutes, seconds);
      time.push_back(fmt::format("2020-01-0{} {:02}{}.{}", 1 + hours / 24, hours % 24, clock,
                                 finer ? "123456789" : "123"));
      event.push_back(fmt::format("2020-01-0{} {:02}{}.{}", 1 + (hours + 6) / 24, (hours + 6) % 24,
                                  clock, finer ? "500000001" : "5"));
      const std::int64_t second = static_cast<std::int64_t>(row) * 1'000'000'000;
      time_ns.push_back(second + (finer ? 123'456'789 : 123'000'000));
      event_ns.push_back(second + 6 * 3600'000'000'000 + (finer ? 500'000'001 : 500'000'000));
    }
  }

  std::filesystem::path csv(const std::filesystem::path& folder) const {
    std::string text = "Time,Ev,V\n";
    for (std::size_t row = 0; row < rows; ++row)
      text += time[row] + "," + event[row] + "," + std::to_string(row % 7) + "\n";
    const auto path = folder / "late nanoseconds.csv";
    test::write_file(path, text);
    return path;
  }

  std::filesystem::path parquet(const std::filesystem::path& folder) const {
    pq::Table table;
    table.num_rows = static_cast<std::int64_t>(rows);
    for (const auto& [name, stamps] : {std::pair{"Time", &time}, std::pair{"Ev", &event}}) {
      pq::Strings texts;
      for (const std::string& stamp : *stamps) texts.push_back(stamp);
      table.columns.push_back(
          {name, pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(texts), {}});
    }
    std::vector<double> values(rows);
    for (std::size_t row = 0; row < rows; ++row) values[row] = static_cast<double>(row % 7);
    table.columns.push_back({"V", pq::PhysicalType::Double, {}, 0, std::move(values), {}});
    const auto path = folder / "late nanoseconds.parquet";
    pq::write_parquet_file(path, table);
    return path;
  }

  std::filesystem::path xlsx(const std::filesystem::path& folder) const {
    namespace fx = formats::excel::fixtures;
    std::string cells =
        R"(<row r="1"><c r="A1" t="str"><v>Time</v></c><c r="B1" t="str"><v>Ev</v></c>)"
        R"(<c r="C1" t="str"><v>V</v></c></row>)";
    for (std::size_t row = 0; row < rows; ++row)
      cells += fmt::format(
          R"(<row r="{0}"><c r="A{0}" t="str"><v>{1}</v></c><c r="B{0}" t="str"><v>{2}</v></c>)"
          R"(<c r="C{0}"><v>{3}</v></c></row>)",
          row + 2, time[row], event[row], row % 7);
    const auto bytes = fx::xlsx_package(fx::worksheet(cells));
    const auto path = folder / "late nanoseconds.xlsx";
    test::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }
};

// Text holds no unit: a column of stamps whose digits past the microsecond start below the rows
// that a load looks at first is to the nanosecond all the same, as the axis and as a channel,
// from every loader, eagerly and on demand, and so is what an export of it to CSV and to Parquet
// opens as: every stamp to the nanosecond, the same kinds.
TEST(ExportFileData, StampsFinerThanAMicrosecondFurtherDownKeepTheirNanoseconds) {
  test::TempHome home;
  const data::TimeKind nanos{.of = data::TimeKind::Of::DateTime,
                             .unit = data::TimeKind::Unit::Nanos};
  // Each row's seconds since the axis' first stamp, to the bit (the nanoseconds between the two
  // divided once), and the kind of the column.
  const auto expect_seconds = [&](const data::Column& column,
                                  const std::vector<std::int64_t>& stamps, std::int64_t first) {
    EXPECT_EQ(column.time_kind(), nanos);
    const std::span<const double> seconds = column.float64();
    ASSERT_EQ(seconds.size(), stamps.size());
    std::size_t differing = 0, first_differing = 0;
    for (std::size_t row = 0; row < stamps.size(); ++row)
      if (seconds[row] != static_cast<double>(stamps[row] - first) / 1e9 && differing++ == 0)
        first_differing = row;
    EXPECT_EQ(differing, 0u) << "the first at row " << first_differing;
  };
  const auto expect_stamps = [&](const files::FileModel& model, const LateNanoseconds& stamps) {
    const std::int64_t first = stamps.time_ns.front();
    const data::Instant start{1577836800'000'000 + first / 1000,
                              static_cast<std::uint16_t>(first % 1000)};
    EXPECT_EQ(model.metadata.start_time(), data::unix_seconds(start));
    if (start.nanos != 0) EXPECT_EQ(model.metadata.start_instant(), start);
    expect_seconds(*model.time_seconds(), stamps.time_ns, first);
    expect_seconds(*model.column("Ev"), stamps.event_ns, first);
  };
  for (const std::size_t finer_from : {1, 199, 200, 201, 289, 2'000, 100'000}) {
    const LateNanoseconds stamps(finer_from);
    for (const auto& [source, on_demand] :
         {std::pair{stamps.csv(home.path()), true}, std::pair{stamps.parquet(home.path()), true},
          std::pair{stamps.xlsx(home.path()), false}})
      for (const bool lazy : {false, true}) {
        if (lazy && !on_demand) continue;
        SCOPED_TRACE(fmt::format("{} from row {}{}", source.filename().string(), finer_from,
                                 lazy ? ", on demand" : ", eager"));
        const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", lazy ? -1 : 100000}};
        const auto loaded = loaders::load_file_model(source);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->is_lazy(), lazy);
        expect_stamps(*loaded, stamps);
        for (const char* name : {"out.csv", "out.parquet"}) {
          SCOPED_TRACE(name);
          const auto path = home.path() / name;
          loaders::export_file_data(*loaded, every_channel(*loaded), path);
          const auto again = loaders::load_file_model(path);
          ASSERT_TRUE(again);
          expect_stamps(*again, stamps);
        }
      }
  }
}

TEST(ExportFileData, AFileWithoutSeriesOrAnUnwritableTargetFails) {
  test::TempFolder folder;
  EXPECT_THROW(loaders::export_file_data(*sample_model(), {}, folder.path() / "x.csv"),
               std::runtime_error);
  test::write_file(folder.path() / "plain", "not a folder");
  EXPECT_ANY_THROW(loaders::export_file_data(*sample_model(), {{"U1", "U1"}},
                                             folder.path() / "plain" / "x.csv"));
}

}  // namespace
}  // namespace trazzo::sidebar
