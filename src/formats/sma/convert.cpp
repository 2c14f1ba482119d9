#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/scope_guard.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "data/dataset.hpp"
#include "formats/sma/sma_export.hpp"
#include "formats/sma/text.hpp"
#include "platform/mapped_file.hpp"

namespace trazzo::formats::sma {
namespace {

constexpr float null_value = std::numeric_limits<float>::quiet_NaN();

const core::Logger& debug_log() {
  static const core::Logger log = core::get_logger("SMA_LOADER");
  return log;
}
const core::Logger& error_log() {
  static const core::Logger log = core::get_logger("ERROR");
  return log;
}

// A float column with its validity, as the conversions build it.
struct FloatColumn {
  std::vector<float> values;
  std::vector<std::uint8_t> valid;
  std::size_t nulls = 0;

  void push(std::optional<double> value) {
    values.push_back(value ? static_cast<float>(*value) : null_value);
    valid.push_back(value ? 1 : 0);
    nulls += value ? 0 : 1;
  }
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// "%Y.%m.%d %H:%M:%S" (or with "-"): the whole text as wall-clock microseconds counted as UTC.
std::optional<std::int64_t> parse_timestamp(std::string_view s, char date_separator) {
  std::size_t pos = 0;
  auto number = [&](std::size_t min_digits, std::size_t max_digits) -> std::optional<int> {
    std::size_t n = 0;
    int value = 0;
    while (pos < s.size() && n < max_digits && digit(s[pos])) {
      value = value * 10 + (s[pos++] - '0');
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    return value;
  };
  auto literal = [&](char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  };
  const auto year = number(4, 4);
  if (!year || !literal(date_separator)) return std::nullopt;
  const auto month = number(1, 2);
  if (!month || !literal(date_separator)) return std::nullopt;
  const auto day = number(1, 2);
  if (!day) return std::nullopt;
  const std::size_t blanks = pos;
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  if (pos == blanks) return std::nullopt;
  const auto hour = number(1, 2);
  if (!hour || !literal(':')) return std::nullopt;
  const auto minute = number(1, 2);
  if (!minute || !literal(':')) return std::nullopt;
  const auto second = number(1, 2);
  if (!second || pos != s.size() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year},
                            std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  return duration_cast<microseconds>(sys_days{date}.time_since_epoch() + hours{*hour} +
                                     minutes{*minute} + seconds{*second})
      .count();
}

// The cell as a 32-bit float the way a lenient cast reads it: numbers of the column's kind
// convert, booleans are 1 and 0, text must be a whole number; anything else is null.
std::optional<double> lenient_float(const RawColumn& column,
                                    const std::optional<std::string_view>& cell) {
  if (!cell) return std::nullopt;
  if (column.kind == CellKind::boolean) return (*cell)[0] == 't' || (*cell)[0] == 'T' ? 1.0 : 0.0;
  return core::parse_decimal<double>(*cell);
}

// The numeric conversion of a kept column: decimal commas become points and every character
// but digits, ".", "-", "+", "e" and "E" is removed before the lenient cast.
std::optional<double> cleaned_number(const RawColumn& column,
                                     const std::optional<std::string_view>& cell) {
  if (!cell) return std::nullopt;
  std::string kept;
  const std::string_view source = column.kind == CellKind::boolean
                                      ? ((*cell)[0] == 't' || (*cell)[0] == 'T' ? "true" : "false")
                                      : std::string_view(*cell);
  for (char c : source) {
    if (c == ',') c = '.';
    if (digit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E') kept += c;
  }
  return core::parse_decimal<double>(kept);
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
  return out + "]";
}

struct TimeAxis {
  std::vector<double> index;
  std::vector<std::uint8_t> valid;
  std::size_t nulls = 0;
  double start_time = 0.0;
  bool is_datetime = false;
  bool used_milliseconds = false;
};

TimeAxis convert_timestamps(const RawTable& raw, const HeaderInfo& header) {
  const bool dotted = header.timestamp_format == dotted_format;
  debug_log().debug("Converting timestamps with format: {}",
                    dotted ? "%Y.%m.%d %H:%M:%S" : "%Y-%m-%d %H:%M:%S");
  const RawColumn& stamps = raw.columns.front();
  const std::size_t rows = raw.row_count();
  try {
    if (stamps.kind != CellKind::text) throw SmaError("the timestamp column does not hold text");
    if (rows == 0) throw SmaError("the table has no rows");
    std::vector<std::optional<std::int64_t>> micros(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      if (stamps.cells[r]) micros[r] = parse_timestamp(*stamps.cells[r], dotted ? '.' : '-');
    }
    if (!micros[0]) {
      throw SmaError(fmt::format("the first row's time stamp \"{}\" does not read as {}",
                                 stamps.cells[0].value_or(""),
                                 dotted ? dotted_format : dashed_format));
    }
    TimeAxis axis;
    axis.start_time = static_cast<double>(*micros[0]) / 1e6;
    axis.is_datetime = true;
    axis.index.resize(rows);
    axis.valid.assign(rows, 1);
    for (std::size_t r = 0; r < rows; ++r) {
      if (micros[r]) {
        axis.index[r] = static_cast<double>(*micros[r]) / 1e6 - axis.start_time;
      } else {
        axis.index[r] = std::numeric_limits<double>::quiet_NaN();
        axis.valid[r] = 0;
        ++axis.nulls;
      }
    }
    if (header.has_milliseconds && raw.columns.size() >= 2) {
      // Every milliseconds cell must be a number (strict), else the seconds stay whole.
      const RawColumn& ms = raw.columns[1];
      std::vector<std::optional<float>> values(rows);
      std::optional<std::string> bad;
      for (std::size_t r = 0; r < rows && !bad; ++r) {
        if (!ms.cells[r]) continue;
        const auto v = lenient_float(ms, ms.cells[r]);
        if (!v)
          bad = std::string(*ms.cells[r]);
        else
          values[r] = static_cast<float>(*v);
      }
      if (bad) {
        debug_log().warning(
            "Could not process milliseconds column: conversion from `str` to `f32` failed for "
            "value \"{}\"",
            *bad);
      } else {
        for (std::size_t r = 0; r < rows; ++r) {
          if (values[r]) {
            axis.index[r] += static_cast<double>(*values[r]) / 1000.0;
          } else if (axis.valid[r]) {
            axis.index[r] = std::numeric_limits<double>::quiet_NaN();
            axis.valid[r] = 0;
            ++axis.nulls;
          }
        }
        axis.used_milliseconds = true;
      }
    }
    debug_log().info("Converted {} timestamps successfully", rows);
    return axis;
  } catch (const std::exception& e) {
    // Row numbers in place of the times would show a failure as a success.
    error_log().error("Failed to convert SMA timestamps: {}", e.what());
    throw SmaError(std::string("the time stamps cannot be read: ") + e.what());
  }
}

// The stamps of the layouts that declare their style: every row's time, the first required.
TimeAxis convert_styled_timestamps(const RawTable& raw, const HeaderInfo& header) {
  const StampStyle& style = *header.stamp_style;
  debug_log().debug("Converting timestamps with format: {}", style.text);
  const RawColumn& stamps = raw.columns.front();
  const std::size_t rows = raw.row_count();
  if (rows == 0) throw SmaError("the file has no data rows");
  TimeAxis axis;
  axis.index.resize(rows);
  axis.valid.assign(rows, 1);
  for (std::size_t r = 0; r < rows; ++r) {
    const auto micros = stamps.cells[r] ? parse_stamp(*stamps.cells[r], style) : std::nullopt;
    if (r == 0) {
      if (!micros) {
        throw SmaError(fmt::format(
            "the time stamps cannot be read: the first row's \"{}\" does not read as {}",
            stamps.cells[0].value_or(""), style.text));
      }
      axis.start_time = static_cast<double>(*micros) / 1e6;
      axis.is_datetime = true;
    }
    if (micros) {
      axis.index[r] = static_cast<double>(*micros) / 1e6 - axis.start_time;
    } else {
      axis.index[r] = std::numeric_limits<double>::quiet_NaN();
      axis.valid[r] = 0;
      ++axis.nulls;
    }
  }
  debug_log().info("Converted {} timestamps successfully", rows);
  return axis;
}

}  // namespace

std::vector<std::string> clean_column_names(const std::vector<std::string>& names) {
  std::vector<std::string> cleaned;
  for (const std::string& name : names) {
    if (name == data::index_column_name) {
      cleaned.push_back(name);
      continue;
    }
    std::u32string out;
    for (char32_t c : text::decode_lossy(text::trim(name))) {
      if (c == '"' || c == '\'') continue;
      out.push_back(text::is_word(c) || c == '-' || c == '.' ? c : U'_');
    }
    const std::size_t first = out.find_first_not_of(U'_');
    out = first == std::u32string::npos ? U""
                                        : out.substr(first, out.find_last_not_of(U'_') - first + 1);
    cleaned.push_back(out.empty() ? "unnamed" : core::to_utf8(out));
  }
  std::unordered_map<std::string, int> counts;
  for (std::string& name : cleaned) {
    auto [it, fresh] = counts.try_emplace(name, 0);
    if (!fresh) name.append("_").append(std::to_string(++it->second));
  }
  return cleaned;
}

std::string ignored_columns_message(const std::vector<std::string>& names) {
  std::string listed;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, names.size()); ++i)
    listed += (i ? ", " : "") + names[i];
  return fmt::format("Ignoring {} non-numeric columns: {}{}", names.size(), listed,
                     names.size() > 3 ? "..." : "");
}

namespace {

// The version-rows layout: a column is numeric when at most half of its cells fail to read
// as a number (decimal commas allowed), then converted with every character but the number's
// removed.
void convert_version_row_columns(RawTable& raw, const HeaderInfo& header, SmaTable& table,
                                 std::vector<std::string>& names,
                                 std::vector<FloatColumn>& converted) {
  const std::size_t rows = raw.row_count();
  // The timestamp column and the milliseconds column never count as data.
  const std::size_t first_data = header.has_milliseconds && raw.columns.size() >= 2 ? 2 : 1;
  std::vector<std::size_t> numeric;
  for (std::size_t c = first_data; c < raw.columns.size(); ++c) {
    const RawColumn& column = raw.columns[c];
    if (rows == 0) {
      debug_log().warning(
          "Failed to analyze column '{}': the table has no rows, treating as string", column.name);
      table.ignored_text_columns.push_back(column.name);
      continue;
    }
    // Decimal commas count as numbers here, so that a column written with them is kept.
    std::size_t nulls = 0;
    for (const auto& cell : column.cells) {
      if (!cell) {
        ++nulls;
      } else if (column.kind == CellKind::text) {
        std::string with_points(*cell);
        std::replace(with_points.begin(), with_points.end(), ',', '.');
        nulls += core::parse_decimal<double>(with_points) ? 0 : 1;
      }
    }
    if (static_cast<double>(nulls) / static_cast<double>(rows) > 0.5) {
      table.ignored_text_columns.push_back(column.name);
      raw.columns[c].cells = {};
    } else {
      numeric.push_back(c);
    }
  }
  debug_log().info("Found {} numeric columns, {} string columns", numeric.size(),
                   table.ignored_text_columns.size());
  for (std::size_t c : numeric) {
    FloatColumn column;
    column.values.reserve(rows);
    for (const auto& cell : raw.columns[c].cells) column.push(cleaned_number(raw.columns[c], cell));
    raw.columns[c].cells = {};  // each column's text is let go once it is converted
    names.push_back(raw.columns[c].name);
    converted.push_back(std::move(column));
  }
}

// The layouts that declare their channels: status channels are text; the others are read
// with the file's decimal and thousands marks ("NaN" is no value). Without declared kinds a
// column is text when more of its filled cells are text than numbers. A column without a
// header name and without any value (after a trailing delimiter) is passed over.
void convert_declared_columns(RawTable& raw, const HeaderInfo& header, SmaTable& table,
                              std::vector<std::string>& names,
                              std::vector<FloatColumn>& converted) {
  for (std::size_t c = 1; c < raw.columns.size(); ++c) {
    RawColumn& raw_column = raw.columns[c];
    // Each column's text is let go once it is converted.
    const core::AtExit release([&] { raw_column.cells = {}; });
    const std::string kind = c < header.kinds.size() ? header.kinds[c] : std::string();
    if (kind.find("Status") != std::string::npos) {
      table.ignored_text_columns.push_back(raw_column.name);
      continue;
    }
    FloatColumn column;
    column.values.reserve(raw.row_count());
    std::size_t numbers = 0, texts = 0;
    for (const auto& cell : raw_column.cells) {
      const auto value =
          cell ? parse_value(*cell, header.decimal_mark, header.thousands_mark) : std::nullopt;
      column.push(value);
      if (value)
        ++numbers;
      else if (cell && !parse_value(*cell, '.', std::nullopt) && !core::iequals(*cell, "nan"))
        ++texts;
    }
    const bool named = c < header.column_names.size() && !header.column_names[c].empty();
    if (numbers == 0 && texts == 0 && !named) continue;
    if (header.kinds.empty() && texts > numbers) {
      table.ignored_text_columns.push_back(raw_column.name);
      continue;
    }
    names.push_back(raw_column.name);
    converted.push_back(std::move(column));
  }
  debug_log().info("Found {} numeric columns, {} string columns", converted.size(),
                   table.ignored_text_columns.size());
}

}  // namespace

SmaTable process_table(RawTable raw, const HeaderInfo& header) {
  try {
    if (raw.columns.empty()) throw SmaError("the table has no columns");
    const std::size_t rows = raw.row_count();
    debug_log().debug("Processing timestamp column: {}", raw.columns.front().name);
    SmaTable table;
    std::vector<std::string> names{std::string(data::index_column_name)};
    std::vector<FloatColumn> converted;
    TimeAxis axis;
    if (header.layout == Layout::version_rows) {
      axis = convert_timestamps(raw, header);
      convert_version_row_columns(raw, header, table, names, converted);
    } else {
      axis = convert_styled_timestamps(raw, header);
      convert_declared_columns(raw, header, table, names, converted);
    }
    if (!table.ignored_text_columns.empty()) {
      debug_log().info("Ignoring string columns: {}", quoted_list(table.ignored_text_columns));
    }

    names = clean_column_names(names);

    // Rows without any value, the time included, are dropped.
    std::vector<std::size_t> kept;
    for (std::size_t r = 0; r < rows; ++r) {
      bool any = axis.valid.empty() || axis.valid[r];
      for (std::size_t c = 0; c < converted.size() && !any; ++c) any = converted[c].valid[r] != 0;
      if (any) kept.push_back(r);
    }
    for (std::size_t r : kept) {
      table.index.push_back(axis.index[r]);
      if (axis.nulls > 0) table.index_validity.push_back(axis.valid[r]);
    }
    for (std::size_t c = 0; c < converted.size(); ++c) {
      std::vector<float> values;
      std::vector<std::uint8_t> valid;
      if (kept.size() == rows) {  // taken as they are, not copied
        values = std::move(converted[c].values);
        if (converted[c].nulls > 0) valid = std::move(converted[c].valid);
      } else {
        values.reserve(kept.size());
        for (std::size_t r : kept) values.push_back(converted[c].values[r]);
        if (converted[c].nulls > 0) {
          for (std::size_t r : kept) valid.push_back(converted[c].valid[r]);
        }
      }
      converted[c] = {};
      table.columns.push_back(std::move(values));
      table.validity.push_back(std::move(valid));
    }
    table.names.assign(names.begin() + 1, names.end());
    table.start_time = axis.start_time;
    table.is_datetime = axis.is_datetime;
    if (axis.is_datetime && header.timezone) table.time_zone = "UTC" + *header.timezone;
    table.csv_version = header.version;
    debug_log().info("Processed SMA dataframe: {} rows, {} columns", table.row_count(),
                     table.columns.size() + 1);
    debug_log().debug("Final columns: {}", quoted_list(names));
    return table;
  } catch (const std::exception& e) {
    error_log().error("Failed to process SMA dataframe: {}", e.what());
    throw;
  }
}

SmaTable read_sma_text(std::string_view text, const platform::MappedFile* mapped) {
  const HeaderInfo header = parse_header_structure(text);
  if (!header.timestamp_format) {
    throw SmaError(
        "no data row was found: no line of the file's head starts with a time stamp that SMA's "
        "tools write");
  }
  return process_table(load_data(text, header, mapped), header);
}

SmaTable read_sma_file(const std::filesystem::path& path) {
  debug_log().info("Loading SMA CSV file: {}", path.string());
  try {
    // Mapped rather than read into memory: the read lets go of the pages behind it.
    std::optional<platform::MappedFile> file;
    try {
      file.emplace(path);
    } catch (const std::runtime_error&) {
      throw SmaError("Cannot open " + path.string());
    }
    SmaTable table = platform::read_intact<SmaError>(
        &*file, [&] { return read_sma_text(file->text(), &*file); });
    debug_log().info("Successfully loaded SMA CSV: {} rows, {} columns", table.row_count(),
                     table.columns.size() + 1);
    return table;
  } catch (const std::exception& e) {
    error_log().error("Failed to load SMA CSV {}: {}", path.string(), e.what());
    throw;
  }
}

}  // namespace trazzo::formats::sma
