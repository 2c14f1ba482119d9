// Simulation-result and recorder files through the loader registry: Ventrix sets, PSS/E
// channel files, Blackbox RTS recordings and SMA exports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loaders/registry.hpp"
#include "loaders/ventrix_loader.hpp"
#include "sim_fixtures.hpp"
#include "support/load_outcome.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

namespace fs = std::filesystem;

using test::write_bytes;
using trazzo::test::datasets;

const data::Dataset& eager_table(const data::LoadResult& result) {
  return *std::get<data::EagerDataset>(result.df_list.at(0)).table;
}
const data::DatasetMetadata& metadata(const data::LoadResult& result) {
  return *result.metadata_list->at(0);
}

class SimulationLoaders : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;

  fs::path ventrix_set() { return test::write_ventrix_set(folder.path()); }
};

TEST_F(SimulationLoaders, VentrixSetLoadsEagerlyFromAnOutFile) {
  const fs::path opened = ventrix_set();
  const data::LoadResult result = datasets(load_file(opened));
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
  const data::LoadResult result = datasets(loader.load_lazy());
  const auto& item = std::get<data::LazyDatasetItem>(result.df_list.at(0));
  EXPECT_EQ(item.preview_df->row_count(), 4u);
  EXPECT_EQ(item.total_rows, 1000);
  EXPECT_EQ(item.lazy_df->collect_schema().names().front(), "Time");
  const data::Dataset picked =
      item.lazy_df->select({data::col("Time", data::DataType::Float64), data::col("Ch21")})
          .collect();
  EXPECT_EQ(picked.names(), (std::vector<std::string>{"Time", "Ch21"}));
  EXPECT_FLOAT_EQ(picked.column("Ch21").float32()[1], 211.0f);
  EXPECT_EQ(item.lazy_df->collect().column_count(), 24u);
  EXPECT_EQ(metadata(result).get(data::DatasetMetadata::lazy_per_signal_tooltip_key), true);
}

TEST_F(SimulationLoaders, TimeFileFailureFailsTheVentrixLoad) {
  ventrix_set();
  write_bytes(folder.path() / "run_1.out", "nothing here\n");
  EXPECT_THROW(load_file(folder.path() / "run.inf"), std::invalid_argument);
}

TEST_F(SimulationLoaders, PsseFileLoadsWithItsChannels) {
  test::write_psse(folder.path() / "case.OUT");
  const data::LoadResult result = datasets(load_file(folder.path() / "case.OUT"));
  EXPECT_EQ(eager_table(result).names(), (std::vector<std::string>{"__index__", "A", "A_1"}));
}

// An .out file that is no PSS/E output file is refused naming the cause, on both paths: a text
// table is a Ventrix output file whose .inf channel list is not beside it.
TEST_F(SimulationLoaders, AnOutFileThatIsNoPsseFileIsRefusedNamingTheCause) {
  const std::string refusal = "Failed to load PSS/E OUT file: Not a valid PSS/E output file";
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } files[] = {
      {"lone_01.out", "0 1 2\n0.01 1.5 2.5\n",
       refusal + "; this is a text table: a Ventrix output file needs its .inf channel list "
                 "(lone.inf) in the same folder"},
      {"run.out", "  0.000  1.0\n",
       refusal + "; this is a text table: a Ventrix output file needs its .inf channel list in "
                 "the same folder"},
      {"binary.out", std::string("\0\1\2\3junk", 8) + std::string(40, '\0'), refusal},
      // As simulators write them: a blank first line, E notation.
      {"3IBR_01.out", "\n  0.000000E+00  1.000000E+00\n  1.000000E-03  9.990000E-01\n",
       refusal + "; this is a text table: a Ventrix output file needs its .inf channel list "
                 "(3IBR.inf) in the same folder"},
      {"scan_01.out", "1.000000E-03 -2.5E+02 +3.1E-01\n2.000000E-03 -2.4E+02 +3.0E-01\n",
       refusal + "; this is a text table: a Ventrix output file needs its .inf channel list "
                 "(scan.inf) in the same folder"},
      // A frequency scan's names, one over each column, are its own: no Ventrix output file.
      {"zscan_01.out", "F(Hz) |Z0|(ohms) ang(Z0)\n1.0 10.5 -3.2\n2.0 10.7 -3.1\n",
       refusal + ": it looks like a text table of columns lined up with spaces, which are read as "
                 "no separator; save it as .csv with a comma between the fields to open it"},
      // Text that is no table of numbers gets no hint.
      {"notes_01.out", "run notes\nsee the report\n", refusal},
  };
  for (const auto& file : files) {
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(file.name) + (lazy ? " lazy" : " eager"));
      errors.clear();
      write_bytes(folder.path() / file.name, file.content);
      auto loader = get_loader(folder.path() / file.name);
      const data::LoadResult failed = datasets(lazy ? loader->load_lazy() : loader->load_normal());
      EXPECT_TRUE(failed.df_list.empty());
      EXPECT_THAT(errors, ::testing::ElementsAre(file.error));
    }
  }
}

TEST_F(SimulationLoaders, BlackboxRecordingCarriesItsZone) {
  test::write_blackbox(folder.path() / "rec.dat");
  const data::LoadResult result = datasets(load_file(folder.path() / "rec.dat"));
  EXPECT_EQ(eager_table(result).row_count(), 200u);
  EXPECT_DOUBLE_EQ(metadata(result).start_time_or(0), 1709633730.0);
  EXPECT_TRUE(metadata(result).is_datetime());
  EXPECT_EQ(metadata(result).get(data::DatasetMetadata::time_zone_key), "UTC+10:00");
  write_bytes(folder.path() / "empty.bin", std::string(10, 'x'));
  EXPECT_THROW(load_file(folder.path() / "empty.bin"), std::invalid_argument);
}

TEST_F(SimulationLoaders, SmaExportLoadsAndNamesItsTextColumns) {
  test::write_sma(folder.path() / "sma.csv");
  const data::LoadResult result = datasets(load_file(folder.path() / "sma.csv"));
  EXPECT_EQ(eager_table(result).names(),
            (std::vector<std::string>{"__index__", "Pac", "a", "b", "c", "d"}));
  EXPECT_EQ(metadata(result).get(data::DatasetMetadata::time_zone_key), "UTC+01");
  EXPECT_EQ(warnings, std::vector<std::string>{"Ignoring 1 non-numeric columns: Mode"});
}

}  // namespace
}  // namespace trazzo::loaders
