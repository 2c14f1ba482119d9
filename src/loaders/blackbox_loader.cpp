#include "loaders/blackbox_loader.hpp"

#include <stdexcept>

#include "core/logging.hpp"
#include "formats/blackbox/recording.hpp"

namespace trazzo::loaders {

LoadOutcome BlackboxRTSLoader::load_normal() {
  try {
    core::get_logger("PERF").debug("[Blackbox RTS Loader] Loading file: {}", file_path().string());
    formats::blackbox::Recording recording = formats::blackbox::read_recording_file(file_path());
    std::vector<data::Field> fields{
        {recording.names[0], data::make_column(std::move(recording.time))}};
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
      fields.push_back(
          {recording.names[c + 1], data::make_column(std::move(recording.channels[c]))});
    }
    ProcessedDataset processed = process_dataframe(data::Dataset(std::move(fields)));
    data::DatasetMetadata& metadata = processed.metadata;
    metadata.set_start_time(recording.start_time);
    metadata.set_is_datetime(recording.is_datetime);
    metadata.set(data::DatasetMetadata::original_timestamp_key,
                 recording.original_timestamp
                     ? nlohmann::ordered_json(*recording.original_timestamp)
                     : nullptr);
    metadata.set(data::DatasetMetadata::format_key, recording.format);
    metadata.set(data::DatasetMetadata::time_source_key, recording.time_source);
    if (recording.time_zone)
      metadata.set(data::DatasetMetadata::time_zone_key, *recording.time_zone);

    return eager_result(std::move(processed));
  } catch (const std::exception& e) {
    throw std::invalid_argument("Failed to load Blackbox RTS file " + file_path().string() + ": " +
                                e.what());
  }
}

}  // namespace trazzo::loaders
