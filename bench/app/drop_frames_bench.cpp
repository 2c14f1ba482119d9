// How long a big drop takes to reach the screen: the main window loads a generated Parquet file
// of C channels of N points (a time axis 1 ms apart) that swing over the whole plot height as
// measured signals do (swinging_signal), every series row of it is
// selected and dragged onto the plot of the first tab, and the program's own frame loop runs
// until the window has shown the same picture for three seconds with the drop's work at rest.
// Every presented frame is read back and compared with the one before. Run under xvfb-run (the
// software renderer), one drop a process:
//
//   drop_frames_bench C N [folder-for-screenshots]
//
// The file is written once into the system's temporary folder and reused (delete the folder
// trazzo_drop_frames_bench_data when done). Prints, as its last line,
// "case <C>x<N> first_lines_s <t> last_change_s <t> changes <k> frames <f> longest_frame_ms <t>
// rest_mb <m> peak_mb <m> heap_mb <m> at <t,t,...>": the seconds from the release of the mouse
// button to the first frame that draws lines in the cell, to the last frame that changed the
// window, the number of frames that changed it, the frames drawn, the longest wait of the window
// for its next frame from the release on (the loop asks for a frame every pass: all of it is the
// main thread's work, but for the bench's own copy of each frame and its comparison with the one
// before, which the program does not make), the resident memory after two more seconds at rest, the
// most the process was resident with (the generated file, when made, counted), the heap's bytes in
// use (every arena) at rest, and when each change came. With a folder, the first frame
// with lines and the last changed frame are saved there as first.png and last.png.
//
// Before that line it names the trace of the drop, "trace <file> origin <s>": Chrome trace-event
// JSON (chrome://tracing, Perfetto) of the spans from the release on, each thread a row: the main
// thread's frames with their phases (drawing the items, rendering the draw data with its reads of
// the pixels under a plot's lines, the wait for the renderer to finish, the bench's read-back, the
// swap; a frame that shows the picture on screen again has none but the first), the UI queue's
// entries and the pacing waits between frames, the drop's reads and pyramids, the downsampling
// passes (the final one apart), each batch of the bake from queued to drawn, the bake threads'
// shares of it, the bake's progress and frozen image handed over, the cut-out, and the uploads of
// textures and of series' points (the main thread's OpenGL work within its frames); it is written
// into the screenshot folder, else beside the data file; its zero lies at <s> seconds of the
// monotonic clock, where `perf record -k CLOCK_MONOTONIC` places its samples too. Then "spans", per
// kind of span its count and the sum of its times.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/scope_guard.hpp"
#include "core/span_trace.hpp"
#include "data/random_walk.hpp"
#include "formats/parquet/writer.hpp"
#include "gui/image.hpp"
#include "main_window_session.hpp"
#include "perf/perf_hud.hpp"
#include "plotting/raster/line_raster.hpp"
#include "support/peak_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace trazzo;
using bench::Session;

// The heap's bytes in use over every arena, in MiB (0 where the C library does not tell).
double heap_in_use_mb() {
#if defined(__GLIBC__)
  return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
#else
  return 0.0;
#endif
}

// Channel k of a drop: an oscillation of 0.2 to 2 Hz from one end of the plot to the other, with
// a random walk of a fifth of that swing riding on it. Every channel spans the whole height of a
// plot shared by all of them, and its segments reach far across it, as the voltages and powers
// of a recording do; a random walk alone keeps each line in a thin band of a plot scaled to all.
bench::RandomWalk swinging_signal(std::size_t n, std::size_t k) {
  auto signal = bench::random_walk(n, static_cast<unsigned>(k + 1));
  const auto [low, high] = std::minmax_element(signal.y.begin(), signal.y.end());
  const double walk_span = std::max(static_cast<double>(*high - *low), 1e-9), walk_low = *low;
  const double hz = 0.2 * std::pow(10.0, static_cast<double>(k % 17) / 16.0);
  const double phase = 0.37 * static_cast<double>(k);
  for (std::size_t i = 0; i < n; ++i) {
    const double walk = (static_cast<double>(signal.y[i]) - walk_low) / walk_span - 0.5;
    signal.y[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * signal.x[i] + phase) +
                                     0.4 * walk);
  }
  return signal;
}

