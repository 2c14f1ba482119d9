// A channel of a lazy file read for a drop costs one pass over the file: the time axis comes in
// the pass that reads the channel unless it is in memory or being read, and a read of the time
// axis that is under way is waited for, never started again. The statistics of the sampled
// preview and its sample take one pass over the file for all its channels.

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/dataset.hpp"
#include "data/lazy_frame.hpp"
#include "data/statistics.hpp"
#include "files/file_model.hpp"
#include "loaders/lazy_table.hpp"

namespace trazzo::files {
namespace {

// A lazy table over an in-memory one that keeps the columns of each read, its reads in windows
// (of two rows) apart, and can hold a read of the time column alone until it is let go.
class PassCountingFrame final : public data::LazyFrameLike, public data::WindowedReading {
 public:
  explicit PassCountingFrame(data::DatasetPtr table) : inner_(std::move(table)) {}
  data::Schema collect_schema() const override { return inner_.collect_schema(); }
  data::Dataset run(const data::LazyQuery& query) const override {
    std::vector<std::string> names;
    for (const auto& c : *query.columns) names.push_back(c.name);
    std::unique_lock lock(mutex_);
    passes_.push_back(names);
    if (hold_time_read_ && names == std::vector<std::string>{"t"}) {
      time_read_started_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_time_read_; });
    }
    lock.unlock();
    return inner_.run(query);
  }
  void read_windows(const std::vector<data::ColumnExpr>& columns,
                    const std::function<void(const data::Dataset& window)>& take) const override {
    std::vector<std::string> names;
    for (const auto& c : columns) names.push_back(c.name);
    {
      std::lock_guard lock(mutex_);
      window_passes_.push_back(names);
    }
    const data::Dataset whole = inner_.run({columns, 1, std::nullopt});
    for (std::size_t first = 0; first < whole.row_count(); first += 2) {
      std::vector<data::Field> fields;
      for (const data::Field& field : whole.fields())
        fields.push_back(
            {field.name,
             field.column->slice(first, std::min<std::size_t>(2, whole.row_count() - first))});
      take(data::Dataset(std::move(fields)));
    }
  }
  std::optional<std::size_t> rows_of_every_read() const override {
    return inner_.collect().row_count();
  }
  std::vector<std::vector<std::string>> passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
  }
  std::vector<std::vector<std::string>> window_passes() const {
    std::lock_guard lock(mutex_);
    return window_passes_;
  }
  void hold_time_read() { hold_time_read_ = true; }
  void await_time_read() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return time_read_started_; });
  }
  void let_time_read_go() {
    std::lock_guard lock(mutex_);
    hold_time_read_ = false;
    changed_.notify_all();
  }

 private:
  data::DatasetLazyFrame inner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::vector<std::string>> passes_;
  mutable std::vector<std::vector<std::string>> window_passes_;
  bool hold_time_read_ = false;
  mutable bool time_read_started_ = false;
};

std::shared_ptr<PassCountingFrame> counting_frame() {
  return std::make_shared<PassCountingFrame>(
      std::make_shared<data::Dataset>(std::vector<data::Field>{
          {"t", std::make_shared<data::Column>(std::vector<double>{10, 11, 12, 13, 14})},
          {"a", std::make_shared<data::Column>(std::vector<double>{1, 2, 3, 4, 0.1})},
          {"b", std::make_shared<data::Column>(std::vector<double>{5, 6, 7, 8, 9})}}));
}

std::shared_ptr<FileModel> lazy_model(std::shared_ptr<PassCountingFrame>& frame) {
  frame = counting_frame();
  auto model = std::make_shared<FileModel>();
  model->lazy = frame;
  model->lazy_time_column = "t";
  return model;
}

using Passes = std::vector<std::vector<std::string>>;

TEST(LazyColumnPasses, ADropReadsEachColumnInOnePass) {
  struct Case {
    const char* name;
    bool time_read_first;
    Passes expected;
  };
  const Case cases[] = {
      {"the time axis comes with the channel", false, {{"a", "t"}}},
      {"the time axis already read is not read again", true, {{"t"}, {"a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<PassCountingFrame> frame;
    const auto model = lazy_model(frame);
    if (c.time_read_first) model->time_seconds();
    model->load_columns({"a"});
    EXPECT_EQ(model->time_seconds()->float64()[3], 3.0);
    EXPECT_EQ(model->column("a")->float64()[3], 4.0);
    model->load_columns({"a"});
    EXPECT_EQ(frame->passes(), c.expected);
  }
}

TEST(LazyColumnPasses, AReadOfTheTimeAxisUnderWayIsWaitedFor) {
  std::shared_ptr<PassCountingFrame> frame;
  const auto model = lazy_model(frame);
  frame->hold_time_read();
  auto background = std::async(std::launch::async, [&] { return model->time_seconds(); });
  frame->await_time_read();
  model->load_columns({"a"});
  auto drop = std::async(std::launch::async, [&] { return model->time_seconds(); });
  frame->let_time_read_go();
  EXPECT_EQ(drop.get(), background.get()) << "one time axis, shared";
  EXPECT_EQ(frame->passes(), (Passes{{"t"}, {"a"}}));
}

// The statistics of every channel come from one pass over the file, a window at a time, and are
// those of each whole column; the same pass takes the sample, rows spread over the file.
TEST(LazyColumnPasses, ThePreviewsStatisticsAndSampleTakeOnePass) {
  const auto frame = counting_frame();
  loaders::LazyLoad load;
  load.table = std::make_shared<const loaders::LazyTable>(
      frame, loaders::pass_through(frame->collect_schema()));
  const data::LoadResult opened = loaders::finish_lazy_load(load, "file.csv", 1.0, "file", 0.0);
  const data::PreviewSample sample = opened.metadata_list->at(0)->preview_builder()(2);
  EXPECT_EQ(frame->window_passes(), (Passes{{"t", "a", "b"}}));
  EXPECT_EQ(frame->passes(), (Passes{{"t", "a", "b"}})) << "the first rows at the open";
  const auto sampled = sample.table->column("a").float64();
  EXPECT_EQ(std::vector<double>(sampled.begin(), sampled.end()), (std::vector<double>{1, 3}))
      << "every second row, across the windows of two rows";
  const nlohmann::json stats = sample.metadata.get(data::DatasetMetadata::column_stats_key);
  const data::Dataset whole = frame->collect();
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const data::ColumnStatistics expected = data::column_statistics(whole.column(name));
    EXPECT_EQ(stats[name]["min"].get<double>(), *expected.min);
    EXPECT_EQ(stats[name]["max"].get<double>(), *expected.max);
    EXPECT_EQ(stats[name]["mean"].get<double>(), *expected.mean);
    EXPECT_EQ(stats[name]["count"].get<std::size_t>(), 5u);
  }
}

}  // namespace
}  // namespace trazzo::files
