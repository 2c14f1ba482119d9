#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/lazy_frame.hpp"
#include "loaders/curvo_loader.hpp"
#include "loaders/registry.hpp"
#include "support/load_outcome.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"
#include "tracefold/curvo_fixture.hpp"
#include "tracefold/reader/curvo_reader.hpp"

namespace trazzo::loaders {
namespace {

namespace fs = std::filesystem;
using test::LoaderTest;
using trazzo::test::datasets;

using tracefold::fixtures::first_time;
using tracefold::fixtures::signal_at;
using tracefold::fixtures::time_at;
using tracefold::fixtures::write_curvo;

std::vector<float> floats(const data::Column& column) {
  const auto values = column.float32();
  return {values.begin(), values.end()};
}

std::vector<double> doubles(const data::Column& column) {
  const auto values = column.float64();
  return {values.begin(), values.end()};
}

std::size_t lazy_reads(const trazzo::test::LogCapture& log, const std::string& count) {
  std::size_t found = 0;
  for (const std::string& line : log.lines())
    if (line.rfind("debug Lazy-read " + count + " trace(s) from run1.curvo in ", 0) == 0) ++found;
  return found;
}

class CurvoLoaderTest : public LoaderTest {
 protected:
  trazzo::test::TempFolder dir;
  fs::path path = dir.path() / "run1.curvo";
  const std::vector<std::string> descriptions{"Va:volts", "Vb", "Va"};
  const std::vector<std::string> column_names{"Va", "Vb", "Va_1"};
};

TEST_F(CurvoLoaderTest, SmallFileLoadsEagerlyWithTheRunsTimeAndOneColumnPerSignal) {
  write_curvo(path, 5, descriptions);
  const auto loader = get_loader(path);
  ASSERT_NE(dynamic_cast<CURVOLoader*>(loader.get()), nullptr);
  EXPECT_TRUE(loader->supports_lazy_loading());
  const data::LoadResult result = datasets(loader->load());

  EXPECT_FALSE(result.is_lazy);
  EXPECT_EQ(result.filename_list, std::vector<std::string>{"run1"});
  ASSERT_EQ(result.df_list.size(), 1u);
  const auto& entry = std::get<data::EagerDataset>(result.df_list.front());
  EXPECT_EQ(entry.source_path, path.string());
  const data::Dataset& table = *entry.table;
  EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "Va", "Vb", "Va_1"}));
  EXPECT_EQ(doubles(table.column("__index__")),
            (std::vector<double>{time_at(0), time_at(1), time_at(2), time_at(3), time_at(4)}));
  EXPECT_EQ(floats(table.column("Va_1")), (std::vector<float>{300, 301, 302, 303, 304}));
  const data::DatasetMetadata& metadata = *result.metadata_list->front();
  EXPECT_EQ(metadata.start_time(), first_time);
  EXPECT_FALSE(metadata.is_datetime());
}

TEST_F(CurvoLoaderTest, LazyPreviewHoldsTheFirstTimesAndNaNSignals) {
  struct Case {
    int rows;
    std::size_t preview_rows;
  };
  for (const Case c : {Case{150, 150}, Case{250, 200}}) {
    SCOPED_TRACE(c.rows);
    write_curvo(path, c.rows, descriptions);
    preferences.set("lazy_load_threshold_mb", 0);  // every file counts as large
    const data::LoadResult result = datasets(load_file(path));

    EXPECT_TRUE(result.is_lazy);
    EXPECT_EQ(result.filename_list, std::vector<std::string>{"run1"});
    const auto& entry = std::get<data::LazyDatasetItem>(result.df_list.front());
    EXPECT_EQ(entry.csv_path, path.string());
    EXPECT_EQ(entry.total_rows, c.rows);
    const data::Dataset& preview = *entry.preview_df;
    ASSERT_EQ(preview.names(), (std::vector<std::string>{"__index__", "Va", "Vb", "Va_1"}));
    ASSERT_EQ(preview.row_count(), c.preview_rows);
    EXPECT_EQ(preview.column("__index__").float64()[c.preview_rows - 1],
              time_at(static_cast<int>(c.preview_rows) - 1));
    for (const std::string& name : column_names) {
      const auto values = preview.column(name).float32();
      EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return std::isnan(v); }))
          << name;
    }
    EXPECT_EQ(result.metadata_list->front()->to_json(),
              (nlohmann::ordered_json{{"start_time", first_time},
                                      {"is_datetime", false},
                                      {"lazy_per_signal_tooltip", true}}));
    EXPECT_EQ(
        entry.lazy_df->collect_schema().fields,
        (std::vector<std::pair<std::string, data::DataType>>{{"Time", data::DataType::Float64},
                                                             {"Va", data::DataType::Float32},
                                                             {"Vb", data::DataType::Float32},
                                                             {"Va_1", data::DataType::Float32}}));
  }
}

