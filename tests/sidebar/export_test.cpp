// Export of a file's data and the CSV writer behind it, read back by our own readers.

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/csv/csv_file.hpp"
#include "formats/csv/csv_writer.hpp"
#include "formats/parquet/reader.hpp"
#include "sidebar/file_menu.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/series_tooltip.hpp"
#include "support/temp_home.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;

TEST(CsvWriter, WritesShortestNumbersEmptyCellsForNanAndQuotesAwkwardNames) {
  const std::vector<double> t{0.0, 0.1, 1e-300};
  const std::vector<float> v{1.5f, std::numeric_limits<float>::quiet_NaN(), 0.1f};
  const std::string text = formats::csv::write_csv({{"time", std::span<const double>(t)},
                                                    {"a,\"b\"", std::span<const float>(v)}});
  EXPECT_EQ(text, "time,\"a,\"\"b\"\"\"\n0,1.5\n0.1,\n1e-300,0.1\n");
  const std::vector<double> shorter{1.0};
  EXPECT_THROW(formats::csv::write_csv({{"x", std::span<const double>(t)}, {"y", std::span<const double>(shorter)}}),
               std::invalid_argument);
}

TEST(ExportTarget, AppendsTheExtensionUnlessItIsThereInAnyCase) {
  EXPECT_EQ(export_target("data", "csv"), "data.csv");
  EXPECT_EQ(export_target("data.CSV", "csv"), "data.CSV");
  EXPECT_EQ(export_target("data.parquet", "csv"), "data.parquet.csv");
  EXPECT_EQ(export_target("/tmp/x.parquet", "parquet"), "/tmp/x.parquet");
}

TEST(TooltipFormats, CountsWithThousandsSeparatorsAndValuesWithTwoDecimals) {
  EXPECT_EQ(format_count(0), "0");
  EXPECT_EQ(format_count(999), "999");
  EXPECT_EQ(format_count(123456), "123,456");
  EXPECT_EQ(format_count(1234567), "1,234,567");
  EXPECT_EQ(format_value(49.98765), "49.99");
  EXPECT_EQ(format_value(1234567.891), "1234567.89");
}

TEST(TooltipContent, SkipsNanInTheCountAndGivesNothingForAnAllNanColumn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  data::Column column(std::vector<float>{1, nan, 3});
  auto content = tooltip_content(column, data::column_statistics(column));
  ASSERT_TRUE(content);
  EXPECT_EQ(content->count, 2u);
  EXPECT_EQ(content->min, 1);
  EXPECT_EQ(content->max, 3);
  data::Column empty(std::vector<float>{nan, nan});
  EXPECT_FALSE(tooltip_content(empty, data::column_statistics(empty)));
}

std::shared_ptr<FileModel> sample_model() {
  auto df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0, 0.5, 1})},
      {"U1", std::make_shared<data::Column>(std::vector<float>{1, 2, 3})},
      {"I1", std::make_shared<data::Column>(std::vector<float>{-1, std::numeric_limits<float>::quiet_NaN(), 4.25f})}});
  auto model = std::make_shared<FileModel>();
  model->df = df;
  return model;
}

// A lazy table that must never be read.
class UnreadableFrame final : public data::LazyFrameLike {
 public:
  data::Schema collect_schema() const override { return {{{"__index__", data::DataType::Float64}}}; }
  data::Dataset run(const data::LazyQuery&) const override { throw std::runtime_error("read"); }
};

TEST(SeriesTooltipContent, LazyFilesUseThePreviewAndTheGatheredStatisticsWithoutReading) {
  auto model = sample_model();
  model->lazy = std::make_shared<UnreadableFrame>();
  model->metadata.set(data::DatasetMetadata::column_stats_key, {{"U1", {{"min", -5.0}, {"max", 50.0}, {"mean", 7.5}}}});
  auto content = series_tooltip_content(*model, "U1");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->count, 3u);
  EXPECT_EQ(content->min, -5.0);
  EXPECT_EQ(content->mean, 7.5);
  EXPECT_EQ(content->max, 50.0);
  model->metadata.set(data::DatasetMetadata::lazy_per_signal_tooltip_key, true);
  EXPECT_THROW(series_tooltip_content(*model, "U1"), std::runtime_error) << "per-signal files read the column";
}

TEST(ExportFileData, CsvHasATimeColumnAndTheCurrentSeriesNames) {
  test::TempFolder folder;
  const auto path = folder.path() / "out.csv";
  export_file_data(*sample_model(), {{"U1", "Voltage"}, {"I1", "I1"}}, path);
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
  export_file_data(*sample_model(), {{"I1", "Current"}}, path);
  auto table = formats::parquet::ParquetFile::open(path).read();
  ASSERT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.columns[0].name, "time");
  EXPECT_THAT(std::get<std::vector<double>>(table.columns[0].data), ElementsAre(0, 0.5, 1));
  EXPECT_EQ(table.columns[1].name, "Current");
  EXPECT_EQ(std::get<std::vector<float>>(table.columns[1].data)[2], 4.25f);
}

TEST(ExportFileData, AFileWithoutSeriesOrAnUnwritableTargetFails) {
  test::TempFolder folder;
  EXPECT_THROW(export_file_data(*sample_model(), {}, folder.path() / "x.csv"), std::runtime_error);
  test::write_file(folder.path() / "plain", "not a folder");
  EXPECT_ANY_THROW(export_file_data(*sample_model(), {{"U1", "U1"}}, folder.path() / "plain" / "x.csv"));
}

}  // namespace
}  // namespace trazzo::sidebar
