#include "loaders/psse_loader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "formats/psse/out_file.hpp"
#include "formats/ventrix/output_set.hpp"
#include "loaders/notifications.hpp"
#include "loaders/registry.hpp"

namespace trazzo::loaders {
namespace {

// The fields of `line` split by blanks.
std::vector<std::string_view> blank_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while ((pos = line.find_first_not_of(" \t\r", pos)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(" \t\r", pos), line.size());
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

// Whether the first line of `head` names the columns of the numbers below it, a name over each
// (a frequency scan's Freq Zmag ...): such a table has its names of its own, where a Ventrix
// output file takes them from its channel list.
bool names_its_columns(std::string_view head) {
  std::vector<std::vector<std::string_view>> lines;
  for (std::size_t pos = 0; pos < head.size() && lines.size() < 2;) {
    const std::size_t end = std::min(head.find('\n', pos), head.size());
    if (auto fields = blank_fields(head.substr(pos, end - pos)); !fields.empty())
      lines.push_back(std::move(fields));
    pos = end + 1;
  }
  if (lines.size() < 2 || lines[0].size() != lines[1].size()) return false;
  return std::all_of(lines[0].begin(), lines[0].end(), [](std::string_view name) {
    double number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    const bool is_number = error == std::errc() && end == name.data() + name.size();
    return !is_number && std::any_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isalpha(c) != 0; });
  });
}

}  // namespace

LoadOutcome PSSELoader::load_normal() {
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
  if (head.find('\0') != std::string::npos || names_its_columns(head)) return {};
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
