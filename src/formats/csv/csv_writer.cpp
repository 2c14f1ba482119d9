#include "formats/csv/csv_writer.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "core/paths.hpp"

namespace trazzo::formats::csv {
namespace {

void append_name(std::string& out, const std::string& name) {
  if (name.find_first_of(",\"\r\n") == std::string::npos) {
    out += name;
    return;
  }
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <class T>
void append_number(std::string& out, T value) {
  if (std::isnan(value)) return;
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// Digits of the second that every time of the column needs to be written exactly: none to all
// those of its unit.
int fraction_digits(const Times& times) {
  if (times.form == Times::Form::Date) return 0;
  const int most = times.digits();
  const std::int64_t per_second = times.per_second();
  int digits = 0;
  for (std::size_t row = 0; row < times.size(); ++row) {
    if (!times.has(row)) continue;
    std::int64_t rest = ((times.counts[row] % per_second) + per_second) % per_second;
    int needed = most;
    for (; needed > digits && rest % 10 == 0; --needed) rest /= 10;
    digits = std::max(digits, needed);
    if (digits == most) break;
  }
  return digits;
}

// `value` as `width` digits, leading zeros included; returns the end.
char* put_digits(char* at, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

std::int64_t floor_div(std::int64_t value, std::int64_t by) {
  return value / by - (value % by < 0 ? 1 : 0);
}

// The clock of `seconds` (hours, minutes, seconds) and the fraction of `count`'s second, its
// `digits` first digits; returns the end. The hours of a time of day have two digits, those of a
// duration as many as they need, as a spreadsheet writes elapsed time.
char* put_clock(char* at, std::uint64_t seconds, std::uint64_t count, const Times& times,
                int digits) {
  const std::uint64_t hours = seconds / 3600;
  if (times.form != Times::Form::Duration)
    at = put_digits(at, hours, 2);
  else
    at = std::to_chars(at, at + 20, hours).ptr;
  *at++ = ':';
  at = put_digits(at, seconds / 60 % 60, 2);
  *at++ = ':';
  at = put_digits(at, seconds % 60, 2);
  if (digits > 0) {
    auto fraction = count % static_cast<std::uint64_t>(times.per_second());
    for (int d = times.digits(); d > digits; --d) fraction /= 10;
    *at++ = '.';
    at = put_digits(at, fraction, digits);
  }
  return at;
}

// Written digit by digit: a table of a million rows writes each of its times.
void append_time(std::string& out, const Times& times, std::size_t row, int digits) {
  if (!times.has(row)) return;
  const std::int64_t count = times.counts[row];
  const std::int64_t per_second = times.per_second();
  char buffer[64];
  char* at = buffer;
  if (times.form == Times::Form::Duration) {
    if (count < 0) *at++ = '-';
    const std::uint64_t length =
        count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    at = put_clock(at, length / static_cast<std::uint64_t>(per_second), length, times, digits);
    out.append(buffer, at);
    return;
  }
  const std::int64_t whole = floor_div(count, per_second);
  const std::int64_t day_number = floor_div(whole, 86'400);
  // A clock's end of day (24:00:00 to 24:59:59), as a time of day past 86,400 s, keeps its hour.
  const bool end_of_day = times.of_day() && whole >= 86'400 && whole < 90'000;
  const auto second_of_day =
      static_cast<std::uint64_t>(end_of_day ? whole : whole - day_number * 86'400);
  if (!times.of_day()) {
    using namespace std::chrono;
    const year_month_day date{sys_days{days{day_number}}};
    const int year = static_cast<int>(date.year());
    if (year >= 0 && year <= 9999)
      at = put_digits(at, static_cast<std::uint64_t>(year), 4);
    else
      at += std::snprintf(at, 16, "%04d", year);
    *at++ = '-';
    at = put_digits(at, static_cast<unsigned>(date.month()), 2);
    *at++ = '-';
    at = put_digits(at, static_cast<unsigned>(date.day()), 2);
  }
  if (times.form != Times::Form::Date) {
    if (!times.of_day()) *at++ = ' ';
    at = put_clock(at, second_of_day, static_cast<std::uint64_t>(count - whole * per_second), times,
                   digits);
  }
  if (times.zoned())
    for (const char c : std::string_view("+00:00")) *at++ = c;
  out.append(buffer, at);
}

std::size_t length(const CsvColumn& column) {
  return std::visit([](const auto& values) { return values.size(); }, column.values);
}

// The file's text, handed to `flush` a block of about a megabyte at a time, so that a table of
// any size needs no more memory than its block.
template <class Flush>
void write_blocks(const std::vector<CsvColumn>& columns, const Flush& flush) {
  const std::size_t rows = columns.empty() ? 0 : length(columns.front());
  for (const auto& column : columns)
    if (length(column) != rows)
      throw std::invalid_argument("columns of different lengths: " + column.name);
  constexpr std::size_t block_bytes = std::size_t{1} << 20;
  std::string out;
  out.reserve(block_bytes + 4096);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) out += ',';
    append_name(out, columns[c].name);
  }
  out += '\n';
  std::vector<int> digits(columns.size(), 0);
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (const auto* times = std::get_if<Times>(&columns[c].values))
      digits[c] = fraction_digits(*times);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      std::visit(
          [&]<class Values>(const Values& values) {
            if constexpr (std::is_same_v<Values, Times>)
              append_time(out, values, r, digits[c]);
            else
              append_number(out, values[r]);
          },
          columns[c].values);
    }
    out += '\n';
    if (out.size() >= block_bytes) {
      flush(std::string_view(out));
      out.clear();
    }
  }
  flush(std::string_view(out));
}

}  // namespace

std::string write_csv(const std::vector<CsvColumn>& columns) {
  std::string text;
  write_blocks(columns, [&text](std::string_view block) { text += block; });
  return text;
}

void write_csv_file(const std::filesystem::path& path, const std::vector<CsvColumn>& columns) {
  core::write_file_atomically(path, [&columns](std::ostream& out) {
    write_blocks(columns, [&out](std::string_view block) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    });
  });
}

}  // namespace trazzo::formats::csv
