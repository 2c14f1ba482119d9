#include "loaders/curvo_loader.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/logging.hpp"
#include "data/cast.hpp"

namespace trazzo::loaders {
namespace {

namespace reader = tracefold::reader;

const core::Logger& logger() {
  static const core::Logger curvo = core::get_logger("CURVO");
  return curvo;
}

// The rows 0, every, 2 x every, ... of a read column, at most `head` of them.
data::ColumnPtr query_rows(const reader::CurvoColumn& column, const data::LazyQuery& query) {
  return std::visit(
      [&](const auto& values) {
        std::size_t count = (values.size() + query.every - 1) / query.every;
        if (query.head) count = std::min(count, *query.head);
        std::decay_t<decltype(values)> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.push_back(values[i * query.every]);
        return data::make_column(data::ColumnValues(std::move(out)));
      },
      column.values);
}

data::ColumnPtr whole_column(reader::CurvoColumn&& column) {
  return std::visit(
      [](auto&& values) { return data::make_column(data::ColumnValues(std::move(values))); },
      std::move(column.values));
}

}  // namespace

data::Schema CurvoFrame::collect_schema() const {
  data::Schema schema;
  for (const std::string& name : frame_->schema())
    schema.fields.emplace_back(
        name, name == reader::TIME_COL ? data::DataType::Float64 : data::DataType::Float32);
  return schema;
}

data::Dataset CurvoFrame::run(const data::LazyQuery& query) const {
  const std::vector<std::string> schema = frame_->schema();
  std::vector<data::ColumnExpr> wanted;
  if (query.columns) {
    wanted = *query.columns;
  } else {
    for (const std::string& name : schema) wanted.push_back(data::col(name));
  }
  std::vector<std::string> names;  // each column read once, in order of first appearance
  for (const auto& expr : wanted) {
    if (std::find(schema.begin(), schema.end(), expr.name) == schema.end())
      throw data::ColumnNotFound(expr.name);
    if (std::find(names.begin(), names.end(), expr.name) == names.end()) names.push_back(expr.name);
  }
  const auto columns = frame_->columns(names);
  std::vector<data::Field> out;
  for (const auto& expr : wanted) {
    const auto read = std::find(names.begin(), names.end(), expr.name) - names.begin();
    data::ColumnPtr column = query_rows(*columns[static_cast<std::size_t>(read)], query);
    if (expr.cast) column = data::cast(column, *expr.cast, data::CastMode::Strict).column;
    out.push_back({expr.name, std::move(column)});
  }
  return data::Dataset(std::move(out));
}

void CURVOLoader::fail(const std::exception& reason) const {
  std::throw_with_nested(std::invalid_argument("Failed to load CURVO file " + file_path().string() +
                                               ": " + reason.what()));
}

LoadOutcome CURVOLoader::load_normal() {
  try {
    logger().debug("Loading file: {}", file_path().string());
    reader::CurvoTable read = reader::load_curvo(file_path());
    std::vector<data::Field> fields;
    for (reader::CurvoColumn& column : read.columns) {
      std::string name = column.name;
      fields.push_back({std::move(name), whole_column(std::move(column))});
    }
    const data::Dataset table(std::move(fields));
    logger().debug("DataFrame created: {} rows, {} columns", table.row_count(),
                   table.column_count());
    ProcessedDataset processed = process_dataframe(table);
    return eager_result(std::move(processed));
  } catch (const std::exception& e) {
    fail(e);
  }
}

LoadOutcome CURVOLoader::load_lazy() {
  try {
    logger().debug("Starting lazy load for: {}", file_path().string());
    // One open: the call tree and the time domain, which the frame keeps.
    auto frame = reader::CurvoLazyFrame::open(file_path());
    const auto time = frame->columns({std::string(reader::TIME_COL)}).front();
    const auto& times = std::get<std::vector<double>>(time->values);
    const std::size_t n = std::min(PREVIEW_ROWS, times.size());

    // The preview carries the time axis and the column names only: one NaN column stands in
    // for every signal.
    std::vector<data::Field> preview{
        {std::string(data::index_column_name),
         data::make_column(std::vector<double>(times.begin(), times.begin() + n))}};
    const data::ColumnPtr nan = data::make_column(std::vector<float>(n, NAN));
    for (const auto& [name, path] : frame->layout().columns) preview.push_back({name, nan});

    data::DatasetMetadata metadata;
    metadata.set_start_time(times.empty() ? 0.0 : times.front());
    metadata.set_is_datetime(false);
    metadata.set(data::DatasetMetadata::lazy_per_signal_tooltip_key, true);

    const std::int64_t rows = frame->layout().n_rows;
    data::LoadResult result;
    result.df_list.push_back(data::LazyDatasetItem{
        std::make_shared<const data::Dataset>(std::move(preview)),
        std::make_shared<const CurvoFrame>(std::move(frame)), file_path().string(), rows});
    result.filename_list.push_back(display_stem());
    result.is_lazy = true;
    result.metadata_list = std::vector<std::optional<data::DatasetMetadata>>{std::move(metadata)};
    return result;
  } catch (const std::exception& e) {
    fail(e);
  }
}

}  // namespace trazzo::loaders
