// Writes a numeric CSV like a long recording: a time column in seconds (or, with "datetime",
// date-time stamps to the tenth of a millisecond from 2024-03-01 12:00:00; with "dayfirst" or
// "monthfirst", a logger's slashed stamps every half second from 1 February 2024 00:00:00.000,
// 01/02/2024 or 02/01/2024), data columns of
// noisy signals, then DATETIME_COLUMNS data columns of date-time stamps (the row's time plus
// 1, 2, ... seconds, written as the date-time time column is), fixed seed so every run writes
// the same bytes.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: make_numeric_csv FILE [ROWS=2000000] [DATA_COLUMNS=20] "
                 "[TIME=seconds|datetime|dayfirst|monthfirst] [DATETIME_COLUMNS=0]\n");
    return 2;
  }
  const long rows = argc > 2 ? std::atol(argv[2]) : 2'000'000;
  const int columns = argc > 3 ? std::atoi(argv[3]) : 20;
  const std::string time_kind = argc > 4 ? argv[4] : "seconds";
  const bool slashed = time_kind == "dayfirst" || time_kind == "monthfirst";
  if (time_kind != "seconds" && time_kind != "datetime" && !slashed) {
    std::fprintf(stderr, "TIME is seconds, datetime, dayfirst or monthfirst, not %s\n",
                 time_kind.c_str());
    return 2;
  }
  const int datetime_columns = argc > 5 ? std::atoi(argv[5]) : 0;
  std::ofstream out(argv[1], std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::string line = "time";
  for (int c = 0; c < columns; ++c) line += ",signal_" + std::to_string(c + 1);
  for (int c = 0; c < datetime_columns; ++c) line += ",switched_" + std::to_string(c + 1);
  out << line << '\n';

  std::mt19937_64 random(42);
  std::normal_distribution<double> noise(0.0, 0.01);
  std::vector<char> buffer(64);
  for (long r = 0; r < rows; ++r) {
    line.clear();
    const double t = static_cast<double>(r) * 1e-4;
    auto append = [&](double value, int precision) {
      const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                        std::chars_format::fixed, precision);
      line.append(buffer.data(), result.ptr);
    };
    // Whole ten-thousandths of a second since 12:00:00 of the first day.
    auto append_stamp = [&](long ticks) {
      const long seconds = 12 * 3600 + ticks / 10000;
      const int n = std::snprintf(
          buffer.data(), buffer.size(), "2024-03-%02ld %02ld:%02ld:%02ld.%04ld",
          1 + seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60, ticks % 10000);
      line.append(buffer.data(), static_cast<std::size_t>(n));
    };
    // Half seconds since 1 February 2024, written day or month first.
    auto append_slashed = [&](long halves) {
      const long seconds = halves / 2;
      const int day = static_cast<int>(1 + seconds / 86400 % 29),
                month = 2 + static_cast<int>(seconds / 86400 / 29);
      const bool day_first = time_kind == "dayfirst";
      const int n =
          std::snprintf(buffer.data(), buffer.size(), "%02d/%02d/2024 %02ld:%02ld:%02ld.%03ld",
                        day_first ? day : month, day_first ? month : day, seconds / 3600 % 24,
                        seconds / 60 % 60, seconds % 60, halves % 2 * 500);
      line.append(buffer.data(), static_cast<std::size_t>(n));
    };
    if (time_kind == "seconds")
      append(t, 4);
    else if (slashed)
      append_slashed(r);
    else
      append_stamp(r);
    for (int c = 0; c < columns; ++c) {
      line += ',';
      append(100.0 * (c + 1) * std::sin(2 * M_PI * 50.0 * t + c) + noise(random), 5);
    }
    for (int c = 0; c < datetime_columns; ++c) {
      line += ',';
      append_stamp(r + (c + 1) * 10000L);
    }
    line += '\n';
    out << line;
  }
  return out.good() ? 0 : 1;
}
