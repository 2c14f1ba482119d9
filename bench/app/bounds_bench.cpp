// What a small file that asks for much costs: time, peak memory and threads.
//   bounds_bench wide-csv COLUMNS   a CSV of COLUMNS signals and 2 rows, read and listed in the
//                                   sidebar in natural order on this process (the UI thread's
//                                   part included, frames not drawn)
//   bounds_bench tabs N             a workspace of one book with N empty plot tabs
//   bounds_bench books N            a workspace of N books, each with one empty plot tab; the
//                                   last line adds "rss_mb <memory 3 s after the load>"
//   bounds_bench series N           a workspace of one book whose plot tabs show N series of
//                                   one small file, ten in the first cell of each tab
//   bounds_bench cell N             a workspace of one plot tab whose one cell shows N series
//                                   of one file of 2,000 rows; after the load, the program is
//                                   watched until its UI thread rests (under 2 % of a core in
//                                   each of three seconds), then for 5 s more: the last line adds
//                                   "rest_s <time from the start to rest> rest_cpu <the UI
//                                   thread's share of a core over those 5 s> rss_mb <memory then>"
//   bounds_bench hidden N           the same N series on the middle one of three plot tabs,
//                                   which the load never shows; the last line adds
//                                   "rss_mb <memory 3 s after the load>"
//   bounds_bench first N            the same N series on the first of two plot tabs, the second
//                                   (one series, shown once the load is done) last; the last
//                                   line adds "rss_mb <memory 3 s after the load>"
// The workspace cases start the program on the file (run under xvfb-run) and watch it from
// outside until its log says the workspace is loaded, then end it. Each case prints, as its
// last line, "case <c> n <n> seconds <t> peak_mb <m> threads <k>" (threads: the most seen at
// once), ending in " refused" when the program refused the file (its log says why) or
// " timed_out" after BOUNDS_BENCH_TIMEOUT seconds (300 by default). Files are
// written into the system's temporary folder; run one case at a time. BOUNDS_BENCH_PROGRAM
// names another build of the program to compare with.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"
#include "workspace/serializer.hpp"