TEST_F(CurvoLoaderTest, LazyFrameReadsOneTracePerNewColumn) {
  write_curvo(path, 250, descriptions);
  const data::LoadResult result = datasets(CURVOLoader(path).load_lazy());
  const data::LazyFramePtr frame = std::get<data::LazyDatasetItem>(result.df_list.front()).lazy_df;
  trazzo::test::LogCapture log("CURVO");

  // The time domain was read at open.
  const data::Dataset time = frame->select(data::col("Time")).head(100).collect();
  EXPECT_EQ(time.row_count(), 100u);
  EXPECT_EQ(time.column("Time").float64()[99], time_at(99));
  EXPECT_EQ(lazy_reads(log, "1") + lazy_reads(log, "2"), 0u);

  const data::Dataset va = frame->select(data::col("Va")).collect();
  EXPECT_EQ(va.column("Va").float32()[249], signal_at(1, 249));
  EXPECT_EQ(lazy_reads(log, "1"), 1u);

  // Two new columns beside a cached one: one open reading two traces.
  const data::Dataset mixed =
      frame->select({data::col("Vb"), data::col("Va_1", data::DataType::Float64), data::col("Va")})
          .gather_every(10)
          .collect();
  EXPECT_EQ(mixed.row_count(), 25u);
  EXPECT_EQ(mixed.column("Va_1").type(), data::DataType::Float64);
  EXPECT_EQ(mixed.column("Va_1").float64()[2], signal_at(3, 20));
  EXPECT_EQ(lazy_reads(log, "2"), 1u);

  // Everything is cached now: the file is no longer needed.
  fs::remove(path);
  const data::Dataset all = frame->collect();
  EXPECT_EQ(all.names(), (std::vector<std::string>{"Time", "Va", "Vb", "Va_1"}));
  EXPECT_EQ(all.row_count(), 250u);
  EXPECT_EQ(lazy_reads(log, "1"), 1u);
  EXPECT_EQ(lazy_reads(log, "2"), 1u);
  EXPECT_THROW(frame->select(data::col("Vc")).collect(), data::ColumnNotFound);
}

TEST_F(CurvoLoaderTest, ColumnNotReadBeforeTheFileWentAwayFailsWithTheReadersError) {
  write_curvo(path, 10, descriptions);
  const data::LoadResult result = datasets(CURVOLoader(path).load_lazy());
  fs::remove(path);
  const data::LazyFramePtr frame = std::get<data::LazyDatasetItem>(result.df_list.front()).lazy_df;
  EXPECT_THROW(frame->select(data::col("Va")).collect(), tracefold::reader::CurvoError);
  EXPECT_EQ(frame->select(data::col("Time")).collect().row_count(), 10u);
}

TEST_F(CurvoLoaderTest, BrokenFileFailsWithTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, "Open failed: 65535 (no such file)"},
      {"not a result file", [&] { trazzo::test::write_file(path, std::string(4096, 'x')); },
       "Open failed: 65535 (not a result file, or a damaged one)"},
      {"cut short",
       [&] {
         write_curvo(path, 10, descriptions);
         fs::resize_file(path, fs::file_size(path) / 2);
       },
       "Open failed: 65535 (not a result file, or a damaged one)"},
      {"a folder", [&] { fs::create_directories(path); },
       "Open failed: 65535 (not a regular file)"},
      {"no signal", [&] { write_curvo(path, 10, {}); },
       "No traces with valid time domain found in .curvo file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    c.make();
    for (const bool lazy : {false, true}) {
      CURVOLoader loader(path);
      try {
        lazy ? loader.load_lazy() : loader.load_normal();
        ADD_FAILURE() << "loaded";
      } catch (const std::invalid_argument& e) {
        const std::string expected = "Failed to load CURVO file " + path.string() + ": " + c.reason;
        EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        EXPECT_THROW(std::rethrow_if_nested(e), std::exception);  // the reason travels with it
      }
      bool lock_free = false;
      std::thread([&] {
        lock_free = tracefold::reader::curvo_lock().try_lock();
        if (lock_free) tracefold::reader::curvo_lock().unlock();
      }).join();
      EXPECT_TRUE(lock_free);
    }
  }
}

TEST_F(CurvoLoaderTest, LoadingLeavesTheFileByteForByteUnchanged) {
  write_curvo(path, 50, descriptions);
  const std::string before = trazzo::test::read_file(path);
  const auto modified = fs::last_write_time(path);

  CURVOLoader(path).load_normal();
  const data::LoadResult lazy = datasets(CURVOLoader(path).load_lazy());
  std::get<data::LazyDatasetItem>(lazy.df_list.front()).lazy_df->collect();

  EXPECT_EQ(trazzo::test::read_file(path), before);
  EXPECT_EQ(fs::last_write_time(path), modified);
}

}  // namespace
}  // namespace trazzo::loaders
