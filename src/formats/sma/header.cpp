#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "formats/sma/sma_export.hpp"
#include "formats/sma/text.hpp"

namespace trazzo::formats::sma {
namespace {

constexpr std::size_t max_header_lines = 22;
constexpr std::string_view bom = "\xEF\xBB\xBF";

bool digit(char c) { return c >= '0' && c <= '9'; }
std::string py_bool(bool value) { return value ? "True" : "False"; }

// Splits into lines at LF, CR LF and lone CR, stopping after `max_lines`.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t max_lines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < max_lines) {
    std::size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    if (stop == text.size()) break;
    start = stop + 1;
    if (text[stop] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

// "^\d{4}[.-]\d{2}[.-]\d{2}\s+\d{2}:\d{2}:\d{2}" at the start of the line.
bool starts_with_timestamp(std::string_view line) {
  auto digits = [&](std::size_t& pos, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++pos) {
      if (pos >= line.size() || !digit(line[pos])) return false;
    }
    return true;
  };
  auto one_of = [&](std::size_t& pos, std::string_view chars) {
    if (pos >= line.size() || chars.find(line[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  std::size_t pos = 0;
  if (!digits(pos, 4) || !one_of(pos, ".-") || !digits(pos, 2) || !one_of(pos, ".-") ||
      !digits(pos, 2))
    return false;
  const std::size_t blanks = pos;
  while (pos < line.size() && core::is_unicode_space(static_cast<unsigned char>(line[pos]))) ++pos;
  return pos > blanks && digits(pos, 2) && one_of(pos, ":") && digits(pos, 2) && one_of(pos, ":") &&
         digits(pos, 2);
}

std::optional<std::string> utc_offset(std::string_view line) {
  for (std::size_t at = line.find("UTC"); at != std::string_view::npos;
       at = line.find("UTC", at + 1)) {
    std::size_t pos = at + 3;
    if (pos >= line.size() || (line[pos] != '+' && line[pos] != '-')) continue;
    const std::size_t sign = pos++;
    while (pos < line.size() && digit(line[pos])) ++pos;
    if (pos > sign + 1) return std::string(line.substr(sign, pos - sign));
  }
  return std::nullopt;
}

std::string list_text(const std::vector<std::string_view>& fields, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < std::min(count, fields.size()); ++i)
    out += (i ? ", '" : "'") + std::string(fields[i]) + "'";
  return out + "]";
}

bool is_units_text(const std::string& field) {
  static const std::vector<std::string_view> units{"kW",  "kvar", "kVA", "Hz", "V", "A",
                                                   "MWh", "kOhm", "pu",  "ms", "-"};
  return std::find(units.begin(), units.end(), field) != units.end() || field.starts_with("YYYY");
}

void find_column_names(const std::vector<std::string>& lines, HeaderInfo& info,
                       const core::Logger& log) {
  log.debug("Looking for column names before data start row {}", info.data_start_row);
  for (std::size_t offset : {3, 2, 1}) {
    if (offset > info.data_start_row) continue;
    const std::size_t check_row = info.data_start_row - offset;
    const std::string& line = lines[check_row];
    const std::vector<std::string_view> cols = core::split(line, info.delimiter[0]);
    const std::u32string code_points = text::decode_lossy(line);
    log.debug("Checking row {} (offset {}): {}...", check_row, offset,
              core::to_utf8(std::u32string_view(code_points).substr(0, 100)));
    if (cols.size() < 5) {
      log.debug("  Skipping row {}: too few columns ({})", check_row, cols.size());
      continue;
    }
    std::vector<std::string> data_cols;
    for (std::size_t i = 1; i < cols.size(); ++i) {
      std::string field = text::trim(cols[i]);
      if (!field.empty()) data_cols.push_back(std::move(field));
    }
    if (data_cols.size() <= 5) {
      log.debug("  Skipping row {}: not enough data columns ({})", check_row, data_cols.size());
      continue;
    }
    std::size_t non_empty = 0, units_like = 0, type_matches = 0;
    for (std::string_view col : cols) {
      const std::string field = text::trim(col);
      if (field.empty()) continue;
      ++non_empty;
      if (is_units_text(field)) ++units_like;
    }
    for (std::size_t i = 1; i < cols.size(); ++i) {
      const std::string_view field = cols[i];
      if (field.find("Status") != std::string::npos || field.find("Analog") != std::string::npos ||
          field.find("Mode") != std::string::npos) {
        ++type_matches;
      }
    }
    const bool is_units_row =
        static_cast<double>(units_like) / static_cast<double>(non_empty) > 0.4;
    const bool is_type_row =
        static_cast<double>(type_matches) > 0.5 * static_cast<double>(data_cols.size());
    log.debug("  Row {}: is_units={}, is_type={}", check_row, py_bool(is_units_row),
              py_bool(is_type_row));
    log.debug("  Type matches: {}/{} columns", type_matches, data_cols.size());
    if (is_units_row || is_type_row) {
      log.debug("  Skipping row {}: detected as units/type row", check_row);
      continue;
    }
    const auto meaningful = static_cast<std::size_t>(
        std::count_if(data_cols.begin(), data_cols.end(), [](const std::string& f) {
          const std::u32string cps = text::decode_lossy(f);
          return std::any_of(cps.begin(), cps.end(), text::is_letter);
        }));
    const double name_ratio =
        static_cast<double>(meaningful) / static_cast<double>(data_cols.size());
    log.debug("  Row {}: {}/{} meaningful names (ratio: {:.2f})", check_row, meaningful,
              data_cols.size(), name_ratio);
    auto trimmed_row = [&] {
      std::vector<std::string> names;
      for (std::string_view col : cols) names.push_back(text::trim(col));
      return names;
    };
    if (name_ratio > 0.3) {
      info.column_names = trimmed_row();
      log.debug("Found meaningful column names at row {}: {}...", check_row, list_text(cols, 5));
      return;
    }
    if (name_ratio > 0.1 && info.column_names.empty()) {
      info.column_names = trimmed_row();
      log.debug("Using fallback column names at row {}: {}...", check_row, list_text(cols, 5));
    }
  }
}

// The separator a spreadsheet-style `sep=;` line declares.
std::optional<char> separator_line(std::string_view line) {
  if (line.size() != 5 || !core::iequals(line.substr(0, 4), "sep=")) return std::nullopt;
  return line[4];
}

// "CSV1", "CSV2" or "CSV3" for a line that begins with "Version CSV<n>|".
std::optional<std::string> version_of(std::string_view line) {
  for (std::string_view version : {"CSV1", "CSV2", "CSV3"}) {
    if (line.starts_with("Version " + std::string(version) + "|")) return std::string(version);
  }
  return std::nullopt;
}

// The portal's first metadata line: "Version" and a number, quoted or not.
bool is_portal_version(std::string_view line, char delimiter) {
  // A table's header line can hold a hundred thousand fields: only a line that names the word
  // is split.
  if (line.find("Version") == std::string_view::npos) return false;
  const std::vector<std::string> fields = split_fields(line, delimiter);
  if (fields.size() < 2 || text::trim(fields[0]) != "Version") return false;
  const std::string number = text::trim(fields[1]);
  return !number.empty() && std::all_of(number.begin(), number.end(), digit);
}

// "Tool WebUI|Delimiter comma|Decimalpoint point|...": the attributes of a version line.
void read_attributes(std::string_view line, bool separator_declared, HeaderInfo& info) {
  std::optional<char> decimal;
  for (std::string_view attribute : core::split(line, '|')) {
    const std::size_t blank = attribute.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view key = attribute.substr(0, blank);
    const std::string value = text::trim(attribute.substr(blank + 1));
    if (key == "Tool") {
      info.tool = value;
    } else if (key == "Delimiter" && !separator_declared) {
      if (value == "comma") info.delimiter.assign(1, ',');
      if (value == "semicolon") info.delimiter.assign(1, ';');
      if (value == "tab") info.delimiter.assign(1, '\t');
    } else if (key == "Decimalpoint") {
      if (value == "comma") decimal = ',';
      if (value == "point") decimal = '.';
    }
  }
  // Without a word on it, the decimal mark is the one that is not the delimiter.
  info.decimal_mark = decimal.value_or(info.delimiter == "," ? '.' : ',');
}

std::string first_field(const std::string& line, char delimiter) {
  const std::vector<std::string> fields = split_fields(line, delimiter);
  return fields.empty() ? std::string() : text::trim(fields[0]);
}

std::vector<std::string> trimmed_fields(const std::string& line, char delimiter) {
  std::vector<std::string> fields = split_fields(line, delimiter);
  for (std::string& field : fields) field = text::trim(field);
  return fields;
}

// The device-rows layout: a row whose first cell declares the time format and holds the
// units, the first data row after it, a row before it that starts with an empty cell. The
// stamps are not tried here: one the style does not read fails the conversion by name.
bool find_device_rows(const std::vector<std::string>& lines, std::size_t first, HeaderInfo& info) {
  const char delimiter = info.delimiter[0];
  for (std::size_t k = first + 2; k + 1 < lines.size(); ++k) {
    const auto style = declared_style(first_field(lines[k], delimiter));
    if (!style || !first_field(lines[k - 1], delimiter).empty()) continue;
    info.layout = Layout::device_rows;
    info.data_start_row = k + 1;
    info.stamp_style = style;
    info.timestamp_format = style->text;
    info.units = trimmed_fields(lines[k], delimiter);
    // A row of channel kinds may stand between the channels and the units.
    std::vector<std::string> kinds = trimmed_fields(lines[k - 1], delimiter);
    const auto kind_like = std::count_if(kinds.begin(), kinds.end(), [](const std::string& kind) {
      return kind == "Analog" || kind == "Status" || kind == "Counter";
    });
    const auto filled = std::count_if(kinds.begin(), kinds.end(),
                                      [](const std::string& kind) { return !kind.empty(); });
    std::size_t channel_row = k - 1;
    if (filled > 0 && 2 * kind_like > filled && k - 2 > first) {
      info.kinds = std::move(kinds);
      channel_row = k - 2;
    }
    info.column_names = trimmed_fields(lines[channel_row], delimiter);
    return true;
  }
  return false;
}

// The portal's layout: the first row that begins with a stamp, the names in the row before.
bool find_portal_rows(const std::vector<std::string>& lines, std::size_t first, HeaderInfo& info) {
  const char delimiter = info.delimiter[0];
  for (std::size_t k = first + 1; k < lines.size(); ++k) {
    const auto style = apparent_style(first_field(lines[k], delimiter));
    if (!style) continue;
    info.data_start_row = k;
    info.stamp_style = style;
    info.timestamp_format = style->text;
    if (k - 1 > first) info.column_names = trimmed_fields(lines[k - 1], delimiter);
    // Month first is the English style (5,200.5), day first the continental one (5.200,5).
    info.decimal_mark = style->order == DateOrder::day_month_year ? ',' : '.';
    info.thousands_mark = style->order == DateOrder::day_month_year ? '.' : ',';
    return true;
  }
  return false;
}

// Year-first stamps: the first such line, its style and the header rows above it.
void find_version_rows(const std::vector<std::string>& lines, HeaderInfo& info,
                       const core::Logger& log) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!starts_with_timestamp(lines[i])) continue;
    info.data_start_row = i;
    const std::vector<std::string_view> fields = core::split(lines[i], info.delimiter[0]);
    if (fields[0].find('.') != std::string::npos) {
      info.timestamp_format = std::string(dotted_format);
      info.has_milliseconds = fields.size() > 1 && !fields[1].empty() &&
                              std::all_of(fields[1].begin(), fields[1].end(), digit);
    } else {
      info.timestamp_format = std::string(dashed_format);
    }
    break;
  }
  if (info.data_start_row > 0) find_column_names(lines, info, log);
}

HeaderInfo analyse(const std::vector<std::string>& lines) {
  const core::Logger log = core::get_logger("SMA_LOADER");
  if (lines.empty()) throw SmaError("list index out of range: the file has no lines");
  HeaderInfo info;
  const std::optional<char> separator = separator_line(lines[0]);
  if (separator) info.delimiter = std::string(1, *separator);
  // The version line: the first, or the one after the `sep=` line.
  const std::size_t first = separator && lines.size() > 1 ? 1 : 0;
  const std::string& version_line = lines[first];
  bool portal = false;
  if ((info.version = version_of(version_line))) {
    if (info.version == "CSV2") info.timezone = utc_offset(version_line);
    read_attributes(version_line, separator.has_value(), info);
  } else if (is_portal_version(version_line, info.delimiter[0])) {
    portal = true;
    info.tool = "Sunny Portal";
    info.layout = Layout::portal;
  }

  if (!find_device_rows(lines, first, info)) {
    if (portal) {
      find_portal_rows(lines, first, info);
    } else {
      find_version_rows(lines, info, log);
    }
  }
  log.debug("Parsed SMA header: version={}, data_start={}, timestamp_format={}, has_ms={}",
            info.version.value_or("None"), info.data_start_row,
            info.timestamp_format.value_or("None"), py_bool(info.has_milliseconds));
  return info;
}

std::vector<std::string> head_lines(std::string_view text) {
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(text, max_header_lines)) {
    if (!core::is_utf8_strict(line)) throw SmaError("'utf-8' codec can't decode the file's head");
    lines.push_back(text::trim(line));
  }
  return lines;
}

}  // namespace

