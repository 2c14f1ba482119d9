#pragma once
// The input of the Export File benchmarks: a CSV of 1 M rows every 10 ms from 2026-03-15 00:00
// with ten channels, three of them (0, 4 and 8) date-times a little after the row's time.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace trazzo::bench {

inline constexpr int rows = 1'000'000;

// "2026-03-15 09:30:00.000000" plus `micros`.
inline void put_stamp(std::string& out, long long micros) {
  const long long seconds = micros / 1'000'000;
  char buffer[40];
  const int n = std::snprintf(buffer, sizeof buffer, "2026-03-%02lld %02lld:%02lld:%02lld.%06lld",
                              15 + seconds / 86'400, seconds / 3600 % 24, seconds / 60 % 60,
                              seconds % 60, micros % 1'000'000);
  out.append(buffer, static_cast<std::size_t>(n));
}

// Every 10 ms from 2026-03-15 00:00; channels 0, 4 and 8 date-times a little after the row's
// time, the others numbers.
inline void write_file_export_input(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line = "time";
  for (int c = 0; c < 10; ++c) line += ",ch" + std::to_string(c);
  out << line << '\n';
  for (int row = 0; row < rows; ++row) {
    line.clear();
    const long long micros = 10'000LL * row;
    put_stamp(line, micros);
    for (int c = 0; c < 10; ++c) {
      line += ',';
      if (c % 4 == 0)
        put_stamp(line, micros + 123LL * (c + 1));
      else
        line += std::to_string(static_cast<double>((row * (c + 3)) % 1000) * 0.125);
    }
    out << line << '\n';
  }
}

}  // namespace trazzo::bench
