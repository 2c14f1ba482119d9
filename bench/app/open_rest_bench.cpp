// How soon a big workspace opened with the menu's Open reaches its final picture, and how long
// the program works on after it. The main window opens a workspace written by the workspace's
// own writer and the program's own frame loop runs as it does for a user (no frame is forced);
// every presented frame is read back and its plot tab's area compared with the frame before.
// Run under xvfb-run (the software renderer), one case a process:
//
//   open_rest_bench cell N [folder]  one plot tab whose one cell shows N series of one file of
//                                    2,000 rows (one column, a slow sine)
//   open_rest_bench tab N [folder]   one plot tab whose one cell shows N series of one file of
//                                    1,000 rows, taking its two columns in turn
//
// Each series of a cell scales and shifts its column by a transform of its own, so that every
// line draws values of its own, as in a real workspace.
//   open_rest_bench tabs             3,000 plot tabs (30 books of 100, each one cell of two
//                                    series of a file of 200 rows), opened and then saved
//
// The cell and tab cases print, as their last line, "case <c> n <n> picture_s <t> idle_s <t>
// cpu_s <t> cpu_after_picture_s <t> bake_cpu_s <t> freezes <k> rss_mb <m> changes <k> at <t ...>":
// the seconds from the Open to the last frame that changed the tab's area, and to the moment after
// which the process (every thread) uses under 1 % of a core, watched until it has done so for three
// seconds; the CPU seconds of every thread from the Open to that moment and from the final
// picture to it, and those of the bake's threads (named "line-bake...") from the Open to the end;
// the plots frozen meanwhile; the resident memory at rest; and how many frames changed the tab's
// area, and when. With a folder, the final picture is saved there as last.png.
// The tabs case prints "case tabs n 3000 open_s <t> save_s <t> rss_mb <m>": the seconds of the
// Open and of the Save that follows, each until the operation has ended. The workspace files are
// written once into the system's temporary folder and reused. To compare with another build,
// build this file there (it needs nothing this build adds) and run both in turn.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/workspace_commands.hpp"
#include "gui/image.hpp"
#include "main_window_session.hpp"
#include "perf/perf_hud.hpp"
#include "plotting/raster/line_raster.hpp"
#include "support/peak_memory.hpp"
#include "support/threads_cpu.hpp"
#include "workspace/serializer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;
using bench::Session;

fs::path folder() { return bench::bench_folder("open_rest_bench"); }

std::shared_ptr<const files::FileModel> loaded_csv(const fs::path& csv) {
  auto loaded = loaders::load_single_file(csv);
  if (loaded.empty()) throw std::runtime_error("the bench's file did not load: " + csv.string());
  return loaded.front().model;
}

document::Series series_of(const std::string& column, const std::string& label) {
  document::Series series;
  series.column = column;
  series.label = label;
  series.file_id = "file_0";
  return series;
}

// One tab whose one cell shows `count` series of a file of `rows` rows, whose columns they take
// in turn, each scaled and shifted apart from the others.
fs::path one_cell_workspace(const std::string& name, int count, int rows,
                            const std::vector<std::string>& columns) {
  const fs::path file = folder() / (name + "_" + std::to_string(count) + "_apart.trazzo");
  if (fs::exists(file)) return file;
  const fs::path csv = folder() / (name + ".csv");
  {
    std::ofstream out(csv);
    out << "time";
    for (const auto& column : columns) out << ',' << column;
    out << '\n';
    for (int row = 0; row < rows; ++row) {
      out << row * 1e-3;
      for (std::size_t c = 0; c < columns.size(); ++c)
        out << ','
            << (c == 0 && columns.size() == 1 ? std::sin(row * 0.01)
                                              : (c == 0 ? row % 97 : -(row % 89)));
      out << '\n';
    }
  }
  workspace::WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, csv.filename().string(), loaded_csv(csv), {}});
  document::Cell cell;
  cell.index = 0;
  for (int i = 0; i < count; ++i) {
    const std::string& column = columns[static_cast<std::size_t>(i) % columns.size()];
    document::Series series = series_of(column, column + " " + std::to_string(i + 1));
    const double share = static_cast<double>(i) / count;
    series.transforms = document::TransformValues{.y_mult = 0.5 + share, .y_add = share};
    cell.series.push_back(std::move(series));
  }
  document::Grid grid{1, 1, {cell}, {1.0}, {1.0}, false, {}};
  std::vector<document::Tab> plots;
  plots.push_back({"Plot", grid, {}});
  snapshot.plot_books.push_back({"Book", plots, {}});
  const fs::path partial = folder() / (file.filename().string() + ".part");
  workspace::write_workspace(snapshot, partial);
  fs::rename(partial, file);
  return file;
}

