// What a live C37.118 stream costs the program over time: the main window connects, through the
// program's own live path (receiver thread, live buffer, updater, sidebar file row, plot
// refresh), to a PMU on loopback that sends data frames in real time, and four of its channels
// are plotted in the first cell, which follows the live edge. Run under xvfb-run; runs side by
// side (each in a home of its own) compare two builds under the same load, which the main
// thread's CPU (mostly Mesa's software rendering under Xvfb) depends on:
//
//   live_memory_bench steady <frames per second> <minutes> [keep-last minutes] [budget MB]
//   live_memory_bench flip <minutes>
//   live_memory_bench rotate <minutes> [analog channels]
//   live_memory_bench lines <frames per second> <seconds> <keep-last min> <budget MB> <lines>
//
// "steady": one PMU of 50 channels (47 analog values, frequency, its rate of change and the
// status word) at the given rate, "Keep last" 3 minutes unless given. "flip": a PMU that sends
// an unsolicited configuration frame every 5 data frames (30 frames per second), alternating
// 3,200 and 3,199 analog channels. "rotate": a PMU of 47 analog channels unless given that sends
// an unsolicited configuration frame every 30 data frames (30 frames per second) in which its
// one PMU has a new ID code, 1000 + n, and the station name "ROT<n>".
// Prints the program's resident memory before the stream starts ("start rss_mb <MB>"), then
// one line a minute: "minute <m> rss_mb <resident memory> peak_mb <highest resident
// memory> main_cpu_pct <the main thread's CPU over the last minute, % of one core>
// live_mb <what the live streams hold by their own count> files <sidebar file rows>
// live_files <those of them still following the connection>".
// "lines": the steady PMU at the given rate with that many of its channels plotted, one line
// every 5 s: "t_s <s> rows <the live table's rows> window_s <the seconds they span> account_mb
// <what the live streams hold by their own count, which the budget bounds> lines_mb <the part
// of it the plotted lines' points and pyramids hold, with the room their next build takes>
// retiring_mb <the arrays only tables about to be replaced hold, beside the account> rss_mb
// <resident memory> over_start_mb <resident memory less that before the stream> peak_mb <highest>
// memory_mb <the process's pages, those of the live rings once each however many of their halves
// map them> memory_peak_mb <the highest of that, read ten times a second> heap_mb <the heap's
// blocks in use, large ones included> heap_free_mb <what the heap holds freed and has not handed
// back>", then the largest fall of the rows between two readings and how many readings of the
// resident memory lay past the budget and 200 MB. Every line is written as it is
// made, and a failure is printed before the program ends, so that a run cut short (a timeout, a
// loaded machine) still shows how far it came. The clock is the real one: the updater, the glide
// and the frame loop run on wall time.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/live_stream_wiring.hpp"
#include "frame_builder.hpp"
#include "live/c37118/frame.hpp"
#include "live/live_source.hpp"
#include "main_window_session.hpp"
#include "platform/memory.hpp"
#include "plotting/drops/series_drop.hpp"
#include "support/loopback_socket.hpp"

namespace {

using namespace trazzo;
namespace c = live::c37118;
namespace loopback = test::loopback;
using Clock = std::chrono::steady_clock;

// The longest wait for a step of the setup (the connection, a drop): generous, for a machine
// loaded by other work.
constexpr double SETUP_WAIT_S = 600;

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The process's memory: its own pages and the live rings' memory, each page once however many
// halves and rings map it (the resident set counts a page once per map that reaches it, and
// not at all where the maps let go of it while the memory keeps it).
double memory_mb() {
  std::ifstream status("/proc/self/status");
  double kb = 0;
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("RssAnon:") || line.starts_with("RssFile:"))
      kb += std::stod(line.substr(line.find(':') + 1));
  // The rings' memory files, which the rings made of one another keep open.
  std::size_t ring_bytes = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (error || target.string().find("trazzo-ring") == std::string::npos) continue;
    struct stat file {};
    if (stat(fd.path().c_str(), &file) == 0)
      ring_bytes += static_cast<std::size_t>(file.st_blocks) * 512;
  }
  return kb / 1024.0 + mb(ring_bytes);
}

