#include "loaders/psse_loader.hpp"

#include <fmt/format.h>

#include "core/logging.hpp"
#include "formats/psse/out_file.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
namespace {

// 1000000 as "1,000,000".
std::string grouped(std::size_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

data::LoadResult PSSELoader::load_normal() {
  try {
    formats::psse::OutTable table = formats::psse::OUTFileReader(file_path()).read_to_table();
    const core::Logger log = core::get_logger("PSSE");
    log.info("Loaded PSS/E OUT file: {} rows, {} columns", grouped(table.row_count()), grouped(table.names.size()));
    std::string channels;
    for (std::size_t i = 1; i < table.names.size() && i <= 5; ++i) channels += (i > 1 ? ", " : "") + table.names[i];
    log.info("Channels: {}{}", channels, table.names.size() > 6 ? "..." : "");

    std::vector<data::Field> fields;
    for (std::size_t c = 0; c < table.names.size(); ++c) {
      fields.push_back({table.names[c], data::make_column(std::move(table.columns[c]))});
    }
    ProcessedDataset processed = process_dataframe(data::Dataset(std::move(fields)));
    data::LoadResult result;
    result.df_list.push_back(data::EagerDataset{processed.table, file_path().string()});
    result.filename_list.push_back(display_stem());
    result.metadata_list = std::vector<std::optional<data::DatasetMetadata>>{processed.metadata};
    return result;
  } catch (const std::exception& e) {
    show_error_notification(std::string("Failed to load PSS/E OUT file: ") + e.what());
    return {};
  }
}

}  // namespace trazzo::loaders
