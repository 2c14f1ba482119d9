#pragma once
// A lazy table over an in-memory one, standing in for a file on disk: it counts its reads (of
// data columns and of the time column alone) and those that ran on the UI thread, and fails
// them on demand.

#include <atomic>
#include <stdexcept>

#include "data/dataset.hpp"
#include "data/lazy_frame.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::ui_test {

class CountingFrame final : public data::LazyFrameLike {
 public:
  explicit CountingFrame(data::DatasetPtr table) : inner_(std::move(table)) {}
  data::Schema collect_schema() const override { return inner_.collect_schema(); }
  data::Dataset run(const data::LazyQuery& query) const override {
    const bool time_only = query.columns && query.columns->size() == 1 &&
                           query.columns->front().name == collect_schema().fields.front().first;
    ++(time_only ? time_reads : reads);
    if (gui::ui::is_ui_thread()) ++reads_on_ui_thread;
    if (fail) throw std::runtime_error("disk gone");
    return inner_.run(query);
  }
  mutable std::atomic<int> reads{0};       // reads of data columns
  mutable std::atomic<int> time_reads{0};  // reads of the time column alone
  mutable std::atomic<int> reads_on_ui_thread{0};
  std::atomic<bool> fail{false};

 private:
  data::DatasetLazyFrame inner_;
};

}  // namespace trazzo::ui_test