// The heap's blocks in use (those mapped on their own too), and what it keeps freed.
std::pair<double, double> heap_mb() {
  const struct mallinfo2 info = mallinfo2();
  return {mb(info.uordblks + info.hblkhd), mb(info.fordblks)};
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

c::testing::PmuSpec pmu_of(std::size_t analogs, std::string station = "BENCH",
                           unsigned idcode = 7) {
  c::testing::PmuSpec pmu;
  pmu.station = std::move(station);
  pmu.idcode = idcode;
  pmu.format = 0x0E;  // float analog values and frequency
  for (std::size_t i = 0; i < analogs; ++i) pmu.analogs.push_back({fmt::format("A{}", i), 0});
  return pmu;
}

// The ID code of the data stream, which the connection asks for; a PMU inside it may have
// another.
constexpr unsigned STREAM_IDCODE = 7;

enum class Mode { steady, flip, rotate };

c::Bytes data_frame(const c::testing::PmuSpec& pmu, std::uint64_t frame, int rate) {
  c::testing::Writer body;
  body.u16(0);
  body.f32(50.0f + 0.01f * static_cast<float>(std::sin(static_cast<double>(frame) * 0.01)));
  body.f32(0.0f);
  for (std::size_t a = 0; a < pmu.analogs.size(); ++a)
    body.f32(static_cast<float>(std::sin(static_cast<double>(frame) * 0.002 * (a + 1)) * 100.0));
  const auto soc = static_cast<std::uint32_t>(1'700'000'000 + frame / static_cast<unsigned>(rate));
  const auto frac = static_cast<std::uint32_t>((frame % static_cast<unsigned>(rate)) * 1'000'000 /
                                               static_cast<unsigned>(rate));
  return c::testing::finish_frame(c::FRAME_DATA, 1, STREAM_IDCODE, soc, frac, body.bytes);
}

// A PMU on loopback that answers the configuration request and streams in real time; with
// `flip`, it changes its layout every 5 data frames by sending a configuration frame unasked,
// with `rotate` its PMU's ID code every 30.
class Peer {
 public:
  Peer(int rate, Mode mode, std::size_t analogs) : rate_(rate), mode_(mode), analogs_(analogs) {
    const loopback::Listener listener = loopback::listen_tcp(4);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    loopback::close_socket(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      if (!loopback::readable(listener_, 20)) continue;
      const int fd = loopback::accept_client(listener_);
      if (fd < 0) continue;
      session(fd);
      loopback::close_socket(fd);
    }
  }
  void session(int fd) {
    c::FrameReader reader;
    std::vector<std::uint8_t> buf(4096);
    bool data_on = false;
    std::uint64_t frame = 0;
    bool wide = true;
    c::testing::PmuSpec pmu = pmu_of(analogs_);
    const auto period = std::chrono::duration<double>(1.0 / rate_);
    auto next = Clock::now();
    while (!stop_) {
      const int wait_ms =
          data_on
              ? std::max(
                    0, static_cast<int>(
                           std::chrono::duration<double, std::milli>(next - Clock::now()).count()))
              : 20;
      if (loopback::readable(fd, wait_ms)) {
        const long n = loopback::receive(fd, buf.data(), buf.size());
        if (n <= 0) return;
        for (const c::Bytes& f :
             reader.feed(c::ByteView(buf.data(), static_cast<std::size_t>(n)))) {
          const int cmd = (f[14] << 8) | f[15];
          if (cmd == c::CMD_SEND_CFG2 || cmd == c::CMD_SEND_CFG1) send(fd, config(pmu));
          if (cmd == c::CMD_DATA_ON) {
            data_on = true;
            next = Clock::now();
          }
          if (cmd == c::CMD_DATA_OFF) data_on = false;
        }
        continue;
      }
      if (!data_on || Clock::now() < next) continue;
      if (mode_ == Mode::flip && frame % 5 == 4) {
        wide = !wide;
        pmu = pmu_of(wide ? 3200 : 3199);
        if (!send(fd, config(pmu))) return;
      }
      if (mode_ == Mode::rotate && frame % 30 == 29) {
        const unsigned n = static_cast<unsigned>(frame / 30);
        pmu = pmu_of(analogs_, fmt::format("ROT{}", n), 1000 + n);
        if (!send(fd, config(pmu))) return;
      }
      if (!send(fd, data_frame(pmu, frame++, rate_))) return;
      next += std::chrono::duration_cast<Clock::duration>(period);
    }
  }
  c::Bytes config(const c::testing::PmuSpec& pmu) const {
    return c::testing::config_frame(STREAM_IDCODE, {pmu}, rate_);
  }
  static bool send(int fd, const c::Bytes& bytes) {
    return loopback::send_all(fd, bytes.data(), bytes.size());
  }

  int rate_;
  Mode mode_;
  std::size_t analogs_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Sidebar rows whose stream still follows the connection (its header not marked retired).
std::size_t live_rows(const bench::Session& session) {
  std::size_t n = 0;
  for (const auto& file : session.files())
    if (auto row = std::dynamic_pointer_cast<app::LivePmuFileWidget>(file))
      n += row->live_stream() && !row->live_stream()->retired();
  return n;
}

std::shared_ptr<app::LivePmuFileWidget> first_live_row(const bench::Session& session) {
  for (const auto& file : session.files())
    if (auto row = std::dynamic_pointer_cast<app::LivePmuFileWidget>(file)) return row;
  return nullptr;
}

// Connects to `peer` as the program does, keeping `keep_last` minutes, and waits for its row.
std::shared_ptr<live::LivePmuSource> connect_to(const Peer& peer, double keep_last,
                                                bench::Session& session) {
  live::ConnectionSettings settings;
  settings.port = peer.port();
  settings.idcode = STREAM_IDCODE;
  settings.name = "Bench";
  settings.local_time = false;
  auto source = live::connect(settings, keep_last);
  session.passes_until([&] { return first_live_row(session) != nullptr; }, SETUP_WAIT_S,
                       "the live file");
  return source;
}

}  // namespace

// "lines": the window a fast stream keeps while `lines` of its channels are plotted, against
// what the program holds, every few seconds.
int run_lines(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: live_memory_bench lines <fps> <seconds> <keep-last min> <budget MB> "
                 "<plotted lines>\n");
    return 2;
  }
  const int rate = std::stoi(argv[2]);
  const double seconds = std::stod(argv[3]);
  const double keep_last = std::stod(argv[4]);
  const double budget_mb = std::stod(argv[5]);
  const std::size_t lines = std::stoul(argv[6]);
  platform::return_large_blocks_to_system();
  bench::Session session("live_memory_bench_" + std::to_string(getpid()));
  core::preferences().set("live_buffer_budget_mb", budget_mb);
  app::install_live_services();
  session.passes(10);
  const double start_rss = rss_mb();
  std::printf("start rss_mb %.0f\n", start_rss);
  const auto setup = Clock::now();
  Peer peer(rate, Mode::steady, 47);
  const auto source = connect_to(peer, keep_last, session);
  const auto row = first_live_row(session);
  for (std::size_t i = 0; i < lines; ++i) {
    bool dropped = false;
    plotting::simulate_series_drop(*session.grid(), row->series_rows().at(i)->channel(),
                                   session.cell(), [&](const auto&) { dropped = true; });
    session.passes_until([&] { return dropped; }, SETUP_WAIT_S, "a channel to plot");
  }
  std::printf("connected and plotted %zu lines in %.1f s\n", lines,
              std::chrono::duration<double>(Clock::now() - setup).count());
  const auto start = Clock::now();
  std::size_t last_rows = 0;
  double worst_fall = 0;
  double memory_peak = 0;
  int over_budget = 0;  // readings of resident memory past the budget and 200 MB
  auto sampled = Clock::now();
  for (int tick = 1; tick <= seconds / 5; ++tick) {
    while (Clock::now() - start < std::chrono::seconds(5 * tick)) {
      session.passes(1);
      if (Clock::now() - sampled < std::chrono::milliseconds(100)) continue;
      sampled = Clock::now();
      memory_peak = std::max(memory_peak, memory_mb());
    }
    const auto model = row->model();
    const std::size_t rows = model && model->df ? model->df->row_count() : 0;
    if (last_rows > 0 && rows < last_rows)
      worst_fall = std::max(worst_fall, 1.0 - static_cast<double>(rows) / last_rows);
    last_rows = rows;
    const std::size_t held = live::live_memory_held();
    const double rss = rss_mb();
    over_budget += rss > budget_mb + 200;
    const auto [heap_used, heap_free] = heap_mb();
    std::printf(
        "t_s %d rows %zu window_s %.1f account_mb %.1f lines_mb %.1f retiring_mb %.1f rss_mb %.0f "
        "over_start_mb %.0f peak_mb %.0f memory_mb %.0f memory_peak_mb %.0f heap_mb %.0f "
        "heap_free_mb %.0f\n",
        5 * tick, rows, static_cast<double>(rows) / rate, mb(held), mb(live::live_memory_charged()),
        mb(live::live_memory_used() - held), rss, rss - start_rss, peak_mb(), memory_mb(),
        memory_peak, heap_used, heap_free);
  }
  std::printf("largest fall of the rows between two readings %.1f %%\n", 100 * worst_fall);
  std::printf("readings resident over the budget and 200 MB %d of %d\n", over_budget,
              static_cast<int>(seconds / 5));
  source->close();
  live::shutdown_live();
  return 0;
}

