// Export of a file's data and the CSV writer behind it, read back by our own readers.

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.hpp"
#include "core/utf8_path.hpp"
#include "formats/csv/csv_file.hpp"
#include "formats/csv/csv_writer.hpp"
#include "formats/parquet/reader.hpp"
#include "loaders/file_export.hpp"
#include "loaders/registry.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/series_tooltip.hpp"
#include "support/load_outcome.hpp"
#include "support/temp_home.hpp"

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

// Date-times come out as ISO 8601 text with the digits of the second that the column needs,
// the same for every row.
TEST(CsvWriter, WritesDateTimesWithTheFractionTheColumnNeeds) {
  using Times = std::vector<std::optional<std::int64_t>>;
  struct Case {
    Times micros;
    std::string text;
  };
  const std::int64_t start = 1773567000LL * 1'000'000;  // 2026-03-15 09:30:00
  for (const auto& [micros, text] : {
           Case{{start, start + 1'000'000}, "2026-03-15 09:30:00\n2026-03-15 09:30:01\n"},
           Case{{start, start + 500}, "2026-03-15 09:30:00.0000\n2026-03-15 09:30:00.0005\n"},
           Case{{start + 100'000, std::nullopt}, "2026-03-15 09:30:00.1\n\n"},
           Case{{start + 1}, "2026-03-15 09:30:00.000001\n"},
           Case{{-1'500'000, 0}, "1969-12-31 23:59:58.5\n1970-01-01 00:00:00.0\n"},
       }) {
    EXPECT_EQ(formats::csv::write_csv({{"time", formats::csv::Microseconds(micros)}}),
              "time\n" + text);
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
