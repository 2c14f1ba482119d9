#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/parquet/writer.hpp"
#include "loaders/parquet_loader.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

namespace pq = formats::parquet;

pq::Column doubles(std::string name, std::vector<double> values) {
  return {std::move(name), pq::PhysicalType::Double, {}, 0, std::move(values), {}};
}

pq::Column strings(std::string name, const std::vector<std::string>& values) {
  pq::Strings s;
  for (const auto& v : values) s.push_back(v);
  return {std::move(name), pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(s), {}};
}

pq::Column timestamps(std::string name, std::vector<std::int64_t> micros) {
  return {std::move(name), pq::PhysicalType::Int64, pq::LogicalType::timestamp(pq::TimeUnit::Micros, true), 0,
          std::move(micros), {}};
}

class ParquetLoading : public test::LoaderTest {
 protected:
  std::filesystem::path write(const std::string& name, std::vector<pq::Column> columns) {
    pq::Table table;
    table.num_rows = static_cast<std::int64_t>(columns.front().size());
    table.columns = std::move(columns);
    const auto path = folder.path() / name;
    pq::write_parquet_file(path, table);
    return path;
  }
  trazzo::test::TempFolder folder;
};

TEST_F(ParquetLoading, EagerLoadMovesTheTimeColumnFirstAndConvertsChannels) {
  const auto path = write("plant.parquet", {doubles("v", {1, 2, 3}),
                                            timestamps("Timestamp", {1'704'067'200'000'000, 1'704'067'201'000'000, 1'704'067'201'000'000}),
                                            strings("n", {"1.5", "x", "3"})});
  ParquetLoader loader(path);
  EXPECT_THROW(loader.load(), TimeColumnRequired) << "a plain first column with a datetime rival asks";
  loader.time.choices[std::nullopt] = TimeChoice("Timestamp");
  const data::LoadResult result = loader.load();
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
  EXPECT_TRUE(ParquetLoader(words).load().df_list.empty());
  const auto bogus = folder.path() / "bogus.parquet";
  std::ofstream(bogus) << "not parquet";
  EXPECT_TRUE(ParquetLoader(bogus).load().df_list.empty());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Failed to load Parquet file: No valid data columns found");
  EXPECT_THAT(errors[1], ::testing::StartsWith("Failed to load Parquet file: "));
}

TEST_F(ParquetLoading, LazyLoadKeepsTheWholeFileBehindAPreview) {
  core::preferences().set("lazy_load_threshold_mb", 0);
  std::vector<double> t(10000), v(10000);
  for (int i = 0; i < 10000; ++i) {
    t[i] = 5.0 + i;
    v[i] = i % 7;
  }
  const auto path = write("big.parquet", {doubles("Time", t), doubles(" \"Voltage\" ", v)});
  ParquetLoader loader(path);
  const data::LoadResult result = loader.load();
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
  core::preferences().set("lazy_load_threshold_mb", 0);
  const auto path = write("dt.parquet", {timestamps("t", {1'704'067'200'000'000, 1'704'067'200'500'000}), doubles("v", {1, 2})});
  const data::LoadResult result = ParquetLoader(path).load();
  ASSERT_EQ(result.df_list.size(), 1u);
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list[0]);
  EXPECT_EQ(item.preview_df->column("__index__").float64()[1], 0.5);
  EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1704067200.0);
  EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
}

}  // namespace
}  // namespace trazzo::loaders
