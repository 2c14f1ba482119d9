// A loaded file's rows carry the file's canonical path for every kind of loader, eager or lazy,
// so that files dropped on a plot tab are told apart from other rows by their path.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "core/utf8_path.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/sim_fixtures.hpp"
#include "sidebar/file_widget.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "tracefold/curvo_fixture.hpp"

namespace trazzo::sidebar {
namespace {

namespace fs = std::filesystem;
namespace pq = formats::parquet;
namespace fixtures = loaders::test;

void write_parquet(const fs::path& path) {
  pq::Table table;
  table.num_rows = 3;
  table.columns = {{"time", pq::PhysicalType::Double, {}, 0, std::vector<double>{0, 1, 2}, {}},
                   {"v", pq::PhysicalType::Double, {}, 0, std::vector<double>{4, 5, 6}, {}}};
  pq::write_parquet_file(path, table);
}

struct Case {
  const char* kind;
  bool lazy;
  std::function<fs::path(const fs::path& folder)> write;  // returns the file to open
  std::size_t datasets;
};

fs::path written(const fs::path& path, const std::function<void(const fs::path&)>& write) {
  write(path);
  return path;
}

TEST(LoadedFilePath, EveryLoaderKindGivesItsRowsTheCanonicalPathOfTheFile) {
  const auto csv = [](const fs::path& p) {
    trazzo::test::write_file(p, "time,a,b\n0.0,1,2\n0.5,3,4\n");
  };
  const auto curvo = [](const fs::path& p) {
    tracefold::fixtures::write_curvo(p, 5, {"Va", "Vb"});
  };
  const Case cases[] = {
      {"CSV", false, [&](const fs::path& f) { return written(f / "a.csv", csv); }, 1},
      {"CSV", true, [&](const fs::path& f) { return written(f / "a.csv", csv); }, 1},
      {"Parquet", false, [](const fs::path& f) { return written(f / "a.parquet", write_parquet); },
       1},
      {"Parquet", true, [](const fs::path& f) { return written(f / "a.parquet", write_parquet); },
       1},
      {"Excel", false,
       [](const fs::path& f) {
         fs::copy_file(fs::path(TRAZZO_TEST_DATA_DIR) / "excel" / "openpyxl_plant.xlsx",
                       f / "plant.xlsx");
         return f / "plant.xlsx";
       },
       3},
      {"Ventrix", false, [](const fs::path& f) { return fixtures::write_ventrix_set(f); }, 1},
      {"Ventrix", true, [](const fs::path& f) { return fixtures::write_ventrix_set(f); }, 1},
      {"PSS/E", false,
       [](const fs::path& f) { return written(f / "case.OUT", fixtures::write_psse); }, 1},
      {"Blackbox", false,
       [](const fs::path& f) { return written(f / "rec.dat", fixtures::write_blackbox); }, 1},
      {"SMA", false, [](const fs::path& f) { return written(f / "sma.csv", fixtures::write_sma); },
       1},
      {"curvo", false, [&](const fs::path& f) { return written(f / "run.curvo", curvo); }, 1},
      {"curvo", true, [&](const fs::path& f) { return written(f / "run.curvo", curvo); }, 1},
  };
  trazzo::test::ScopedPreferences preferences;
  // Also in a folder whose name has letters outside ASCII (and outside any one code page).
  for (const std::string place : {"", "Подстанция µs 変電所"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + (c.lazy ? " lazy" : " eager") + " in '" + place + "'");
      trazzo::test::TempFolder temp;
      const fs::path folder = temp.path() / core::path_from_utf8(place);
      fs::create_directories(folder / "sub");
      const fs::path file = c.write(folder);
      preferences.set("lazy_load_threshold_mb", c.lazy ? 0 : 1024);
      // Opened by a roundabout spelling of its path.
      const auto loaded = loaders::load_single_file(folder / "sub" / ".." / file.filename());
      ASSERT_EQ(loaded.size(), c.datasets);
      for (const loaders::LoadedDataset& dataset : loaded) {
        EXPECT_EQ(dataset.model->lazy != nullptr, c.lazy) << dataset.name;
        EXPECT_EQ(dataset.model->file_path, fs::canonical(file)) << dataset.name;
      }
    }
}

// The time axis first, then the data columns in natural order, each with its own values, for
// an eager and a lazy file alike.
TEST(LoadedColumnOrder, DataColumnsFollowTheTimeAxisInNaturalOrderWithTheirValues) {
  trazzo::test::ScopedPreferences preferences;
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "lazy" : "eager");
    preferences.set("lazy_load_threshold_mb", lazy ? 0 : 1024);
    trazzo::test::TempFolder folder;
    const fs::path file = folder.path() / "wide.csv";
    trazzo::test::write_file(file, "time,ch10,ch2,b,a1,ch1\n0,10,2,20,1,100\n1,11,3,21,2,101\n");
    const auto loaded = loaders::load_single_file(file);
    ASSERT_EQ(loaded.size(), 1u);
    const data::DatasetPtr held = loaded.front().model->df.load();
    const data::Dataset& table = *held;
    std::vector<std::string> names;
    for (const auto& field : table.fields()) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{std::string(data::index_column_name), "a1", "b",
                                               "ch1", "ch2", "ch10"}));
    const std::pair<const char*, float> first_values[] = {
        {"a1", 1}, {"b", 20}, {"ch1", 100}, {"ch2", 2}, {"ch10", 10}};
    for (const auto& [name, value] : first_values)
      EXPECT_EQ(table.column(name).float32().front(), value) << name;
  }
}

}  // namespace
}  // namespace trazzo::sidebar