std::filesystem::path data_file(std::size_t channels, std::size_t n) {
  const auto folder = std::filesystem::temp_directory_path() / "trazzo_drop_frames_bench_data";
  std::filesystem::create_directories(folder);
  const auto path = folder / fmt::format("swings_{}x{}.parquet", channels, n);
  if (std::filesystem::exists(path)) return path;
  formats::parquet::Table table;
  table.num_rows = static_cast<std::int64_t>(n);
  for (std::size_t k = 0; k < channels; ++k) {
    auto walk = swinging_signal(n, k);
    if (k == 0)
      table.columns.push_back({.name = "time",
                               .physical_type = formats::parquet::PhysicalType::Double,
                               .data = std::move(walk.x)});
    table.columns.push_back({.name = fmt::format("S{}", k + 1),
                             .physical_type = formats::parquet::PhysicalType::Float,
                             .data = std::move(walk.y)});
  }
  const auto partial = folder / (path.filename().string() + ".part");
  formats::parquet::write_parquet_file(partial, table);
  std::filesystem::rename(partial, path);
  return path;
}

// Whether `image` shows lines in the plot area `rect` (display units, one pixel each): coloured
// pixels in the area's right third, which every line of a drop crosses, clear of the legend's
// swatches at its left and of the progress popup in the middle of the window while the series
// are made.
bool draws_in(const gui::Image& image, const plot::Rect& rect) {
  const int x0 = std::max(0, static_cast<int>(rect.x0 + (rect.x1 - rect.x0) * 2.0f / 3.0f));
  const int x1 = std::min(image.width, static_cast<int>(rect.x1) - 2);
  const int y0 = std::max(0, static_cast<int>(rect.y0) + 2);
  const int y1 = std::min(image.height, static_cast<int>(rect.y1) - 2);
  if (x0 >= x1 || y0 >= y1) return false;
  const auto at = [&](int x, int y) {
    return image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  };
  // Grid lines cross the area: count the pixels that are neither the backdrop nor grey.
  std::size_t coloured = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = at(x, y);
      const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      if (spread > 40) ++coloured;
    }
  }
  return coloured > 200;
}