fs::path many_tabs_workspace() {
  const fs::path file = folder() / "tabs_3000.trazzo";
  if (fs::exists(file)) return file;
  const fs::path csv = folder() / "tabs.csv";
  {
    std::ofstream out(csv);
    out << "time,A,B\n";
    for (int row = 0; row < 200; ++row) out << row * 0.01 << ',' << row << ',' << -row << '\n';
  }
  workspace::WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, csv.filename().string(), loaded_csv(csv), {}});
  for (int b = 0; b < 30; ++b) {
    std::vector<document::Tab> plots;
    for (int t = 0; t < 100; ++t) {
      document::Cell cell;
      cell.index = 0;
      cell.title = "Tab " + std::to_string(t + 1);
      cell.series = {series_of("A", "A"), series_of("B", "B")};
      document::Grid grid{1, 1, {cell}, {1.0}, {1.0}, false, {}};
      plots.push_back({"Plot " + std::to_string(t + 1), grid, {}});
    }
    snapshot.plot_books.push_back({"Book " + std::to_string(b + 1), plots, {}});
  }
  const fs::path partial = folder() / (file.filename().string() + ".part");
  workspace::write_workspace(snapshot, partial);
  fs::rename(partial, file);
  return file;
}

double seconds_since(Session::Clock::time_point start) {
  return std::chrono::duration<double>(Session::Clock::now() - start).count();
}

// Whether the pixels of `rect` (display units, one pixel each) differ between two frames.
bool differs_in(const gui::Image& before, const gui::Image& after, const gui::Rect& rect) {
  if (before.width != after.width || before.height != after.height) return true;
  const int x0 = std::max(0, static_cast<int>(rect.min.x));
  const int x1 = std::min(after.width, static_cast<int>(rect.max.x));
  const int y0 = std::max(0, static_cast<int>(rect.min.y));
  const int y1 = std::min(after.height, static_cast<int>(rect.max.y));
  if (x0 >= x1) return false;
  const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
  for (int y = y0; y < y1; ++y) {
    const std::size_t at = (static_cast<std::size_t>(y) * after.width + x0) * 4;
    if (std::memcmp(&before.rgba[at], &after.rgba[at], bytes) != 0) return true;
  }
  return false;
}

