#include "loaders/ventrix_loader.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/logging.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
namespace ventrix = formats::ventrix;
namespace {

constexpr std::string_view time_name = "Time";

data::ColumnPtr channel_column(std::vector<float> values, std::vector<std::uint8_t> validity) {
  return data::make_column(std::move(values), std::move(validity));
}

// "Time" and the channels of a parsed table, the raw form that process_dataframe takes.
data::Dataset raw_table(ventrix::OutTable table) {
  std::vector<data::Field> fields{
      {std::string(time_name), data::make_column(std::move(table.time))}};
  for (std::size_t c = 0; c < table.channels.size(); ++c) {
    fields.push_back({table.channel_names[c],
                      channel_column(std::move(table.channels[c]), std::move(table.validity[c]))});
  }
  return data::Dataset(std::move(fields));
}

data::ColumnPtr cast_column(const data::ColumnPtr& column,
                            const std::optional<data::DataType>& cast) {
  if (!cast || *cast == column->type()) return column;
  if (*cast == data::DataType::Float64 && column->type() == data::DataType::Float32) {
    const auto values = column->float32();
    return data::make_column(std::vector<double>(values.begin(), values.end()), column->validity());
  }
  if (*cast == data::DataType::Float32 && column->type() == data::DataType::Float64) {
    const auto values = column->float64();
    std::vector<float> narrowed(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) narrowed[i] = static_cast<float>(values[i]);
    return data::make_column(std::move(narrowed), column->validity());
  }
  throw data::TypeError("Ventrix columns convert to Float32 or Float64 only");
}

}  // namespace

data::Schema VentrixLazyFrame::collect_schema() const {
  data::Schema schema;
  schema.fields.emplace_back(std::string(time_name), data::DataType::Float64);
  for (const std::string& name : files_->set().columns)
    schema.fields.emplace_back(name, data::DataType::Float32);
  return schema;
}

data::Dataset VentrixLazyFrame::run(const data::LazyQuery& query) const {
  std::vector<data::ColumnExpr> wanted;
  if (query.columns) {
    wanted = *query.columns;
  } else {
    for (const auto& [name, type] : collect_schema().fields) wanted.push_back(data::col(name));
  }
  std::vector<data::Field> fields;
  for (const data::ColumnExpr& expr : wanted) {
    std::size_t file = 0;
    if (expr.name != time_name) {
      const auto found = files_->file_of(expr.name);
      if (!found) throw data::ColumnNotFound(expr.name);
      file = *found;
    }
    const auto table = files_->file(file);
    data::ColumnPtr column;
    if (expr.name == time_name) {
      column = data::make_column(table->time);
    } else {
      const auto at =
          std::find(table->channel_names.begin(), table->channel_names.end(), expr.name) -
          table->channel_names.begin();
      column = channel_column(table->channels[at], table->validity[at]);
    }
    fields.push_back({expr.name, cast_column(column, expr.cast)});
  }
  data::Dataset result(std::move(fields));
  if (query.every > 1) result = result.every_nth(query.every);
  if (query.head) result = result.head(*query.head);
  return result;
}

VentrixLoader::VentrixLoader(std::filesystem::path file_path)
    : BaseFileLoader(std::move(file_path)), inf_path_(ventrix::inf_path_for(this->file_path())) {
  total_file_size_mb_ = ventrix::total_size_mb(inf_path_).value_or(file_size_mb_);
  file_size_mb_ = total_file_size_mb_;
}

std::string VentrixLoader::display_stem() const { return format_display_name(inf_path_); }

LoadOutcome VentrixLoader::load_normal() {
  try {
    core::get_logger("Ventrix").debug("Starting normal load for: {}", file_path().string());
    ventrix::SetTable set = ventrix::read_output_set(ventrix::parse_inf(inf_path_));
    if (!set.skipped.empty()) {
      std::string names;
      for (const std::string& skipped : set.skipped) names += (names.empty() ? "" : "; ") + skipped;
      show_warning_notification("Some .out files of " + inf_path_.filename().string() +
                                " were skipped: " + names);
    }
    ProcessedDataset processed = process_dataframe(raw_table(std::move(set.table)));
    processed.metadata.set(data::DatasetMetadata::total_file_size_mb_key, total_file_size_mb_);
    return eager_result(std::move(processed));
  } catch (const std::exception& e) {
    throw std::invalid_argument("Failed to load Ventrix file " + file_path().string() + ": " +
                                e.what());
  }
}

LoadOutcome VentrixLoader::load_lazy() {
  try {
    core::get_logger("Ventrix").debug("Starting lazy load for: {}", file_path().string());
    auto files = std::make_shared<ventrix::OutFileCache>(ventrix::parse_inf(inf_path_));
    ProcessedDataset preview = process_dataframe(raw_table(files->preview()));
    const std::int64_t total_rows = ventrix::estimated_row_count(files->set());
    preview.metadata.set(data::DatasetMetadata::lazy_per_signal_tooltip_key, true);
    preview.metadata.set(data::DatasetMetadata::total_file_size_mb_key, total_file_size_mb_);
    data::LoadResult result;
    result.df_list.push_back(data::LazyDatasetItem{
        preview.table, std::make_shared<const VentrixLazyFrame>(std::move(files)),
        file_path().string(), total_rows});
    result.filename_list.push_back(display_stem());
    result.is_lazy = true;
    result.metadata_list = std::vector<std::optional<data::DatasetMetadata>>{preview.metadata};
    return result;
  } catch (const std::exception& e) {
    throw std::invalid_argument("Failed to load Ventrix file " + file_path().string() + ": " +
                                e.what());
  }
}

}  // namespace trazzo::loaders
