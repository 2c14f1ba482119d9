// A file's table replaced on one thread while others read it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {
namespace {

data::DatasetPtr table_of(std::size_t rows) {
  return std::make_shared<const data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>(rows, 1.0))},
      {"V", std::make_shared<data::Column>(std::vector<float>(rows, 2.0f))}});
}

TEST(FileModelTable, ReadersKeepTheTableTheyTookWhileAnotherThreadReplacesIt) {
  files::FileModel model;
  model.df = table_of(1);
  std::atomic<bool> done{false};
  std::atomic<long> checked{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        const data::DatasetPtr held = model.df;
        // Every table has equal columns; a freed one would not.
        const auto& x = held->column("__index__").float64();
        const auto& y = held->column("V").float32();
        ASSERT_EQ(x.size(), y.size());
        ASSERT_EQ(model.df->names().size(), 2u);
        ++checked;
      }
    });
  // Swaps go on until the readers have looked many times, however the threads are scheduled.
  for (std::size_t i = 2; checked < 20000; ++i) model.df = table_of(i % 97 + 1);
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_TRUE(model.df);
}

TEST(FileModelTable, AnEmptySlotReadsAsNoTable) {
  files::FileModel model;
  EXPECT_FALSE(model.df);
  const data::DatasetPtr none = model.df;
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace trazzo::sidebar
