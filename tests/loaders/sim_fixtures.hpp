#pragma once
// Small simulation-result and recorder files written for tests: a Ventrix set, a PSS/E channel
// file, a Blackbox RTS recording and an SMA export.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace trazzo::loaders::test {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// run.inf with 23 channels over three .out files of 4 rows; returns the second .out file.
inline std::filesystem::path write_ventrix_set(const std::filesystem::path& folder) {
  std::string inf;
  for (int c = 1; c <= 23; ++c) inf += fmt::format("PGB({0}) Desc=\"Ch{0}\"\r\n", c);
  write_bytes(folder / "run.inf", inf);
  for (int f = 0; f < 3; ++f) {
    std::string out = " Time values\r\n";
    for (int r = 0; r < 4; ++r) {
      out += fmt::format("{} ", r * 0.5);
      for (int c = f * 10 + 1; c <= std::min(23, f * 10 + 10); ++c)
        out += fmt::format("  {}", c * 10 + r);
      out += "\r\n\r\n";
    }
    write_bytes(folder / fmt::format("run_{}.out", f + 1), out);
  }
  return folder / "run_2.out";
}

// Two channels, both named "A", over three rows.
inline void write_psse(const std::filesystem::path& path) {
  std::string bytes = "FuP_pHyS....";
  const float count = 2, zero = 0;
  bytes.append(reinterpret_cast<const char*>(&count), 4)
      .append(reinterpret_cast<const char*>(&zero), 4);
  bytes += fmt::format("{:<32}{:<32}{:<120}", "A", "A", "");
  for (int r = 0; r < 3; ++r) {
    const float row[4] = {0, r * 0.1f, static_cast<float>(r), -static_cast<float>(r)};
    bytes.append(reinterpret_cast<const char*>(row), sizeof row);
  }
  bytes.append(8, '\0');
  write_bytes(path, bytes);
}

// 200 rows started 2024-03-05 10:15:30 (UTC+10:00).
inline void write_blackbox(const std::filesystem::path& path) {
  std::string bytes = "DT#2024-03-05-10:15:30";
  bytes.append(4800, '\0');
  write_bytes(path, bytes);
}

// Two rows with one text column, "Mode".
inline void write_sma(const std::filesystem::path& path) {
  write_bytes(path,
              "Version CSV2|x|Timezone UTC+01:00\n"
              "Time;Pac;Mode;a;b;c;d\n"
              "2024.03.01 12:00:00;1,5;Mpp;1;2;3;4\n"
              "2024.03.01 12:00:05;1,6;Mpp;1;2;3;4\n");
}

}  // namespace trazzo::loaders::test
