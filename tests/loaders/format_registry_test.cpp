// Every registered file format, walked as one table: a small file of each format goes to its
// own registration and no other format's content check takes it; scripts/dump-file's reader
// reads it; and the fuzz targets a registration names are the ones scripts/fuzz builds.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formats/csv/epw_file_fixture.hpp"
#include "loaders/dump_file.hpp"
#include "loaders/registry.hpp"
#include "sim_fixtures.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"
#include "tracefold/curvo_fixture.hpp"

namespace trazzo::loaders {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = fs::path(TRAZZO_TEST_DATA_DIR).parent_path().parent_path();

// One small file per registration, by its name; returns the path to open.
const std::map<std::string, std::function<fs::path(const fs::path& folder)>>& fixtures() {
  static const std::map<std::string, std::function<fs::path(const fs::path&)>> writers = {
      {"CSV",
       [](const fs::path& folder) {
         test::write_bytes(folder / "plain.csv", "time,v\n0,1\n1,2\n2,3\n");
         return folder / "plain.csv";
       }},
      {"EnergyPlus weather",
       [](const fs::path& folder) {
         test::write_bytes(folder / "weather.epw",
                           formats::csv::fixtures::epw_header +
                               formats::csv::fixtures::epw_row(1, 1, 60, 20, 0) +
                               formats::csv::fixtures::epw_row(1, 2, 60, 21, 5));
         return folder / "weather.epw";
       }},
      {"CURVO",
       [](const fs::path& folder) {
         tracefold::fixtures::write_curvo(folder / "run.curvo", 20, {"Va", "Vb"});
         return folder / "run.curvo";
       }},
      {"Excel",
       [](const fs::path& folder) {
         fs::copy_file(source_dir / "tests/data/excel/openpyxl_plant.xlsx", folder / "plant.xlsx");
         return folder / "plant.xlsx";
       }},
      {"Parquet",
       [](const fs::path& folder) {
         fs::copy_file(source_dir / "fuzz/corpus/parquet_reader/ours_zstd.parquet",
                       folder / "table.parquet");
         return folder / "table.parquet";
       }},
      {"Ventrix", [](const fs::path& folder) { return test::write_ventrix_set(folder); }},
      {"PSS/E",
       [](const fs::path& folder) {
         test::write_psse(folder / "channels.out");
         return folder / "channels.out";
       }},
      {"Blackbox RTS",
       [](const fs::path& folder) {
         test::write_blackbox(folder / "recording.dat");
         return folder / "recording.dat";
       }},
      {"SMA",
       [](const fs::path& folder) {
         test::write_sma(folder / "export.csv");
         return folder / "export.csv";
       }},
  };
  return writers;
}

class FormatRegistry : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;
};

TEST_F(FormatRegistry, EachFormatTakesItsOwnFileAndNoOtherCheckDoes) {
  const auto& loaders = registered_loaders();
  for (const auto& entry : loaders) {
    SCOPED_TRACE(entry.name);
    const auto writer = fixtures().find(entry.name);
    ASSERT_NE(writer, fixtures().end()) << "every registered format needs a file here";
    const fs::path own = folder.path() / fmt::format("format_{}", &entry - loaders.data());
    fs::create_directories(own);
    const fs::path file = writer->second(own);
    EXPECT_EQ(&find_loader(file, loaders), &entry);
    for (const auto& other : loaders) {
      if (&other == &entry || !other.accepts) continue;
      EXPECT_FALSE(other.accepts(file)) << other.name << " takes it too";
    }
    EXPECT_NE(get_loader(file), nullptr);

    std::FILE* out = std::fopen((own / "dump.txt").string().c_str(), "w+b");
    std::FILE* messages = std::fopen((own / "messages.txt").string().c_str(), "w+b");
    ASSERT_TRUE(out && messages);
    EXPECT_GE(dump_file(file, false, out, messages), 1u);
    EXPECT_GT(std::ftell(out), 0);
    std::fclose(out);
    std::fclose(messages);
  }
}

TEST(FormatRegistryFuzz, EveryFormatNamesFuzzTargetsThatScriptsFuzzBuilds) {
  const std::string targets = trazzo::test::read_file(source_dir / "fuzz" / "CMakeLists.txt");
  for (const auto& entry : registered_loaders()) {
    EXPECT_FALSE(entry.fuzz_targets.empty()) << entry.name;
    for (const auto& target : entry.fuzz_targets)
      EXPECT_NE(targets.find("\ntrazzo_fuzzer(" + target + " "), std::string::npos)
          << entry.name << ": " << target;
  }
}

}  // namespace
}  // namespace trazzo::loaders
