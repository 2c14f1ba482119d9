#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/logging.hpp"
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
std::optional<double> lenient_float(CellKind kind, const std::optional<std::string_view>& cell) {
  if (!cell) return std::nullopt;
  if (kind == CellKind::boolean) return (*cell)[0] == 't' || (*cell)[0] == 'T' ? 1.0 : 0.0;
  return core::parse_decimal<double>(*cell);
}

// The numeric conversion of a kept column: decimal commas become points and every character
// but digits, ".", "-", "+", "e" and "E" is removed before the lenient cast.
std::optional<double> cleaned_number(CellKind kind, const std::optional<std::string_view>& cell) {
  if (!cell) return std::nullopt;
  std::string kept;
  const std::string_view source = kind == CellKind::boolean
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

// A float column with its validity, as the conversions build it.
struct FloatColumn {
  std::vector<float> values;
  std::vector<std::uint8_t> valid;
  std::size_t nulls = 0;

  void reserve(std::size_t rows) {
    values.reserve(rows);
    valid.reserve(rows);
  }
  void push(std::optional<double> value) {
    values.push_back(value ? static_cast<float>(*value) : null_value);
    valid.push_back(value ? 1 : 0);
    nulls += value ? 0 : 1;
  }
};

// What is counted of a data column as its cells go by, to choose at the end whether it is
// kept.
struct DataColumn {
  std::string name;
  CellKind kind = CellKind::text;
  bool status = false;      // a declared status channel, left out unread
  std::size_t nulls = 0;    // version rows: cells that do not read as numbers
  std::size_t numbers = 0;  // declared channels: cells that read with the file's marks
  std::size_t texts = 0;    // declared channels: cells that read as no number at all
  FloatColumn values;
};

// Converts each row as it is read: the time stamp (and its milliseconds) into the index,
// every data cell into its float; no cell's text is kept. Which columns are kept, and whether
// the milliseconds count, is chosen once every row is in.
class TableBuilder final : public RowSink {
 public:
  explicit TableBuilder(const HeaderInfo& header)
      : header_(header), version_rows_(header.layout == Layout::version_rows) {}

  void begin(const std::vector<ColumnHead>& columns, std::size_t expected_rows) override {
    if (version_rows_) {
      dotted_ = header_.timestamp_format == dotted_format;
      debug_log().debug("Converting timestamps with format: {}",
                        dotted_ ? "%Y.%m.%d %H:%M:%S" : "%Y-%m-%d %H:%M:%S");
      if (columns.front().kind != CellKind::text)
        failure_ = "the timestamp column does not hold text";
    } else {
      debug_log().debug("Converting timestamps with format: {}", header_.stamp_style->text);
    }
    index_.reserve(expected_rows);
    index_valid_.reserve(expected_rows);
    // The timestamp column and the milliseconds column never count as data.
    const bool milliseconds = version_rows_ && header_.has_milliseconds && columns.size() >= 2;
    if (milliseconds) {
      milliseconds_kind_ = columns[1].kind;
      milliseconds_.reserve(expected_rows);
    }
    for (std::size_t c = milliseconds ? 2 : 1; c < columns.size(); ++c) {
      DataColumn column;
      column.name = columns[c].name;
      column.kind = columns[c].kind;
      const std::string kind = c < header_.kinds.size() ? header_.kinds[c] : std::string();
      column.status = !version_rows_ && kind.find("Status") != std::string::npos;
      if (!column.status) column.values.reserve(expected_rows);
      named_.push_back(c < header_.column_names.size() && !header_.column_names[c].empty());
      data_.push_back(std::move(column));
    }
  }

  void take(const std::vector<std::optional<std::string_view>>& cells) override {
    if (failure_) return;
    const std::size_t row = index_.size();
    take_stamp(cells[0], row);
    if (failure_) return;
    if (milliseconds_kind_) take_milliseconds(cells[1]);
    const std::size_t first_data = cells.size() - data_.size();
    for (std::size_t c = 0; c < data_.size(); ++c) {
      if (version_rows_)
        take_version_row_cell(data_[c], cells[first_data + c]);
      else if (!data_[c].status)
        take_declared_cell(data_[c], cells[first_data + c]);
    }
  }

  SmaTable finish() {
    try {
      finish_time_axis();
      SmaTable table;
      std::vector<std::string> names{std::string(data::index_column_name)};
      std::vector<FloatColumn> converted;
      choose_columns(table, names, converted);
      if (!table.ignored_text_columns.empty()) {
        debug_log().info("Ignoring string columns: {}", quoted_list(table.ignored_text_columns));
      }
      names = clean_column_names(names);

      // Rows without any value, the time included, are dropped.
      const std::size_t rows = index_.size();
      std::vector<std::size_t> kept;
      for (std::size_t r = 0; r < rows; ++r) {
        bool any = index_valid_[r] != 0;
        for (std::size_t c = 0; c < converted.size() && !any; ++c) any = converted[c].valid[r] != 0;
        if (any) kept.push_back(r);
      }
      if (kept.size() == rows) {  // taken as they are, not copied
        table.index = std::move(index_);
        if (index_nulls_ > 0) table.index_validity = std::move(index_valid_);
      } else {
        for (std::size_t r : kept) {
          table.index.push_back(index_[r]);
          if (index_nulls_ > 0) table.index_validity.push_back(index_valid_[r]);
        }
      }
      for (FloatColumn& column : converted) {
        std::vector<float> values;
        std::vector<std::uint8_t> valid;
        if (kept.size() == rows) {
          values = std::move(column.values);
          if (column.nulls > 0) valid = std::move(column.valid);
        } else {
          values.reserve(kept.size());
          for (std::size_t r : kept) values.push_back(column.values[r]);
          if (column.nulls > 0) {
            for (std::size_t r : kept) valid.push_back(column.valid[r]);
          }
        }
        column = {};
        table.columns.push_back(std::move(values));
        table.validity.push_back(std::move(valid));
      }
      table.names.assign(names.begin() + 1, names.end());
      table.start_time = start_time_;
      table.is_datetime = true;
      if (header_.timezone) table.time_zone = "UTC" + *header_.timezone;
      table.csv_version = header_.version;
      debug_log().info("Processed SMA dataframe: {} rows, {} columns", table.row_count(),
                       table.columns.size() + 1);
      debug_log().debug("Final columns: {}", quoted_list(names));
      return table;
    } catch (const std::exception& e) {
      error_log().error("Failed to process SMA dataframe: {}", e.what());
      throw;
    }
  }

 private:
  void take_stamp(const std::optional<std::string_view>& cell, std::size_t row) {
    std::optional<std::int64_t> micros;
    if (cell) {
      micros = version_rows_ ? parse_timestamp(*cell, dotted_ ? '.' : '-')
                             : parse_stamp(*cell, *header_.stamp_style);
    }
    if (row == 0) {
      if (!micros) {
        failure_ = version_rows_
                       ? fmt::format("the first row's time stamp \"{}\" does not read as {}",
                                     cell.value_or(""), dotted_ ? dotted_format : dashed_format)
                       : fmt::format("the first row's \"{}\" does not read as {}",
                                     cell.value_or(""), header_.stamp_style->text);
        return;
      }
      start_time_ = static_cast<double>(*micros) / 1e6;
    }
    index_.push_back(micros ? static_cast<double>(*micros) / 1e6 - start_time_
                            : std::numeric_limits<double>::quiet_NaN());
    index_valid_.push_back(micros ? 1 : 0);
    index_nulls_ += micros ? 0 : 1;
  }

  // Every milliseconds cell must be a number (strict), else the seconds stay whole.
  void take_milliseconds(const std::optional<std::string_view>& cell) {
    if (bad_milliseconds_) return;
    const auto value = lenient_float(*milliseconds_kind_, cell);
    if (cell && !value) {
      bad_milliseconds_ = std::string(*cell);
      milliseconds_ = {};
      return;
    }
    milliseconds_.push(value ? std::optional<double>(static_cast<float>(*value)) : std::nullopt);
  }

  // The version-rows layout counts the cells that do not read as a number, decimal commas
  // allowed, and converts each with every character but the number's removed.
  static void take_version_row_cell(DataColumn& column,
                                    const std::optional<std::string_view>& cell) {
    if (!cell) {
      ++column.nulls;
    } else if (column.kind == CellKind::text) {
      std::string with_points(*cell);
      std::replace(with_points.begin(), with_points.end(), ',', '.');
      column.nulls += core::parse_decimal<double>(with_points) ? 0 : 1;
    }
    column.values.push(cleaned_number(column.kind, cell));
  }

  // The declared layouts read each value with the file's decimal and thousands marks
  // ("NaN" is no value) and count the cells that are text.
  void take_declared_cell(DataColumn& column, const std::optional<std::string_view>& cell) {
    const auto value =
        cell ? parse_value(*cell, header_.decimal_mark, header_.thousands_mark) : std::nullopt;
    column.values.push(value);
    if (value)
      ++column.numbers;
    else if (cell && !parse_value(*cell, '.', std::nullopt) && !core::iequals(*cell, "nan"))
      ++column.texts;
  }

  // Throws when the time stamps cannot be read: row numbers in place of the times would show
  // a failure as a success.
  void finish_time_axis() {
    if (failure_) {
      if (version_rows_) error_log().error("Failed to convert SMA timestamps: {}", *failure_);
      throw SmaError("the time stamps cannot be read: " + *failure_);
    }
    if (bad_milliseconds_) {
      debug_log().warning(
          "Could not process milliseconds column: conversion from `str` to `f32` failed for "
          "value \"{}\"",
          *bad_milliseconds_);
    } else if (milliseconds_kind_) {
      for (std::size_t r = 0; r < index_.size(); ++r) {
        if (milliseconds_.valid[r]) {
          index_[r] += static_cast<double>(milliseconds_.values[r]) / 1000.0;
        } else if (index_valid_[r]) {
          index_[r] = std::numeric_limits<double>::quiet_NaN();
          index_valid_[r] = 0;
          ++index_nulls_;
        }
      }
    }
    milliseconds_ = {};
    debug_log().info("Converted {} timestamps successfully", index_.size());
  }

  // Version rows: a column is numeric when at most half of its cells fail to read as a
  // number. Declared layouts: status channels are text; without declared kinds a column is
  // text when more of its filled cells are text than numbers; a column without a header name
  // and without any value (after a trailing delimiter) is passed over.
  void choose_columns(SmaTable& table, std::vector<std::string>& names,
                      std::vector<FloatColumn>& converted) {
    const auto rows = static_cast<double>(index_.size());
    for (std::size_t c = 0; c < data_.size(); ++c) {
      DataColumn& column = data_[c];
      bool text;
      if (version_rows_) {
        text = static_cast<double>(column.nulls) / rows > 0.5;
      } else {
        if (!column.status && column.numbers == 0 && column.texts == 0 && !named_[c]) continue;
        text = column.status || (header_.kinds.empty() && column.texts > column.numbers);
      }
      if (text) {
        table.ignored_text_columns.push_back(column.name);
        column.values = {};
        continue;
      }
      names.push_back(column.name);
      converted.push_back(std::move(column.values));
    }
    debug_log().info("Found {} numeric columns, {} string columns", converted.size(),
                     table.ignored_text_columns.size());
  }

  const HeaderInfo& header_;
  const bool version_rows_;
  bool dotted_ = false;
  std::optional<std::string> failure_;  // why the time stamps cannot be read

  std::vector<double> index_;
  std::vector<std::uint8_t> index_valid_;
  std::size_t index_nulls_ = 0;
  double start_time_ = 0.0;

  std::optional<CellKind> milliseconds_kind_;  // set when the second column holds milliseconds
  FloatColumn milliseconds_;
  std::optional<std::string> bad_milliseconds_;

  std::vector<DataColumn> data_;
  std::vector<bool> named_;  // whether each data column has a name in the header
};

}  // namespace

SmaTable read_sma_text(std::string_view text, const platform::MappedFile* mapped) {
  const HeaderInfo header = parse_header_structure(text);
  if (!header.timestamp_format) {
    throw SmaError(
        "no data row was found: no line of the file's head starts with a time stamp that SMA's "
        "tools write");
  }
  TableBuilder builder(header);
  read_data_rows(text, header, builder, mapped);
  return builder.finish();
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
