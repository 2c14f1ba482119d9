#include "loaders/psse_loader.hpp"

#include <fstream>
#include <string_view>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "formats/psse/out_file.hpp"
#include "formats/ventrix/output_set.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"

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
    return eager_result(std::move(processed));
  } catch (const std::exception& e) {
    const bool not_psse = std::string_view(e.what()).starts_with("Not a valid PSS/E");
    std::string hint = not_psse ? ventrix_hint() : std::string();
    if (not_psse && hint.empty()) hint = text_table_step(file_path());
    show_error_notification(std::string("Failed to load PSS/E OUT file: ") + e.what() + hint);
    return {};
  }
}

std::string PSSELoader::ventrix_hint() const {
  // A text table of numbers is the .out file of a Ventrix output set whose channel list is
  // not beside it.
  std::ifstream in(file_path(), std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.find('\0') != std::string::npos) return {};
  try {
    if (!formats::ventrix::holds_number_table(file_path())) return {};
  } catch (const std::exception&) {
    return {};
  }
  std::string inf = "its .inf channel list";
  try {
    inf += " (" + formats::ventrix::inf_path_for(file_path()).filename().string() + ")";
  } catch (const formats::ventrix::VentrixError&) {
  }
  return "; this is a text table: a Ventrix output file needs " + inf + " in the same folder";
}

}  // namespace trazzo::loaders
