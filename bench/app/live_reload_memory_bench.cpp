// What LIVE reloads of a CSV cost in memory: the main window loads a generated file (about
// 4.5 MB: a time axis and three channels), plots one channel, turns LIVE on, and the file is
// appended to (3,000 rows each time) or rewritten whole with new values, RELOADS times (30 by
// default); after each reload of the program's own watcher the loop rests briefly and resident
// memory is read. Run under xvfb-run:
//
//   live_reload_memory_bench append|rewrite [RELOADS]
//
// Prints one line per reload, "reload <k> rows <r> files <n> rss_mb <m>", and as its last line
// "case live-reload-<how> reloads <k> files <n> sidebar_rows <n> first_mb <m> last_mb <m>
//  per_reload_mb <m>": the open files and sidebar rows at the end, resident memory after the
// first and the last reload, and the growth per reload between them.

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "document/model.hpp"
#include "files/channel.hpp"
#include "main_window_session.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/series/draw_data.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace trazzo;
using bench::Session;
using test::status_mb;

constexpr int kFirstRows = 150'000;
constexpr int kRowsPerReload = 3'000;

// Writes rows [from, to) of the file (its header first when `from` is 0): a time axis 1 ms
// apart and three channels, shifted by `shift`.
void write_rows(const std::filesystem::path& path, int from, int to, int shift = 0) {
  std::ofstream out(path, from == 0 ? std::ios::trunc : std::ios::app);
  if (from == 0) out << "time,A,B,C\n";
  std::string lines;
  for (int i = from; i < to; ++i)
    fmt::format_to(std::back_inserter(lines), "{:.3f},{:.4f},{:.4f},{}\n", i * 0.001,
                   ((i + shift) % 1000) * 0.01, -(i % 700) * 0.02, i % 5);
  out << lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "";
  if (how != "append" && how != "rewrite") {
    std::fprintf(stderr, "usage: live_reload_memory_bench append|rewrite [RELOADS]\n");
    return 2;
  }
  const int reloads = argc > 2 ? std::stoi(argv[2]) : 30;
  try {
    const auto folder = std::filesystem::temp_directory_path() / "trazzo_live_reload_bench_data";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto path = folder / "grow.csv";
    write_rows(path, 0, kFirstRows);

    Session session("live_reload_memory_bench");
    core::preferences().set("live_mode", "replace");
    loaders::load_timeseries_data({path});
    session.passes_until(
        [&] { return session.files().size() == 1 && !loaders::file_queue().is_loading(); }, 600,
        "the file to load");
    auto grid = session.grid();
    plotting::simulate_series_drop(
        *grid, files::ChannelRef{session.files().front()->record_uid(), "A"}, session.cell());
    const auto drawn = [&]() -> std::shared_ptr<plotting::SeriesDrawData> {
      const auto lines = plotting::plot_lines(session.cell());
      const auto data = lines.empty() ? nullptr : plotting::draw_data_of(*lines.front());
      return data && data->df() && data->pyramid() ? data : nullptr;
    };
    session.passes_until([&] { return drawn() != nullptr; }, 120, "the line to draw");
    grid->live_mode->enable();
    session.rest(1.5);  // the watcher's first poll takes the file's time as it stands

    double first_mb = 0, last_mb = 0;
    int rows = kFirstRows;
    for (int k = 1; k <= reloads; ++k) {
      const std::weak_ptr<plotting::SeriesDrawData> before = drawn();
      if (how == "append") {
        write_rows(path, rows, rows + kRowsPerReload);
        rows += kRowsPerReload;
      } else {
        write_rows(path, 0, rows, k);
      }
      session.passes_until(
          [&] {
            const auto now = drawn();
            return now && now != before.lock() && now->df()->row_count() == std::size_t(rows);
          },
          120, "a reload to draw");
      session.rest(0.5);
      const double rss = status_mb("VmRSS");
      if (k == 1) first_mb = rss;
      last_mb = rss;
      std::printf("reload %d rows %d files %zu rss_mb %.1f\n", k, rows,
                  plotting::live_document().document().files.size(), rss);
      std::fflush(stdout);
    }
    grid->live_mode->disable();
    std::printf(
        "case live-reload-%s reloads %d files %zu sidebar_rows %zu first_mb %.1f last_mb %.1f "
        "per_reload_mb %.2f\n",
        how.c_str(), reloads, plotting::live_document().document().files.size(),
        session.files().size(), first_mb, last_mb,
        reloads > 1 ? (last_mb - first_mb) / (reloads - 1) : 0.0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live_reload_memory_bench: %s\n", e.what());
    return 1;
  }
}
