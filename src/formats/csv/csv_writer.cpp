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

// Digits of the second that every time of the column needs to be written exactly: none to all
// those of its unit.
int fraction_digits(const Times& times) {
  if (times.form == Times::Form::Date) return 0;
  const int most = times.digits();
  const std::int64_t per_second = times.per_second();
  int digits = 0;
  for (const auto& t : times.counts) {
    if (!t) continue;
    std::int64_t rest = ((*t % per_second) + per_second) % per_second;
    int needed = most;
    for (; needed > digits && rest % 10 == 0; --needed) rest /= 10;
    digits = std::max(digits, needed);
    if (digits == most) break;
  }
  return digits;
}

void append_time(std::string& out, const std::optional<std::int64_t>& count, const Times& times,
                 int digits) {
  if (!count) return;
  using namespace std::chrono;
  const std::int64_t per_second = times.per_second();
  const std::int64_t whole = *count / per_second - (*count % per_second < 0 ? 1 : 0);
  const sys_seconds time{seconds{whole}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char buffer[64];
  int n = 0;
  if (times.form != Times::Form::TimeOfDay)
    n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  if (times.form != Times::Form::Date) {
    n += std::snprintf(buffer + n, sizeof buffer - n, "%s%02d:%02d:%02d",
                       times.form == Times::Form::TimeOfDay ? "" : " ",
                       static_cast<int>(clock.hours().count()),
                       static_cast<int>(clock.minutes().count()),
                       static_cast<int>(clock.seconds().count()));
    if (digits > 0) {
      long long fraction = *count - whole * per_second;
      for (int d = times.digits(); d > digits; --d) fraction /= 10;
      n += std::snprintf(buffer + n, sizeof buffer - n, ".%0*lld", digits, fraction);
    }
  }
  if (times.form == Times::Form::ZonedDateTime)
    n += std::snprintf(buffer + n, sizeof buffer - n, "+00:00");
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
    if (const auto* times = std::get_if<Times>(&columns[c].values))
      digits[c] = fraction_digits(*times);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      std::visit(
          [&]<class Values>(const Values& values) {
            if constexpr (std::is_same_v<Values, Times>)
              append_time(out, values.counts[r], values, digits[c]);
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
