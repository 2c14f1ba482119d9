#include "loaders/eager_load.hpp"

#include "core/logging.hpp"
#include "loaders/datetime_text.hpp"

namespace trazzo::loaders {

LoadOutcome finish_eager_load(const BaseFileLoader& loader, data::Dataset table,
                              const TimeChoice& plan,
                              const std::function<data::DatasetPtr()>& sample,
                              TimeColumnResolver& time, Clock::time_point start,
                              const std::optional<data::DatasetMetadata>& time_in_seconds,
                              bool month_first_dates, const UnreadTexts& unread_times) {
  const core::Logger& perf = core::perf_logger();
  perf.debug("Loaded shape: ({}, {})", table.row_count(), table.column_count());
  const auto processing = Clock::now();
  ProcessedDataset processed;
  try {
    processed = process_dataframe(std::move(table), plan.datetime_format, time_in_seconds,
                                  month_first_dates, unread_times);
  } catch (const TimeParseError& e) {
    return time.failed(sample(), std::nullopt, plan, e.what());
  }
  perf.debug("process_dataframe completed: {:.1f}ms", ms_since(processing));
  perf.debug("Processed shape: ({}, {})", processed.table->row_count(),
             processed.table->column_count());
  perf.info("TOTAL normal loading time: {:.1f}ms", ms_since(start));
  return loader.eager_result(std::move(processed));
}

}  // namespace trazzo::loaders
