#include "formats/csv/csv_writer.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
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

constexpr std::int64_t micros_per_second = 1'000'000;

// Digits of the second (0 to 6) that every time of the column needs to be written exactly.
int fraction_digits(Microseconds times) {
  int digits = 0;
  for (const auto& t : times) {
    if (!t) continue;
    std::int64_t rest = ((*t % micros_per_second) + micros_per_second) % micros_per_second;
    int needed = 6;
    for (; needed > digits && rest % 10 == 0; --needed) rest /= 10;
    digits = std::max(digits, needed);
    if (digits == 6) break;
  }
  return digits;
}

void append_time(std::string& out, const std::optional<std::int64_t>& micros, int digits) {
  if (!micros) return;
  using namespace std::chrono;
  const sys_time<microseconds> time{microseconds{*micros}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<microseconds>(time - day)};
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d",
                        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                        static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  if (digits > 0) {
    long long fraction = clock.subseconds().count();
    for (int d = 6; d > digits; --d) fraction /= 10;
    n += std::snprintf(buffer + n, sizeof buffer - n, ".%0*lld", digits, fraction);
  }
  out.append(buffer, n);
}

std::size_t length(const CsvColumn& column) {
  return std::visit([](const auto& values) { return values.size(); }, column.values);
}

}  // namespace

std::string write_csv(const std::vector<CsvColumn>& columns) {
  const std::size_t rows = columns.empty() ? 0 : length(columns.front());
  for (const auto& column : columns)
    if (length(column) != rows)
      throw std::invalid_argument("columns of different lengths: " + column.name);
  std::string out;
  out.reserve(rows * columns.size() * 12 + 64);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) out += ',';
    append_name(out, columns[c].name);
  }
  out += '\n';
  std::vector<int> digits(columns.size(), 0);
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (const auto* times = std::get_if<Microseconds>(&columns[c].values))
      digits[c] = fraction_digits(*times);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      std::visit(
          [&]<class Values>(const Values& values) {
            if constexpr (std::is_same_v<Values, Microseconds>)
              append_time(out, values[r], digits[c]);
            else
              append_number(out, values[r]);
          },
          columns[c].values);
    }
    out += '\n';
  }
  return out;
}

void write_csv_file(const std::filesystem::path& path, const std::vector<CsvColumn>& columns) {
  core::write_file_atomically(path, write_csv(columns));
}

}  // namespace trazzo::formats::csv
