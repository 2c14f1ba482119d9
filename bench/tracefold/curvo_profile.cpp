// Developer tool: times each phase of reading one result file and prints one line per phase.
//   curvo_profile FILE.curvo
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "tracefold/reader/curvo_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace trazzo::tracefold::reader;

// 1234567 as "1,234,567".
std::string grouped(long long value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Laps {
 public:
  // One line: the label padded to 40 characters, then the phase's milliseconds.
  void lap(const std::string& label) {
    std::printf("%-40s %9.1f ms\n", label.c_str(), ms_since(mark_));
    mark_ = Clock::now();
  }

 private:
  Clock::time_point mark_ = Clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: curvo_profile FILE.curvo\n");
    return 2;
  }
  try {
    Laps laps;
    CurvoFile file(argv[1]);
    laps.lap("open");
    const CURVOLayout layout = scan_curvo(file);
    laps.lap("scan metadata (" + std::to_string(layout.columns.size()) + " cols, " +
             grouped(layout.n_rows) + " rows)");
    read_curvo_columns(file, layout, {std::string(TIME_COL)});
    laps.lap("read time domain");
    if (layout.columns.empty()) return 0;
    read_curvo_columns(file, layout, {layout.columns.front().first});
    laps.lap("read 1 trace");
    double reads = 0;
    for (const auto& [name, path] : layout.columns) {
      const auto start = Clock::now();
      read_curvo_columns(file, layout, {name});
      reads += ms_since(start);
    }
    laps.lap("all " + std::to_string(layout.columns.size()) +
             " traces (trace.data = " + std::to_string(std::lround(reads)) + " ms)");
    std::vector<std::string> names{std::string(TIME_COL)};
    for (const auto& [name, path] : layout.columns) names.push_back(name);
    read_curvo_columns(file, layout, names);
    laps.lap("read_curvo_columns (all)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
