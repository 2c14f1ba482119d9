// Simulation-result and recorder files through the loader registry: Ventrix sets, PSS/E
// channel files, Blackbox RTS recordings and SMA exports.
#include <cstring>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "loaders/registry.hpp"
#include "loaders/ventrix_loader.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

const data::Dataset& eager_table(const data::LoadResult& result) {
  return *std::get<data::EagerDataset>(result.df_list.at(0)).table;
}
const data::DatasetMetadata& metadata(const data::LoadResult& result) { return *result.metadata_list->at(0); }

class SimulationLoaders : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;

  // run.inf with 23 channels over three .out files of 4 rows.
  fs::path ventrix_set() {
    std::string inf;
    for (int c = 1; c <= 23; ++c) inf += fmt::format("PGB({0}) Desc=\"Ch{0}\"\r\n", c);
    write(folder.path() / "run.inf", inf);
    for (int f = 0; f < 3; ++f) {
      std::string out = " Time values\r\n";
      for (int r = 0; r < 4; ++r) {
        out += fmt::format("{} ", r * 0.5);
        for (int c = f * 10 + 1; c <= std::min(23, f * 10 + 10); ++c) out += fmt::format("  {}", c * 10 + r);
        out += "\r\n\r\n";
      }
      write(folder.path() / fmt::format("run_{}.out", f + 1), out);
    }
    return folder.path() / "run_2.out";
  }
};

TEST_F(SimulationLoaders, VentrixSetLoadsEagerlyFromAnOutFile) {
  const fs::path opened = ventrix_set();
  const data::LoadResult result = load_file(opened);
  EXPECT_EQ(result.filename_list, std::vector<std::string>{"run"});
  const data::Dataset& t = eager_table(result);
  ASSERT_EQ(t.column_count(), 24u);
  EXPECT_EQ(t.names()[23], "Ch23");
  EXPECT_FLOAT_EQ(t.column("Ch23").float32()[3], 233.0f);
  EXPECT_DOUBLE_EQ(t.column("__index__").float64()[2], 1.0);
  EXPECT_TRUE(metadata(result).contains(data::DatasetMetadata::total_file_size_mb_key));
}

TEST_F(SimulationLoaders, VentrixSetLoadsLazilyAndReadsOneFileForAChannel) {
  VentrixLoader loader(ventrix_set());
  const data::LoadResult result = loader.load_lazy();
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list.at(0));
  EXPECT_EQ(item.preview_df->row_count(), 4u);
  EXPECT_EQ(item.total_rows, 1000);
  EXPECT_EQ(item.lazy_df->collect_schema().names().front(), "Time");
  const data::Dataset picked = item.lazy_df->select({data::col("Time", data::DataType::Float64), data::col("Ch21")}).collect();
  EXPECT_EQ(picked.names(), (std::vector<std::string>{"Time", "Ch21"}));
  EXPECT_FLOAT_EQ(picked.column("Ch21").float32()[1], 211.0f);
  EXPECT_EQ(item.lazy_df->collect().column_count(), 24u);
  EXPECT_EQ(metadata(result).get(data::DatasetMetadata::lazy_per_signal_tooltip_key), true);
}

TEST_F(SimulationLoaders, TimeFileFailureFailsTheVentrixLoad) {
  ventrix_set();
  write(folder.path() / "run_1.out", "nothing here\n");
  EXPECT_THROW(load_file(folder.path() / "run.inf"), std::invalid_argument);
}

TEST_F(SimulationLoaders, PsseFileLoadsAndBadOneIsToldToTheUser) {
  std::string bytes = "FuP_pHyS....";
  const float count = 2, zero = 0;
  bytes.append(reinterpret_cast<const char*>(&count), 4).append(reinterpret_cast<const char*>(&zero), 4);
  bytes += fmt::format("{:<32}{:<32}{:<120}", "A", "A", "");
  for (int r = 0; r < 3; ++r) {
    const float row[4] = {0, r * 0.1f, static_cast<float>(r), -static_cast<float>(r)};
    bytes.append(reinterpret_cast<const char*>(row), sizeof row);
  }
  bytes.append(8, '\0');
  write(folder.path() / "case.OUT", bytes);
  const data::LoadResult result = load_file(folder.path() / "case.OUT");
  EXPECT_EQ(eager_table(result).names(), (std::vector<std::string>{"__index__", "A", "A_1"}));

  write(folder.path() / "lone_01.out", "0 1 2\n");
  const data::LoadResult failed = load_file(folder.path() / "lone_01.out");
  EXPECT_TRUE(failed.df_list.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Failed to load PSS/E OUT file: Not a valid PSS/E output file");
}

TEST_F(SimulationLoaders, BlackboxRecordingCarriesItsZone) {
  std::string bytes = "DT#2024-03-05-10:15:30";
  bytes.append(4800, '\0');
  write(folder.path() / "rec.dat", bytes);
  const data::LoadResult result = load_file(folder.path() / "rec.dat");
  EXPECT_EQ(eager_table(result).row_count(), 200u);
  EXPECT_DOUBLE_EQ(metadata(result).start_time_or(0), 1709633730.0);
  EXPECT_TRUE(metadata(result).is_datetime());
  EXPECT_EQ(metadata(result).get(data::DatasetMetadata::time_zone_key), "UTC+10:00");
  write(folder.path() / "empty.bin", std::string(10, 'x'));
  EXPECT_THROW(load_file(folder.path() / "empty.bin"), std::invalid_argument);
}

TEST_F(SimulationLoaders, SmaExportLoadsAndNamesItsTextColumns) {
  write(folder.path() / "sma.csv",
        "Version CSV2|x|Timezone UTC+01:00\n"
        "Time;Pac;Mode;a;b;c;d\n"
        "2024.03.01 12:00:00;1,5;Mpp;1;2;3;4\n"
        "2024.03.01 12:00:05;1,6;Mpp;1;2;3;4\n");
  const data::LoadResult result = load_file(folder.path() / "sma.csv");
  EXPECT_EQ(eager_table(result).names(), (std::vector<std::string>{"__index__", "Pac", "a", "b", "c", "d"}));
  EXPECT_EQ(metadata(result).get(data::DatasetMetadata::time_zone_key), "UTC+01");
  EXPECT_EQ(warnings, std::vector<std::string>{"Ignoring 1 non-numeric columns: Mode"});
}

}  // namespace
}  // namespace trazzo::loaders
