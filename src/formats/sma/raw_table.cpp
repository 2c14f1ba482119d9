#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/read_stop.hpp"
#include "core/utf8.hpp"
#include "formats/sma/sma_export.hpp"
#include "formats/sma/text.hpp"

namespace trazzo::formats::sma {
namespace {

constexpr std::size_t inference_rows = 100;
// Records read between two looks at the read stop.
constexpr std::size_t records_per_stop_check = 4096;

// Position just past `lines` line ends (LF, CR LF or CR), or the end of the text.
std::size_t skip_lines(std::string_view text, std::size_t lines) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < lines && pos < text.size(); ++i) {
    pos = text.find_first_of("\r\n", pos);
    if (pos == std::string_view::npos) return text.size();
    pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
  }
  return pos;
}

// The records from `pos` on; fields may be enclosed in double quotes (with "" for a quote
// inside). Blank lines are passed over. Ends with core::ReadStopped once the calling thread's
// read stop is asked for.
std::vector<std::vector<std::string>> read_records(std::string_view text, std::size_t pos,
                                                   char delimiter) {
  const core::ReadStop* stop = core::current_read_stop();
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, any = false;
  auto end_field = [&] {
    const bool ascii = std::all_of(field.begin(), field.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    record.push_back(ascii ? std::move(field) : core::to_utf8(text::decode_lossy(field)));
    field.clear();
  };
  auto end_record = [&] {
    if (any) {
      end_field();
      records.push_back(std::move(record));
      if (records.size() % records_per_stop_check == 0) core::check_read_stop(stop);
    }
    record.clear();
    field.clear();
    any = false;
  };
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quoted) {
      if (c != '"')
        field += c;
      else if (pos + 1 < text.size() && text[pos + 1] == '"')
        field += text[++pos];
      else
        quoted = false;
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = any = true;
    } else if (c == delimiter) {
      any = true;
      end_field();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      end_record();
    } else {
      field += c;
      any = true;
    }
  }
  end_record();
  return records;
}

bool is_null_marker(const std::string& cell) {
  return cell.empty() || cell == "-" || cell == "N/A";
}

bool fits(CellKind kind, const std::string& cell) {
  switch (kind) {
    case CellKind::integer:
      return text::is_integer_text(cell);
    case CellKind::floating:
      return text::is_integer_text(cell) || text::is_float_text(cell);
    case CellKind::boolean:
      return text::is_bool_text(cell);
    case CellKind::text:
      return true;
  }
  return false;
}

CellKind infer_kind(const std::vector<std::vector<std::string>>& records, std::size_t column) {
  bool all_int = true, all_number = true, all_bool = true, any = false;
  for (std::size_t r = 0; r < std::min(inference_rows, records.size()); ++r) {
    if (column >= records[r].size() || is_null_marker(records[r][column])) continue;
    const std::string& cell = records[r][column];
    any = true;
    const bool integer = text::is_integer_text(cell);
    all_int = all_int && integer;
    all_number = all_number && (integer || text::is_float_text(cell));
    all_bool = all_bool && text::is_bool_text(cell);
  }
  if (!any) return CellKind::text;
  if (all_int) return CellKind::integer;
  if (all_number) return CellKind::floating;
  if (all_bool) return CellKind::boolean;
  return CellKind::text;
}

}  // namespace

std::vector<std::string> split_fields(std::string_view line, char delimiter) {
  auto records = read_records(line, 0, delimiter);
  return records.empty() ? std::vector<std::string>{} : std::move(records.front());
}

std::vector<std::string> ensure_unique_column_names(const std::vector<std::string>& names) {
  std::unordered_map<std::string, int> counts;
  std::vector<std::string> result;
  for (const std::string& raw : names) {
    std::string name = text::trim(raw);
    if (name.empty()) name = "unnamed";
    auto [it, fresh] = counts.try_emplace(name, 0);
    result.push_back(fresh ? name : name + "_" + std::to_string(++it->second));
  }
  return result;
}

RawTable load_data(std::string_view text, const HeaderInfo& header) {
  try {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto records = read_records(text, skip_lines(text, header.data_start_row), header.delimiter[0]);
    if (records.empty())
      throw SmaError(fmt::format("no data rows after line {}", header.data_start_row));

    const std::size_t width = records.front().size();
    RawTable table;
    table.columns.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
      RawColumn& column = table.columns[c];
      // The other layouts are converted from each cell's text as the file declares it.
      column.kind = header.layout == Layout::version_rows ? infer_kind(records, c) : CellKind::text;
      column.cells.reserve(records.size());
      for (auto& record : records) {
        if (c >= record.size() || is_null_marker(record[c]) || !fits(column.kind, record[c])) {
          column.cells.emplace_back();
        } else {
          column.cells.emplace_back(std::move(record[c]));
        }
      }
    }
    core::get_logger("SMA_LOADER")
        .debug("Loaded raw data: {} rows, {} columns", records.size(), width);

    std::vector<std::string> names;
    if (!header.column_names.empty()) {
      names.assign(header.column_names.begin(),
                   header.column_names.begin() + std::min(width, header.column_names.size()));
      while (names.size() < width) names.push_back("Column_" + std::to_string(names.size()));
      names = ensure_unique_column_names(names);
      std::unordered_set<std::string> seen;
      for (const std::string& name : names) {
        if (!seen.insert(name).second)
          throw SmaError(fmt::format("column name '{}' occurs more than once", name));
      }
    } else {
      for (std::size_t c = 0; c < width; ++c) names.push_back("Column_" + std::to_string(c));
    }
    for (std::size_t c = 0; c < width; ++c) table.columns[c].name = std::move(names[c]);
    return table;
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Failed to load SMA data with polars: {}", e.what());
    throw;
  }
}

}  // namespace trazzo::formats::sma
