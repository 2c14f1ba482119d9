// What one drop of a long channel costs in memory: the main window loads a generated file of
// N points (a time axis 1 ms apart and one random-walk channel), its series row is dragged
// onto the plot of the first tab, and the program's own frame loop runs until the line draws
// its detail and then rests for two seconds. Run under xvfb-run, one case at a time:
//
//   drop_memory_bench csv|parquet eager|lazy N [seconds|datetime|gaps]
//
// The time axis is numbers of seconds, or date-times from 2024-01-01 (which the plot draws
// on a time scale, the series moved by the file's start); with "gaps" every thousandth value
// of the channel is missing.
// The file is written once into the system's temporary folder and reused (delete the folder
// trazzo_drop_memory_bench_data when done). Prints, as its last line,
// "case <format>-<mode>-<shape> n <N> load_peak_mb <m> before_mb <m> peak_mb <m> rest_mb <m>
//  peak_over_rest <r> seconds <t>": the highest resident memory from the start of the read
// to the drag (the row's tooltip included), resident memory once the file is listed, the highest
// resident memory from the drag to the end of the rest, resident memory after the rest, and the
// seconds from the drag to the line drawing its pyramid's detail.

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "data/random_walk.hpp"
#include "formats/parquet/writer.hpp"
#include "main_window_session.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace trazzo;
using bench::Session;
using test::status_mb;

std::filesystem::path data_file(const std::string& format, std::size_t n,
                                const std::string& shape) {
  const bool datetime = shape == "datetime";
  const bool gaps = shape == "gaps";
  const auto folder = std::filesystem::temp_directory_path() / "trazzo_drop_memory_bench_data";
  std::filesystem::create_directories(folder);
  const auto path = folder / fmt::format("walk_{}_{}.{}", n, shape, format);
  if (std::filesystem::exists(path)) return path;
  auto walk = bench::random_walk(n);
  const auto missing = [&](std::size_t i) { return gaps && i % 1000 == 999; };
  const auto partial = folder / (path.filename().string() + ".part");
  if (format == "csv") {
    std::ofstream out(partial, std::ios::binary);
    out << "time,value\n";
    std::string lines;
    for (std::size_t i = 0; i < n; ++i) {
      if (datetime) {
        const std::size_t ms = i % 1000, s = i / 1000;
        fmt::format_to(std::back_inserter(lines), "2024-01-{:02} {:02}:{:02}:{:02}.{:03},",
                       1 + s / 86400, s / 3600 % 24, s / 60 % 60, s % 60, ms);
      } else {
        fmt::format_to(std::back_inserter(lines), "{:.3f},", walk.x[i]);
      }
      if (missing(i))
        lines += '\n';
      else
        fmt::format_to(std::back_inserter(lines), "{:.4f}\n", walk.y[i]);
      if (lines.size() > (1u << 20)) {
        out << lines;
        lines.clear();
      }
    }
    out << lines;
  } else {
    formats::parquet::Table table;
    for (std::size_t i = 0; i < n; ++i)
      if (missing(i)) walk.y[i] = std::numeric_limits<float>::quiet_NaN();
    table.num_rows = static_cast<std::int64_t>(n);
    if (datetime) {
      constexpr std::int64_t start_ms = 1'704'067'200'000;  // 2024-01-01 00:00:00 UTC
      std::vector<std::int64_t> stamps(n);
      for (std::size_t i = 0; i < n; ++i) stamps[i] = start_ms + static_cast<std::int64_t>(i);
      walk.x = {};
      table.columns.push_back({.name = "time",
                               .physical_type = formats::parquet::PhysicalType::Int64,
                               .logical_type = formats::parquet::LogicalType::timestamp(
                                   formats::parquet::TimeUnit::Millis, true),
                               .data = std::move(stamps)});
    } else {
      table.columns.push_back({.name = "time",
                               .physical_type = formats::parquet::PhysicalType::Double,
                               .data = std::move(walk.x)});
    }
    table.columns.push_back({.name = "value",
                             .physical_type = formats::parquet::PhysicalType::Float,
                             .data = std::move(walk.y)});
    formats::parquet::write_parquet_file(partial, table);
  }
  std::filesystem::rename(partial, path);
  return path;
}

// Starts the peak over again at the memory resident now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  const bool usage = argc == 4 || argc == 5;
  const std::string format = usage ? argv[1] : "";
  const std::string mode = usage ? argv[2] : "";
  const std::string shape = argc == 5 ? argv[4] : "seconds";
  if ((format != "csv" && format != "parquet") || (mode != "eager" && mode != "lazy") ||
      (shape != "seconds" && shape != "datetime" && shape != "gaps")) {
    std::fprintf(stderr,
                 "usage: drop_memory_bench csv|parquet eager|lazy N [seconds|datetime|gaps]\n");
    return 2;
  }
  const std::size_t n = std::stoull(argv[3]);
  try {
    const auto path = data_file(format, n, shape);
    reset_peak();  // writing the file is not measured
    Session session("drop_memory_bench");
    // Every file is read lazily past 0 MB, none below a terabyte.
    core::preferences().set("lazy_load_threshold_mb", mode == "lazy" ? 0.0 : 1e6);
    session.load_and_open(path);
    session.rest(2.0);  // a lazy file's preview settles
    const auto row = session.files().front()->series_rows().front();

    const double load_peak = status_mb("VmHWM");
    const double before = status_mb("VmRSS");
    reset_peak();
    const auto start = Session::Clock::now();
    session.plot(*row);
    const auto detail = [&] {
      const auto lines = plotting::plot_lines(session.cell());
      const auto draw_data = lines.empty() ? nullptr : plotting::draw_data_of(*lines.front());
      return draw_data && draw_data->pyramid();
    };
    session.passes_until(detail, 600, "the line's detail");
    const double seconds = std::chrono::duration<double>(Session::Clock::now() - start).count();
    session.rest(2.0);
    const double peak = status_mb("VmHWM");
    const double rest = status_mb("VmRSS");
    std::printf(
        "case %s-%s-%s n %zu load_peak_mb %.0f before_mb %.0f peak_mb %.0f rest_mb %.0f "
        "peak_over_rest %.2f "
        "seconds %.2f\n",
        format.c_str(), mode.c_str(), shape.c_str(), n, load_peak, before, peak, rest, peak / rest,
        seconds);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drop_memory_bench: %s\n", e.what());
    return 1;
  }
}