namespace {

using namespace trazzo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A field of /proc/<pid>/status ("VmHWM", "Threads") as a number, 0 when unreadable.
// The CPU seconds (user and system) the thread `tid` of process `pid` has used so far.
double thread_cpu_seconds(const std::string& pid, const std::string& tid) {
  std::ifstream stat("/proc/" + pid + "/task/" + tid + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long status_field(const std::string& pid, const std::string& field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  return 0;
}

void print(const std::string& name, std::size_t n, double seconds, double peak_mb, long threads,
           const char* outcome = "") {
  std::printf("case %s n %zu seconds %.2f peak_mb %.0f threads %ld%s\n", name.c_str(), n, seconds,
              peak_mb, threads, outcome);
}

int wide_csv(std::size_t columns) {
  const fs::path path =
      fs::temp_directory_path() / ("trazzo_bounds_wide_" + std::to_string(columns) + ".csv");
  if (!fs::exists(path)) {
    std::ofstream out(path);
    out << "time";
    for (std::size_t c = 0; c < columns; ++c) out << ",s" << c;
    for (int row = 0; row < 2; ++row) {
      out << '\n' << row;
      for (std::size_t c = 0; c < columns; ++c) out << ',' << (c + row) % 10;
    }
    out << '\n';
  }
  gui::ScopedUiQueue ui_thread;
  auto area = std::make_shared<gui::Group>("file_area");
  sidebar::selection().set_file_area(area);
  const auto start = Clock::now();
  auto datasets = loaders::load_single_file(path);
  if (datasets.empty()) return 1;
  auto file = sidebar::open_file_row(datasets.front().name, datasets.front().model);
  sidebar::selection().refresh();
  const double elapsed = seconds_since(start);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  print("wide-csv", columns, elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0,
        status_field("self", "Threads"));
  return 0;
}

fs::path write_workspace_file(const std::string& name, std::size_t n) {
  const fs::path path =
      fs::temp_directory_path() / ("trazzo_bounds_" + name + "_" + std::to_string(n) + ".trazzo");
  workspace::WorkspaceSnapshot snapshot;
  if (name == "cell" || name == "hidden" || name == "first") {
    constexpr std::size_t rows = 2000;
    auto file = std::make_shared<files::FileModel>();
    std::vector<double> t(rows);
    std::vector<float> v(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      t[i] = static_cast<double>(i) * 1e-3;
      v[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01));
    }
    file->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
        {std::string(data::index_column_name), data::make_column(t)}, {"V", data::make_column(v)}});
    file->file_path = "source.csv";
    snapshot.files.push_back({0, "source.csv", file, std::nullopt});
    document::Cell cell;
    for (std::size_t k = 0; k < n; ++k) {
      document::Series series;
      series.label = "V " + std::to_string(k + 1);
      series.column = "V";
      series.file_id = workspace::file_id(0);
      cell.series.push_back(std::move(series));
    }
    document::Grid grid;
    grid.plots.push_back(std::move(cell));
    std::vector<document::Tab> plots;
    // "hidden": the series are on a middle tab, which the load never shows (it draws the first
    // tab while it goes on, and shows the last once done).
    if (name == "hidden") plots.push_back({"Plot 1", {}, {}});
    plots.push_back({"Plot " + std::to_string(plots.size() + 1), std::move(grid), {}});
    if (name == "hidden") plots.push_back({"Plot 3", {}, {}});
    if (name == "first") {
      document::Cell one;
      one.series.push_back(plots.front().grid->plots.front().series.front());
      document::Grid shown;
      shown.plots.push_back(std::move(one));
      plots.push_back({"Plot 2", std::move(shown), {}});
    }
    snapshot.plot_books.push_back({"Book 1", std::move(plots), {}});
  } else if (name == "series") {
    constexpr std::size_t per_tab = 10;
    auto file = std::make_shared<files::FileModel>();
    std::vector<double> t{0.0, 0.5, 1.0, 1.5};
    std::vector<float> v{0.0f, 1.0f, 0.5f, 2.0f};
    file->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
        {std::string(data::index_column_name), data::make_column(t)}, {"V", data::make_column(v)}});
    file->file_path = "source.csv";
    snapshot.files.push_back({0, "source.csv", file, std::nullopt});
    std::vector<document::Tab> plots;
    for (std::size_t i = 0; i < n; i += per_tab) {
      document::Cell cell;
      for (std::size_t k = i; k < std::min(n, i + per_tab); ++k) {
        document::Series series;
        series.label = "V " + std::to_string(k + 1);
        series.column = "V";
        series.file_id = workspace::file_id(0);
        cell.series.push_back(std::move(series));
      }
      document::Grid grid;
      grid.plots.push_back(std::move(cell));
      plots.push_back({"Plot " + std::to_string(plots.size() + 1), std::move(grid), {}});
    }
    snapshot.plot_books.push_back({"Book 1", std::move(plots), {}});
  } else if (name == "tabs") {
    std::vector<document::Tab> plots;
    for (std::size_t i = 0; i < n; ++i) plots.push_back({"Plot " + std::to_string(i + 1), {}, {}});
    snapshot.plot_books.push_back({"Book 1", std::move(plots), {}});
  } else {
    for (std::size_t i = 0; i < n; ++i)
      snapshot.plot_books.push_back(
          {"Book " + std::to_string(i + 1), std::vector<document::Tab>{{"Plot 1", {}, {}}}, {}});
  }
  workspace::write_workspace(snapshot, path);
  return path;
}

