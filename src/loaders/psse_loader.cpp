#include "loaders/psse_loader.hpp"

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "formats/psse/out_file.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
data::LoadResult PSSELoader::load_normal() {
  try {
    formats::psse::OutTable table = formats::psse::OUTFileReader(file_path()).read_to_table();
    const core::Logger log = core::get_logger("PSSE");
    log.info("Loaded PSS/E OUT file: {} rows, {} columns", core::group_thousands(table.row_count()),
             core::group_thousands(table.names.size()));
    std::string channels;
    for (std::size_t i = 1; i < table.names.size() && i <= 5; ++i)
      channels += (i > 1 ? ", " : "") + table.names[i];
    log.info("Channels: {}{}", channels, table.names.size() > 6 ? "..." : "");

    std::vector<data::Field> fields;
    for (std::size_t c = 0; c < table.names.size(); ++c) {
      fields.push_back({table.names[c], data::make_column(std::move(table.columns[c]))});
    }
    ProcessedDataset processed = process_dataframe(data::Dataset(std::move(fields)));
    return eager_result(processed.table, std::move(processed.metadata));
  } catch (const std::exception& e) {
    show_error_notification(std::string("Failed to load PSS/E OUT file: ") + e.what());
    return {};
  }
}

}  // namespace trazzo::loaders
