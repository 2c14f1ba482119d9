#pragma once
// Loading one file to the end, answering every question about its time column on the way.

#include <functional>
#include <optional>

#include "data/load_result.hpp"
#include "loaders/base.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

// Takes a question and returns the answer; may block the calling thread while the user answers.
using AskTimeColumn = std::function<TimeChoice(const TimeColumnRequired&)>;
// The answer the user applied to every file of the loading run, if any.
using TimeFallback = std::function<std::optional<TimeChoice>()>;

// Runs loader.load() until it ends in datasets. Questions go to `ask`; without it they are
// answered automatically per table: the loader's suggestion, then the row number, then skip.
data::LoadResult load_with_time_column(BaseFileLoader& loader, const AskTimeColumn& ask = {},
                                       const TimeFallback& time_fallback = {});

}  // namespace trazzo::loaders