int workspace_case(const std::string& name, std::size_t n) {
  const fs::path file = write_workspace_file(name, n);
  const fs::path home = fs::temp_directory_path() / "trazzo_bounds_bench_home";
  fs::remove_all(home);
  fs::create_directories(home);
  const char* timeout_text = std::getenv("BOUNDS_BENCH_TIMEOUT");
  const double timeout = timeout_text ? std::atof(timeout_text) : 300.0;

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    setenv("HOME", home.c_str(), 1);
    const char* other = std::getenv("BOUNDS_BENCH_PROGRAM");
    const char* program = other ? other : TRAZZO_PROGRAM;
    execl(program, program, file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  const std::string pid = std::to_string(child);
  std::string output;
  long threads = 0;
  long peak_kb = 0;
  bool loaded = false;
  bool refused = false;
  // The program's log is read as it comes: a full pipe would stop the program.
  const auto read_log = [&] {
    char buffer[65536];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      output.append(buffer, static_cast<std::size_t>(got));
    if (output.size() > (1 << 20)) output.erase(0, output.size() - 4096);
  };
  while (!loaded && !refused && seconds_since(start) < timeout) {
    read_log();
    loaded = output.find("Workspace loaded successfully") != std::string::npos;
    refused = output.find("Failed to load workspace") != std::string::npos;
    threads = std::max(threads, status_field(pid, "Threads"));
    peak_kb = std::max(peak_kb, status_field(pid, "VmHWM"));
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double elapsed = seconds_since(start);
  // Tabs not shown: what the process holds a few seconds after the load.
  double after_load_rss_mb = 0;
  const bool after_load = name == "hidden" || name == "first" || name == "books";
  if (loaded && after_load) {
    for (int k = 0; k < 150; ++k) {
      read_log();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    peak_kb = std::max(peak_kb, status_field(pid, "VmHWM"));
    after_load_rss_mb = static_cast<double>(status_field(pid, "VmRSS")) / 1024.0;
  }
  // A cell of many series: how long the UI thread (the process's first thread) takes to rest.
  double rest_s = -1, rest_cpu = -1, rss_mb = 0;
  if (loaded && name == "cell") {
    // Rest is three quiet seconds in a row (the series are made a moment after the load).
    double last = thread_cpu_seconds(pid, pid);
    int quiet = 0;
    while (seconds_since(start) < timeout) {
      for (int k = 0; k < 50; ++k) {
        read_log();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const double now = thread_cpu_seconds(pid, pid);
      peak_kb = std::max(peak_kb, status_field(pid, "VmHWM"));
      quiet = now - last < 0.02 ? quiet + 1 : 0;
      last = now;
      if (quiet == 3) {
        rest_s = seconds_since(start) - 3.0;
        break;
      }
    }
    if (rest_s >= 0) {
      for (int k = 0; k < 250; ++k) {
        read_log();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      rest_cpu = (thread_cpu_seconds(pid, pid) - last) / 5.0;
      rss_mb = static_cast<double>(status_field(pid, "VmRSS")) / 1024.0;
    }
    elapsed = seconds_since(start);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pipe_fds[0]);
  const bool rested = name != "cell" || rest_s >= 0;
  const std::string at_rest =
      name == "cell" && rested
          ? " rest_s " + std::to_string(rest_s) + " rest_cpu " + std::to_string(rest_cpu) +
                " rss_mb " + std::to_string(static_cast<long>(rss_mb))
      : after_load ? " rss_mb " + std::to_string(static_cast<long>(after_load_rss_mb))
                   : "";
  print(name, n, elapsed, static_cast<double>(peak_kb) / 1024.0, threads,
        (loaded && rested ? at_rest
         : refused        ? std::string(" refused")
                          : std::string(" timed_out"))
            .c_str());
  return (loaded && rested) || refused ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc == 3 ? argv[1] : "";
  if (name != "wide-csv" && name != "tabs" && name != "books" && name != "series" &&
      name != "hidden" && name != "first" && name != "cell") {
    std::fprintf(stderr, "usage: bounds_bench wide-csv|tabs|books|series|cell|hidden|first N\n");
    return 2;
  }
  const auto n = static_cast<std::size_t>(std::atoll(argv[2]));
  return name == "wide-csv" ? wide_csv(n) : workspace_case(name, n);
}
