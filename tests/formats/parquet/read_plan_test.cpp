// The plan of a read: the column chunks it takes for the rows chosen, the columns as delivered
// and the options it refuses before reading anything.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "formats/parquet/error.hpp"
#include "formats/parquet/read_plan.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/writer.hpp"

namespace trazzo::formats::parquet {
namespace {

// Ten rows in row groups of 4, 4 and 2: a double, a text and a timestamp column.
ParquetFile three_groups() {
  constexpr size_t kRows = 10;
  Table table;
  table.num_rows = kRows;
  std::vector<double> values(kRows);
  Strings names;
  std::vector<int64_t> stamps(kRows);
  for (size_t i = 0; i < kRows; ++i) {
    values[i] = static_cast<double>(i) / 4;
    names.push_back("row " + std::to_string(i));
    stamps[i] = 1'700'000'000'000 + static_cast<int64_t>(i);
  }
  table.columns.push_back({.name = "value", .data = std::move(values)});
  table.columns.push_back(
      {.name = "name", .logical_type = LogicalType::string(), .data = std::move(names)});
  table.columns.push_back({.name = "stamp",
                           .logical_type = LogicalType::timestamp(TimeUnit::Millis, true),
                           .data = std::move(stamps)});
  WriteOptions options;
  options.row_group_rows = 4;
  return ParquetFile::from_bytes(write_parquet(table, options));
}

// Sets the options of a case.
using Options = void (*)(ReadOptions&);

ReadPlan plan(const ParquetFile& file, const ReadOptions& options, uint64_t file_size = 1000) {
  std::unordered_map<std::string, size_t> index;
  for (size_t c = 0; c < file.columns().size(); ++c) index.emplace(file.columns()[c].name, c);
  return plan_read(file.metadata(), file.columns(), index, file_size, options);
}

ReadPlan plan(const ParquetFile& file, Options set, uint64_t file_size = 1000) {
  ReadOptions options;
  set(options);
  return plan(file, options, file_size);
}

TEST(ReadPlan, TakesTheChunksOfTheRowGroupsThatHoldARowRead) {
  const ParquetFile file = three_groups();
  const struct {
    const char* name;
    Options options;
    size_t output_rows;
    std::vector<std::pair<size_t, int64_t>> groups;  // row group, its first row read
  } cases[] = {
      {"every row", [](ReadOptions&) {}, 10, {{0, 0}, {1, 4}, {2, 8}}},
      {"the first five", [](ReadOptions& o) { o.limit = 5; }, 5, {{0, 0}, {1, 4}}},
      {"none", [](ReadOptions& o) { o.limit = 0; }, 0, {}},
      {"every fifth (rows 0 and 5)", [](ReadOptions& o) { o.every_nth = 5; }, 2, {{0, 0}, {1, 4}}},
      {"every ninth (rows 0 and 9)", [](ReadOptions& o) { o.every_nth = 9; }, 2, {{0, 0}, {2, 8}}},
      {"the groups chosen, in their order",
       [](ReadOptions& o) {
         o.row_groups = {2, 0};
       },
       6,
       {{2, 0}, {0, 2}}},
      {"a limit within the groups chosen",
       [](ReadOptions& o) {
         o.row_groups = {1, 2};
         o.limit = 3;
       },
       3,
       {{1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadPlan read = plan(file, c.options);
    EXPECT_EQ(read.selected, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(read.output_rows, c.output_rows);
    std::vector<std::tuple<size_t, size_t, int64_t>> expected, actual;
    for (const auto& [group, first_row] : c.groups)
      for (size_t column = 0; column < 3; ++column) expected.emplace_back(group, column, first_row);
    for (const ChunkTask& task : read.tasks)
      actual.emplace_back(task.row_group, task.column, task.first_row);
    EXPECT_EQ(actual, expected);
    EXPECT_GE(read.threads, 1u);
  }
}

TEST(ReadPlan, DeliversTheColumnsAsAsked) {
  const ParquetFile file = three_groups();
  const ReadPlan read = plan(file, [](ReadOptions& o) {
    o.columns = {"stamp", "value", "name"};
    o.limit = 3;
    o.doubles_as_floats = {false, true};
    o.instants_as_seconds = {data::Instant{}};
    o.texts_as_codes = {false, false, true};
  });
  EXPECT_EQ(read.selected, (std::vector<size_t>{2, 0, 1}));
  EXPECT_EQ(read.narrowed, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(read.as_codes, (std::vector<bool>{false, false, true}));
  ASSERT_EQ(read.as_seconds.size(), 3u);
  EXPECT_TRUE(read.as_seconds[0]);
  EXPECT_FALSE(read.as_seconds[1] || read.as_seconds[2]);

  const Table table = planned_table(read, file.columns());
  EXPECT_EQ(table.num_rows, 3);
  const struct {
    const char* name;
    PhysicalType type;
    LogicalType logical;
  } expected[] = {{"stamp", PhysicalType::Double, {}},
                  {"value", PhysicalType::Float, {}},
                  {"name", PhysicalType::ByteArray, LogicalType::string()}};
  ASSERT_EQ(table.columns.size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(expected[c].name);
    EXPECT_EQ(table.columns[c].name, expected[c].name);
    EXPECT_EQ(table.columns[c].physical_type, expected[c].type);
    EXPECT_EQ(table.columns[c].logical_type, expected[c].logical);
    EXPECT_EQ(table.columns[c].size(), 0u);
  }
}

TEST(ReadPlan, BoundsTheMemoryOfTheRead) {
  const ParquetFile file = three_groups();
  EXPECT_EQ(plan(file, [](ReadOptions& o) { o.memory_limit = 5000; }).memory_limit, 5000u);
  EXPECT_EQ(plan(file, ReadOptions{}).memory_limit, uint64_t{1} << 30);
  EXPECT_EQ(plan(file, ReadOptions{}, uint64_t{1} << 30).memory_limit, uint64_t{64} << 30);
  // Ten rows of three columns of 8 bytes and a byte of validity each take 270 bytes.
  EXPECT_NO_THROW(plan(file, [](ReadOptions& o) { o.memory_limit = 270; }));
  EXPECT_THROW(plan(file, [](ReadOptions& o) { o.memory_limit = 269; }), ParquetError);
}

TEST(ReadPlan, RefusesWhatTheFileCannotMeet) {
  const ParquetFile file = three_groups();
  const struct {
    Options options;
    const char* message;
  } cases[] = {
      {[](ReadOptions& o) { o.every_nth = 0; }, "every_nth must be at least 1"},
      {[](ReadOptions& o) { o.limit = -1; }, "row limit must not be negative"},
      {[](ReadOptions& o) {
         o.columns = {"value", "volts"};
       },
       "no column named 'volts'"},
      {[](ReadOptions& o) {
         o.row_groups = {0, 3};
       },
       "no row group 3"},
      {[](ReadOptions& o) { o.memory_limit = 100; },
       "the file's row count needs more memory than allowed (10 rows)"},
      {[](ReadOptions& o) { o.texts_as_codes = {true}; }, "column 'value' holds no text"},
      {[](ReadOptions& o) { o.instants_as_seconds = {data::Instant{}}; },
       "column 'value' holds no instants"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      plan(file, c.options);
      ADD_FAILURE() << "not refused";
    } catch (const ParquetError& e) {
      EXPECT_EQ(e.reason(), c.message);
    }
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