int open_one_cell(Session& session, const std::string& name, int count,
                  const std::optional<fs::path>& shots) {
  const fs::path file = name == "cell" ? one_cell_workspace("cell", count, 2000, {"V"})
                                       : one_cell_workspace("tab", count, 1000, {"A", "B"});
  gui::Viewport& viewport = session.viewport();
  viewport.set_retrieve_framebuffer(true);  // as the program does
  session.rest(1.0);

  std::optional<Session::Clock::time_point> opened;
  std::shared_ptr<const gui::Image> last_image;
  std::uint64_t last_frame = 0;
  double picture_s = 0.0, cpu_at_picture = 0.0;
  std::vector<double> changes;
  std::shared_ptr<const gui::Image> final_picture;
  const double cpu_start = bench::process_cpu_seconds();
  const double bake_cpu_start = test::threads_cpu_seconds("line-bake");
  const auto watch = viewport.frame_hooks().attach({.after_frame = [&](bool drawn) {
    if (!drawn || !opened) return;
    const gui::Framebuffer frame = viewport.framebuffer();
    if (!frame.image || frame.frame == last_frame) return;
    last_frame = frame.frame;
    const auto grid = session.grid();
    if (last_image && grid && differs_in(*last_image, *frame.image, grid->state().rect)) {
      picture_s = seconds_since(*opened);
      changes.push_back(picture_s);
      final_picture = frame.image;
      cpu_at_picture = bench::process_cpu_seconds();
    }
    last_image = frame.image;
  }});
  const auto [freezes_before, unfreezes_before, why_before] =
      plotting::raster::LineRaster::instance().recent_events(1e9);
  (void)unfreezes_before;
  (void)why_before;

  // (seconds since the Open, CPU seconds of the process) after every pass of the loop.
  std::vector<std::pair<double, double>> samples;
  constexpr double quiet_s = 3.0, quiet_share = 0.01;
  // The first sample after which the process used under quiet_share of a core.
  const auto idle_from = [&]() -> std::optional<std::size_t> {
    const auto& [end_t, end_cpu] = samples.back();
    std::optional<std::size_t> from;
    for (std::size_t i = samples.size(); i-- > 0;) {
      const auto& [t, cpu] = samples[i];
      if (end_cpu - cpu > 0.02 + quiet_share * (end_t - t)) break;
      from = i;
    }
    return from;
  };
  opened = Session::Clock::now();
  app::load_workspace_file(file);
  std::optional<std::size_t> idle;
  while (seconds_since(*opened) < 600.0) {
    session.passes(1);
    samples.emplace_back(seconds_since(*opened), bench::process_cpu_seconds() - cpu_start);
    if (app::operation_running()) continue;
    idle = idle_from();
    if (idle && samples.back().first - samples[*idle].first >= quiet_s) break;
    idle.reset();
  }
  if (!idle) {
    std::fprintf(stderr, "open_rest_bench: the program did not come to rest\n");
    return 1;
  }
  app::join_worker();
  if (shots && final_picture) {
    fs::create_directories(*shots);
    gui::write_png(*final_picture, *shots / "last.png");
  }
  const auto [freezes, unfreezes, why] =
      plotting::raster::LineRaster::instance().recent_events(1e9);
  (void)unfreezes;
  (void)why;
  const auto [idle_s, idle_cpu] = samples[*idle];
  std::string at;
  for (const double t : changes) at += (at.empty() ? "" : " ") + std::to_string(t).substr(0, 6);
  std::printf(
      "case %s n %d picture_s %.3f idle_s %.3f cpu_s %.2f cpu_after_picture_s %.2f bake_cpu_s %.2f "
      "freezes %d rss_mb %.0f changes %zu at %s\n",
      name.c_str(), count, picture_s, idle_s, idle_cpu,
      std::max(0.0, idle_cpu - (cpu_at_picture - cpu_start)),
      test::threads_cpu_seconds("line-bake") - bake_cpu_start, freezes - freezes_before,
      test::status_mb("VmRSS"), changes.size(), at.c_str());
  return 0;
}

int open_and_save_tabs(Session& session) {
  const fs::path file = many_tabs_workspace();
  session.rest(1.0);
  const auto until_ended = [&](Session::Clock::time_point start) {
    while (app::operation_running() && seconds_since(start) < 600.0) session.passes(1);
    app::join_worker();
    return seconds_since(start);
  };
  const auto open_start = Session::Clock::now();
  app::load_workspace_file(file);
  const double open_s = until_ended(open_start);
  session.rest(1.0);
  const auto save_start = Session::Clock::now();
  app::save_workspace_to(folder() / "tabs_saved.trazzo");
  const double save_s = until_ended(save_start);
  std::printf("case tabs n 3000 open_s %.3f save_s %.3f rss_mb %.0f\n", open_s, save_s,
              test::status_mb("VmRSS"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc >= 2 ? argv[1] : "";
  const int count = argc == 3 || argc == 4 ? std::atoi(argv[2]) : 0;
  const std::optional<fs::path> shots = argc == 4 ? std::optional<fs::path>(argv[3]) : std::nullopt;
  if (!((name == "cell" || name == "tab") && count > 0) && !(name == "tabs" && argc == 2)) {
    std::fprintf(stderr, "usage: open_rest_bench cell N [folder] | tab N [folder] | tabs\n");
    return 2;
  }
  try {
    spdlog::set_level(spdlog::level::warn);  // without the log lines of every series
    Session session("open_rest_bench");
    core::preferences().set("perf_overlay", false);  // its figures change every frame
    perf::refresh_visibility();
    return name == "tabs" ? open_and_save_tabs(session)
                          : open_one_cell(session, name, count, shots);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "open_rest_bench: %s\n", e.what());
    return 1;
  }
}
