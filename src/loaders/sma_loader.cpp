#include "loaders/sma_loader.hpp"

#include <cmath>

#include "formats/sma/sma_export.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {

LoadOutcome SMALoader::load_normal() {
  formats::sma::SmaTable table = formats::sma::read_sma_file(file_path());
  csv_version_ = table.csv_version;
  has_timestamp_ = true;
  if (!table.ignored_text_columns.empty()) {
    show_warning_notification(formats::sma::ignored_columns_message(table.ignored_text_columns));
  }
  // The time axis is told and its repeats told apart as every table's are (process_dataframe):
  // an October week's hour that repeats goes back.
  for (std::size_t r = 0; r < table.index_validity.size(); ++r)
    if (!table.index_validity[r]) table.index[r] = NAN;
  warn_time_axis(file_path().filename().string(),
                 time_axis_note(table.index, table.is_datetime ? std::optional(table.start_time)
                                                               : std::nullopt));
  std::vector<data::Field> fields{{std::string(data::index_column_name),
                                   with_distinct_times(data::make_column(std::move(table.index)))}};
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    fields.push_back({table.names[c], data::make_column(std::move(table.columns[c]),
                                                        std::move(table.validity[c]))});
  }
  data::DatasetMetadata metadata;
  metadata.set_start_time(table.start_time);
  metadata.set_is_datetime(table.is_datetime);
  if (table.time_zone) metadata.set(data::DatasetMetadata::time_zone_key, *table.time_zone);

  return eager_result(std::make_shared<const data::Dataset>(std::move(fields)),
                      std::move(metadata));
}

nlohmann::ordered_json SMALoader::get_format_info() const {
  return {{"format_name", "SMA CSV"},
          {"csv_version", csv_version_ ? nlohmann::ordered_json(*csv_version_) : nullptr},
          {"has_timestamp", has_timestamp_},
          {"delimiter", ";"},
          {"supports_lazy_loading", false}};
}

}  // namespace trazzo::loaders