bool is_sma_csv_file(const std::filesystem::path& path) {
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // The first line, read up to its end (or a generous limit) straight from the file's buffer:
    // a table's header line can be a megabyte long.
    std::streambuf& bytes = *file.rdbuf();
    auto read_line = [&bytes] {
      std::string line;
      int c = 0;
      while (line.size() < (1 << 20) && (c = bytes.sbumpc()) != std::char_traits<char>::eof() &&
             c != '\n' && c != '\r')
        line += static_cast<char>(c);
      if (c == '\r' && bytes.sgetc() == '\n') bytes.sbumpc();
      return line;
    };
    std::string head = read_line();
    if (head.starts_with(bom)) head.erase(0, bom.size());
    if (!core::is_utf8_strict(head)) return false;
    std::string first = text::trim(head);
    const std::optional<char> separator = separator_line(first);
    if (separator) {
      head = read_line();
      if (!core::is_utf8_strict(head)) return false;
      first = text::trim(head);
    }
    return version_of(first).has_value() || is_portal_version(first, separator.value_or(';')) ||
           (!separator && is_portal_version(first, ','));
  } catch (...) {
    return false;
  }
}

HeaderInfo parse_header_structure(std::string_view text) {
  try {
    return analyse(head_lines(text));
  } catch (const std::exception& e) {
    core::get_logger("ERROR").error("Failed to parse SMA header: {}", e.what());
    throw;
  }
}

}  // namespace trazzo::formats::sma
