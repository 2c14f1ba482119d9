#include "loaders/parquet_loader.hpp"

#include <chrono>

#include "core/logging.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/eager_load.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
namespace {

const core::Logger& perf() { return core::perf_logger(); }

}  // namespace

void ParquetLoader::cast_columns(std::vector<LazyColumn>& columns, const data::Schema& schema) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    if (!column.source || column.time) continue;
    const data::DataType type = schema.type_of(*column.source);
    if (i == 0) {
      if (type == data::DataType::String || type == data::DataType::Datetime) continue;
      column.cast = data::DataType::Float64;
      column.strict = true;
    } else {
      column.cast = data::DataType::Float32;
      column.strict = false;
    }
  }
}

data::LoadResult ParquetLoader::load_normal() {
  const auto start = Clock::now();
  try {
    perf().debug("Starting normal Parquet read for {}", file_path().filename().string());
    auto frame = std::make_shared<const ParquetFrame>(formats::parquet::ParquetFile::open(file_path()));
    const data::Dataset table = frame->collect();
    const auto sample = std::make_shared<const data::Dataset>(table.head(SAMPLE_ROWS));
    const TimeChoice plan = time.resolve(sample);
    if (plan.skip) return {};
    std::vector<LazyColumn> columns = move_time_first(pass_through(frame->collect_schema()), plan);
    cast_columns(columns, frame->collect_schema());
    // The table is in memory already: the plan runs over it without reading the file again.
    const auto in_memory = std::make_shared<const data::DatasetLazyFrame>(std::make_shared<const data::Dataset>(table));
    const data::Dataset ordered = LazyTable(in_memory, std::move(columns)).collect();
    perf().debug("pl.read_parquet: {:.1f}ms", ms_since(start));
    return finish_eager_load(*this, ordered, plan, sample, time, start);
  } catch (const TimeColumnRequired&) {
    throw;
  } catch (const std::exception& e) {
    show_error_notification(std::string("Failed to load Parquet file: ") + e.what());
    return {};
  }
}

data::LoadResult ParquetLoader::load_lazy() {
  const auto start = Clock::now();
  try {
    auto frame = std::make_shared<const ParquetFrame>(formats::parquet::ParquetFile::open(file_path()));
    const auto sample = std::make_shared<const data::Dataset>(frame->head(SAMPLE_ROWS).collect());
    const TimeChoice plan = time.resolve(sample);
    if (plan.skip) return {};
    const data::Schema schema = frame->collect_schema();
    std::vector<LazyColumn> columns = move_time_first(pass_through(schema), plan);
    LazyLoad load;
    load.time_metadata = lazy_time_to_seconds(columns, frame, plan.datetime_format);
    cast_columns(columns, schema);
    clean_column_names(columns);
    load.table = std::make_shared<const LazyTable>(frame, std::move(columns));
    perf().debug("Create lazy scan: {:.1f}ms", ms_since(start));
    return finish_lazy_load(load, file_path(), file_size_mb(), display_stem(), ms_since(start));
  } catch (const TimeColumnRequired&) {
    throw;
  } catch (const std::exception& e) {
    show_error_notification(std::string("Failed to load Parquet with lazy loading: ") + e.what());
    return {};
  }
}

}  // namespace trazzo::loaders
