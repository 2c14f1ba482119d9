#pragma once

#include <functional>

#include "data/dataset.hpp"
#include "data/load_result.hpp"
#include "loaders/base.hpp"
#include "loaders/time_column.hpp"
#include "loaders/timing.hpp"

namespace trazzo::loaders {

// The eager result of a table that `loader` has read, its time column first: the table goes
// through process_dataframe with the timing lines; a time text that does not parse ends it in
// the resolver's time-column question about the first rows that `sample` gives.
// `time_in_seconds` is the time metadata of a table whose date-time column the read has already
// turned into seconds; `month_first_dates` and `unread_times` those of process_dataframe.
// A table handed over (moved) gives up each raw column as soon as it is converted.
LoadOutcome finish_eager_load(
    const BaseFileLoader& loader, data::Dataset table, const TimeChoice& plan,
    const std::function<data::DatasetPtr()>& sample, TimeColumnResolver& time,
    Clock::time_point start,
    const std::optional<data::DatasetMetadata>& time_in_seconds = std::nullopt,
    bool month_first_dates = false, const UnreadTexts& unread_times = {});

}  // namespace trazzo::loaders