// The smallest rectangle holding every pixel that differs between two frames of one size, as
// "x0,y0-x1,y1" (x1, y1 past the end); "all" when their sizes differ.
std::string changed_rect(const gui::Image& before, const gui::Image& after) {
  if (before.width != after.width || before.height != after.height) return "all";
  int x0 = after.width, y0 = after.height, x1 = 0, y1 = 0;
  for (int y = 0; y < after.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * after.width * 4;
    for (int x = 0; x < after.width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * 4;
      if (std::memcmp(&before.rgba[at], &after.rgba[at], 3) == 0) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1),
      y1 = std::max(y1, y + 1);
    }
  }
  return fmt::format("{},{}-{},{}", x0, y0, x1, y1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: drop_frames_bench CHANNELS POINTS [screenshot-folder]\n");
    return 2;
  }
  const std::size_t channels = std::stoull(argv[1]);
  const std::size_t n = std::stoull(argv[2]);
  const std::optional<std::filesystem::path> shots =
      argc == 4 ? std::optional<std::filesystem::path>(argv[3]) : std::nullopt;
  try {
    const auto path = data_file(channels, n);
    Session session("drop_frames_bench");
    core::preferences().set("perf_overlay", false);  // its figures change every frame
    perf::refresh_visibility();
    core::preferences().set("lazy_load_threshold_mb", 1e6);
    gui::Viewport& viewport = session.viewport();
    viewport.set_retrieve_framebuffer(true);  // as the program does
    const auto file = session.load_and_open(path);
    const auto rows = file->series_rows();
    sidebar::selection().select_series(sidebar::Rows(rows.begin(), rows.end()));
    session.rest(2.0);
    const auto& row = *file->series_rows().front();
    plotting::PlotCell& cell = session.cell();

    // Every frame from the release on: when it came and whether it changed the window.
    struct Seen {
      std::shared_ptr<const gui::Image> last;
      std::uint64_t last_frame = 0;
      std::vector<double> changes;
      // Each change's frames, before and after, compared once the drop has settled: the
      // comparison is no part of the frames measured.
      std::vector<std::pair<std::shared_ptr<const gui::Image>, std::shared_ptr<const gui::Image>>>
          changed;
      std::optional<double> first_lines;
      std::shared_ptr<const gui::Image> first_lines_image;
      std::uint64_t frames = 0;
      std::optional<Session::Clock::time_point> last_drawn;
      double longest_frame_s = 0.0;
    } seen;
    std::optional<Session::Clock::time_point> released;
    const auto seconds_since_release = [&] {
      return std::chrono::duration<double>(Session::Clock::now() - *released).count();
    };
    namespace trace = core::span_trace;
    trace::Clock::time_point frame_began;
    const auto watch = viewport.frame_hooks().attach(
        {.before_frame = [&] { frame_began = trace::Clock::now(); },
         .after_frame =
             [&](bool drawn) {
               if (!drawn || !released) return;
               trace::record("frame", frame_began);
               // The copy of the frame for the comparisons below, and the comparisons, are the
               // bench's own work: the program reads no frame back.
               const auto now = Session::Clock::now();
               const double waited =
                   std::chrono::duration<double>(now - seen.last_drawn.value_or(*released)).count();
               seen.longest_frame_s =
                   std::max(seen.longest_frame_s, waited - viewport.metrics().reading_back_s);
               const core::AtExit next([&] { seen.last_drawn = Session::Clock::now(); });
               const gui::Framebuffer frame = viewport.framebuffer();
               if (!frame.image || frame.frame == seen.last_frame) return;
               seen.last_frame = frame.frame;
               ++seen.frames;
               const double at = seconds_since_release();
               if (!seen.last || seen.last->rgba != frame.image->rgba) {
                 seen.changes.push_back(at);
                 seen.changed.emplace_back(seen.last, frame.image);
                 if (!seen.first_lines && cell.layout() &&
                     draws_in(*frame.image, cell.layout()->plot_area)) {
                   seen.first_lines = at;
                   seen.first_lines_image = frame.image;
                 }
               }
               seen.last = frame.image;
             }});
    // The drag, then the release that drops.
    session.move(row.state().rect.center());
    session.press(true);
    const ImVec2 from = row.state().rect.center(), to = cell.state().rect.center();
    for (int i = 1; i <= 10; ++i) {
      const float t = static_cast<float>(i) / 10.0f;
      session.move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    // The frame before the release is what the changes count from.
    seen.last = viewport.framebuffer().image;
    released = Session::Clock::now();
    trace::start();
    const trace::Clock::time_point trace_origin = trace::Clock::now();
    session.press(false);
    const auto at_rest = [&] {
      const auto grid = session.grid();
      return plotting::plot_lines(cell).size() == channels && grid->downsampling_at_rest() &&
             !plotting::raster::LineRaster::instance().bake_in_progress();
    };
    const double quiet_s = 3.0;
    session.passes_until(
        [&] {
          const double last = seen.changes.empty() ? 0.0 : seen.changes.back();
          return at_rest() && seconds_since_release() - last > quiet_s;
        },
        120, "the drop to settle");
    const std::vector<trace::Span> spans = trace::stop();
    const auto trace_file =
        (shots ? *shots : path.parent_path()) / fmt::format("drop_trace_{}x{}.json", channels, n);
    if (shots) std::filesystem::create_directories(*shots);
    std::ofstream(trace_file) << trace::to_json(spans, trace_origin);
    std::map<std::string, std::pair<std::size_t, double>> kinds;
    for (const trace::Span& span : spans) {
      auto& [count, ms] = kinds[span.name];
      ++count;
      ms += std::chrono::duration<double, std::milli>(span.end - span.begin).count();
    }
    std::string summary;
    for (const auto& [name, kind] : kinds)
      summary += fmt::format(" \"{}\" {} {:.0f}ms", name, kind.first, kind.second);
    std::printf("trace %s origin %.6f\nspans%s\n", trace_file.string().c_str(),
                std::chrono::duration<double>(trace_origin.time_since_epoch()).count(),
                summary.c_str());
    if (shots) {
      if (seen.first_lines_image) gui::write_png(*seen.first_lines_image, *shots / "first.png");
      if (seen.last) gui::write_png(*seen.last, *shots / "last.png");
    }
    // What the drop keeps once its work is done and any memory cleanup it asked for has run.
    session.rest(2.0);
    const double rest_mb = test::status_mb("VmRSS");
    const double peak_mb = test::status_mb("VmHWM");
    const double heap_mb = heap_in_use_mb();
    std::string at;
    for (std::size_t i = 0; i < seen.changes.size(); ++i)
      at += fmt::format("{}{:.3f}@{}", at.empty() ? "" : " ", seen.changes[i],
                        seen.changed[i].first
                            ? changed_rect(*seen.changed[i].first, *seen.changed[i].second)
                            : "all");
    std::printf(
        "case %zux%zu first_lines_s %.3f last_change_s %.3f changes %zu frames %llu "
        "longest_frame_ms %.0f rest_mb %.1f peak_mb %.1f heap_mb %.1f at %s\n",
        channels, n, seen.first_lines.value_or(-1.0),
        seen.changes.empty() ? -1.0 : seen.changes.back(), seen.changes.size(),
        static_cast<unsigned long long>(seen.frames), seen.longest_frame_s * 1e3, rest_mb, peak_mb,
        heap_mb, at.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drop_frames_bench: %s\n", e.what());
    return 1;
  }
}
