// The fresh memory of a read's columns: the order of the work, and the decoding of each chunk
// into its column only once the column is resident and sized.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "formats/parquet/fresh_columns.hpp"

namespace trazzo::formats::parquet {
namespace {

// A column of each storage, the widest not first.
std::vector<Column> columns_of_each_storage() {
  std::vector<Column> columns;
  for (const PhysicalType type :
       {PhysicalType::Boolean, PhysicalType::Int32, PhysicalType::Double, PhysicalType::ByteArray,
        PhysicalType::Int96, PhysicalType::Float, PhysicalType::Int64})
    columns.push_back({.physical_type = type});
  return columns;
}

// `groups` row groups of the columns, in row-group order.
std::vector<ChunkTask> tasks_of(const std::vector<Column>& columns, size_t groups) {
  std::vector<ChunkTask> tasks;
  for (size_t g = 0; g < groups; ++g)
    for (size_t c = 0; c < columns.size(); ++c)
      tasks.push_back({.row_group = g, .column = c, .first_row = static_cast<int64_t>(g) * 10});
  return tasks;
}

TEST(FreshColumns, TheWidestColumnsDecodeFirstEachAfterItsMemory) {
  const std::vector<Column> columns = columns_of_each_storage();
  for (const size_t rows : {size_t{0}, size_t{1000}, size_t{3'000'000}}) {
    SCOPED_TRACE(rows);
    std::vector<ChunkTask> tasks = tasks_of(columns, 3);
    const std::vector<ScheduledWork> schedule = schedule_work(columns, rows, tasks);

    // Widest first, the equally wide in their order, each column's chunks in row order.
    const std::vector<size_t> order{4, 2, 3, 6, 1, 5, 0};
    ASSERT_EQ(tasks.size(), 21u);
    for (size_t t = 0; t < tasks.size(); ++t) {
      EXPECT_EQ(tasks[t].column, order[t / 3]) << t;
      EXPECT_EQ(tasks[t].row_group, t % 3) << t;
    }
    // Each chunk once; each column's memory, a thread for every 4 MiB of it, before its chunks.
    std::vector<size_t> decoded(tasks.size()), memory(columns.size());
    for (const ScheduledWork& work : schedule) {
      if (work.memory) {
        ++memory[work.index];
        continue;
      }
      ++decoded[work.index];
      const size_t column = tasks[work.index].column;
      EXPECT_GT(memory[column], 0u) << "chunk " << work.index << " before its column's memory";
    }
    EXPECT_EQ(decoded, std::vector<size_t>(tasks.size(), 1));
    for (size_t c = 0; c < columns.size(); ++c)
      EXPECT_EQ(memory[c], std::max<size_t>(1, rows * memory_width(columns[c].physical_type) /
                                                   (size_t{4} << 20)))
          << c;
  }
}

TEST(FreshColumns, EachChunkDecodesOnceIntoItsResidentColumn) {
  constexpr size_t kRows = 3'000'000;  // many stripes of memory for each column
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<Column> columns = columns_of_each_storage();
    std::vector<ChunkTask> tasks = tasks_of(columns, 5);
    const std::vector<ScheduledWork> schedule = schedule_work(columns, kRows, tasks);
    FreshColumns fresh(columns, kRows);
    const auto decoded = std::make_unique<std::atomic<int>[]>(tasks.size());
    std::atomic<bool> unsized{false}, bad_worker{false};
    fresh.run(tasks, schedule, threads, [&](size_t t, size_t worker) {
      ++decoded[t];
      if (worker >= threads) bad_worker = true;
      Column& column = columns[tasks[t].column];
      if (column.physical_type == PhysicalType::ByteArray) return;
      if (column.size() != kRows) unsized = true;
      if (auto* values = std::get_if<std::vector<double>>(&column.data))
        (*values)[tasks[t].row_group] = 1.5;
    });
    for (size_t t = 0; t < tasks.size(); ++t) EXPECT_EQ(decoded[t], 1) << t;
    EXPECT_FALSE(unsized) << "a chunk decoded before its column was sized";
    EXPECT_FALSE(bad_worker);
    for (const Column& column : columns)
      EXPECT_EQ(column.size(), column.physical_type == PhysicalType::ByteArray ? 0 : kRows);
    EXPECT_EQ(std::get<std::vector<double>>(columns[2].data)[4], 1.5);
  }
}

TEST(FreshColumns, AFailedChunkStopsTheRead) {
  // On several threads the failure reaches the caller; how many chunks the others decode before
  // they see it is up to the scheduler. On one thread none is decoded after it.
  for (const unsigned threads : {4u, 1u}) {
    SCOPED_TRACE(threads);
    std::vector<Column> columns = columns_of_each_storage();
    std::vector<ChunkTask> tasks = tasks_of(columns, 40);
    const std::vector<ScheduledWork> schedule = schedule_work(columns, 400, tasks);
    FreshColumns fresh(columns, 400);
    std::atomic<size_t> decoded{0};
    EXPECT_THROW(fresh.run(tasks, schedule, threads,
                           [&](size_t t, size_t) {
                             ++decoded;
                             if (t == 3) throw std::runtime_error("broken chunk");
                           }),
                 std::runtime_error);
    if (threads == 1) EXPECT_LT(decoded.load(), tasks.size());
  }
}

}  // namespace
}  // namespace trazzo::formats::parquet
