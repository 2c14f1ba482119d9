#include "loaders/parquet_loader.hpp"

#include <chrono>
#include <unordered_map>

#include "core/logging.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/eager_load.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
namespace {

const core::Logger& perf() { return core::perf_logger(); }

struct OpenedFile {
  std::shared_ptr<const ParquetFrame> frame;
  std::vector<std::string> nested;  // columns the frame leaves out
};

OpenedFile open_file(const std::filesystem::path& path) {
  formats::parquet::ParquetFile file = formats::parquet::ParquetFile::open(path);
  std::vector<std::string> nested = file.skipped_columns();
  return {std::make_shared<const ParquetFrame>(std::move(file)), std::move(nested)};
}

void warn_nested(const std::vector<std::string>& nested) {
  if (nested.empty()) return;
  show_warning_notification("Skipped " + std::to_string(nested.size()) +
                            " nested column(s) (lists, structs or maps): " + first_names(nested));
}

}  // namespace

void ParquetLoader::cast_columns(std::vector<LazyColumn>& columns, const data::Schema& schema, TextColumns text) {
  std::unordered_map<std::string, data::DataType> types;
  for (const auto& [name, type] : schema.fields) types.emplace(name, type);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    if (!column.source || column.time) continue;
    const data::DataType type = types.at(*column.source);
    if (i == 0) {
      if (type == data::DataType::String || type == data::DataType::Datetime) continue;
      column.cast = data::DataType::Float64;
      column.strict = true;
    } else if (type != data::DataType::String || text == TextColumns::cast) {
      column.cast = data::DataType::Float32;
      column.strict = false;
    }
  }
}

data::LoadResult ParquetLoader::load_normal() {
  const auto start = Clock::now();
  try {
    perf().debug("Starting normal Parquet read for {}", file_path().filename().string());
    const OpenedFile file = open_file(file_path());
    const auto sample = std::make_shared<const data::Dataset>(file.frame->head(SAMPLE_ROWS).collect());
    const TimeChoice plan = time.resolve(sample);
    if (plan.skip) return {};
    warn_nested(file.nested);
    const data::Schema schema = file.frame->collect_schema();
    std::vector<LazyColumn> columns = move_time_first(pass_through(schema), plan);
    // Text columns go to the shared processing as they are, which names those that hold no numbers.
    cast_columns(columns, schema, TextColumns::keep);
    const data::Dataset ordered = LazyTable(file.frame, std::move(columns)).collect();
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
    const OpenedFile file = open_file(file_path());
    const auto sample = std::make_shared<const data::Dataset>(file.frame->head(SAMPLE_ROWS).collect());
    const TimeChoice plan = time.resolve(sample);
    if (plan.skip) return {};
    warn_nested(file.nested);
    const data::Schema schema = file.frame->collect_schema();
    std::vector<LazyColumn> columns = move_time_first(pass_through(schema), plan);
    LazyLoad load;
    load.time_metadata = lazy_time_to_seconds(columns, file.frame, plan.datetime_format);
    cast_columns(columns, schema, TextColumns::cast);
    clean_column_names(columns);
    load.table = std::make_shared<const LazyTable>(file.frame, std::move(columns));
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