int run(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "lines") return run_lines(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: live_memory_bench steady <fps> <minutes> [keep-last min] [budget MB]\n"
                 "       live_memory_bench flip <minutes>\n"
                 "       live_memory_bench rotate <minutes> [analog channels]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const Mode kind = mode == "flip" ? Mode::flip : mode == "rotate" ? Mode::rotate : Mode::steady;
  const bool changing = kind != Mode::steady;
  const int rate = changing ? 30 : std::stoi(argv[2]);
  const double minutes = std::stod(argv[changing ? 2 : 3]);
  const double keep_last = !changing && argc > 4 ? std::stod(argv[4]) : 3.0;
  platform::return_large_blocks_to_system();  // before any thread starts, as the program does
  // A home of its own, so that runs side by side (before and after a change) do not meet.
  bench::Session session("live_memory_bench_" + std::to_string(getpid()));
  if (!changing && argc > 5) core::preferences().set("live_buffer_budget_mb", std::stod(argv[5]));
  app::install_live_services();
  session.passes(10);
  std::printf("start rss_mb %.0f\n", rss_mb());

  const std::size_t analogs = kind == Mode::flip     ? 3200
                              : kind == Mode::steady ? 47
                              : argc > 3             ? std::stoul(argv[3])
                                                     : 47;
  Peer peer(rate, kind, analogs);
  const auto source = connect_to(peer, keep_last, session);

  if (!changing) {
    const auto row = first_live_row(session);
    auto grid = session.grid();
    for (int i = 0; i < 4; ++i) {
      bool dropped = false;
      plotting::simulate_series_drop(*grid,
                                     row->series_rows().at(static_cast<std::size_t>(i))->channel(),
                                     session.cell(), [&](const auto&) { dropped = true; });
      session.passes_until([&] { return dropped; }, SETUP_WAIT_S, "a channel to plot");
    }
  }

  const auto start = Clock::now();
  double last_cpu = thread_cpu_s();
  auto last_mark = start;
  for (int minute = 1; minute <= minutes; ++minute) {
    while (Clock::now() - start < std::chrono::minutes(minute)) session.passes(1);
    const double cpu = thread_cpu_s();
    const double wall = std::chrono::duration<double>(Clock::now() - last_mark).count();
    std::printf(
        "minute %d rss_mb %.0f peak_mb %.0f main_cpu_pct %.0f live_mb %.1f files %zu live_files "
        "%zu\n",
        minute, rss_mb(), peak_mb(), 100.0 * (cpu - last_cpu) / wall, mb(live::live_memory_used()),
        session.files().size(), live_rows(session));
    last_cpu = cpu;
    last_mark = Clock::now();
  }
  source->close();
  live::shutdown_live();
  return 0;
}

int main(int argc, char** argv) {
  // Each line as it is made: a run ended from outside keeps what it printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::printf("failed: %s\n", e.what());
    return 1;
  }
}
