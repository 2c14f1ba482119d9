#pragma once

#include "data/dataset.hpp"
#include "data/load_result.hpp"
#include "loaders/base.hpp"
#include "loaders/time_column.hpp"
#include "loaders/timing.hpp"

namespace trazzo::loaders {

// The eager result of a table that `loader` has read, its time column first: the table goes
// through process_dataframe with the timing lines; a time text that does not parse becomes the
// resolver's time-column question about `sample`.
data::LoadResult finish_eager_load(const BaseFileLoader& loader, const data::Dataset& table,
                                   const TimeChoice& plan, const data::DatasetPtr& sample,
                                   TimeColumnResolver& time, Clock::time_point start);

}  // namespace trazzo::loaders
