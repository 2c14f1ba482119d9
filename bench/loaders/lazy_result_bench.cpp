// A result file and an output set larger than memory, read on demand as a drag reads them:
// the open (layout and time, or the set's preview), then channels one at a time. Prints, for
// each step, its seconds, the bytes it read from disk (/proc/self/io read_bytes), the peak
// resident size so far and the process's own resident memory after it. Writes its inputs:
//   lazy_result_bench write-curvo FILE.curvo [MB=4096] [ROWS_PER_CHANNEL=2500000]
//   lazy_result_bench write-set FOLDER [MB=3800] [FILES=20]   (FOLDER/run.inf, run_N.out)
//   lazy_result_bench read FILE [CHANNELS=3]   (a .curvo, or an output set's .inf)
// Run `read` warm (the file just read) and cold (its pages evicted first, e.g. with
// `dd if=FILE iflag=nocache count=0`), and inside a memory limit smaller than the file.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "loaders/registry.hpp"
#include "platform/memory.hpp"
#include "tracefold/tracefold.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A field of /proc/self/io or /proc/self/status, in bytes (status gives kB); -1 where the
// system keeps none.
double proc_field(const char* file, const std::string& key, double unit) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * unit;
  return -1;
}
double read_bytes() { return proc_field("/proc/self/io", "read_bytes", 1); }
double peak_resident() { return proc_field("/proc/self/status", "VmHWM", 1024); }
// The resident memory of the process's own, not pages of files it maps (which the system may
// map in large blocks of its page cache where a reader touched one page).
double resident_own() { return proc_field("/proc/self/status", "RssAnon", 1024); }

struct Step {
  Clock::time_point start = Clock::now();
  double bytes = read_bytes();
  void print(const std::string& what) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-24s %9.4f s  read %9.1f MB  peak resident %8.1f MB  own %8.1f MB\n",
                what.c_str(), seconds, (read_bytes() - bytes) / 1e6, peak_resident() / 1e6,
                resident_own() / 1e6);
    std::fflush(stdout);
  }
};

void check(RecordFileStatus status, const char* what) {
  if (status != RECORD_FILE_OK) throw std::runtime_error(fmt::format("{} failed", what));
}

// One run: a 64-bit time trace of `rows` samples and 32-bit signals S1, S2, ... beside it,
// as many as make about `mb` megabytes.
void write_curvo(const fs::path& path, std::size_t mb, std::size_t rows) {
  const std::size_t signals = std::max<std::size_t>(1, mb * 1000000 / (rows * sizeof(float)));
  fs::remove(path);
  RecordFileHandle file{};
  check(OpenRecordFileHandleA(path.string().c_str(), RECORD_FILE_CREATE_ALWAYS, nullptr, &file),
        "open");
  RecordFileCallHandle root{};
  RecordFileRunHandle run{};
  check(file.getRoot(&file, &root), "getRoot");
  check(file.addRun(&file, 1, &run), "addRun");
  const auto add = [&](int id, const std::string& description, uint32_t type,
                       RecordFileTraceHandle* domain, const auto& values) {
    RecordFileCallHandle call{};
    check(root.addTraceCall(&root, id, &call), "addTraceCall");
    RecordFileVariableListHandle vars{};
    call.getVariableList(&call, &vars);
    vars.setVariableA(&vars, "Description", description.c_str(), description.size() + 1, 128);
    vars.close(&vars);
    RecordFileTraceHandle trace{};
    check(run.addTrace(&run, &call, type, domain, &trace), "addTrace");
    int32_t written = 0;
    check(trace.writeValues(&trace, values.data(), sizeof(values[0]), type,
                            static_cast<int32_t>(values.size()), &written),
          "writeValues");
    RecordFileCallHandle_close(&call);
    return trace;
  };
  std::vector<double> times(rows);
  for (std::size_t i = 0; i < rows; ++i) times[i] = static_cast<double>(i) * 1e-4;
  RecordFileTraceHandle time = add(1, "clock", 33, nullptr, times);
  std::vector<float> values(rows);
  for (std::size_t s = 1; s <= signals; ++s) {
    for (std::size_t i = 0; i < rows; ++i) values[i] = static_cast<float>(s * 1000 + i % 1000);
    RecordFileTraceHandle signal =
        add(static_cast<int>(s + 1), fmt::format("S{}", s), 32, &time, values);
    RecordFileTraceHandle_close(&signal);
  }
  RecordFileTraceHandle_close(&time);
  RecordFileRunHandle_close(&run);
  RecordFileCallHandle_close(&root);
  RecordFileHandle_close(&file);
  std::printf("wrote %s: %zu signals of %zu rows, %.1f MB\n", path.string().c_str(), signals, rows,
              static_cast<double>(fs::file_size(path)) / 1e6);
}

// run.inf naming 10 channels a file, and `files` .out tables of about `mb` megabytes in all.
void write_set(const fs::path& folder, std::size_t mb, std::size_t files) {
  fs::create_directories(folder);
  std::ofstream inf(folder / "run.inf", std::ios::binary);
  for (std::size_t c = 1; c <= 10 * files; ++c)
    inf << fmt::format("PGB({0}) Output Desc=\"Ch{0}\" Group=\"a\"\r\n", c);
  const std::size_t line_bytes = 11 + 10 * 12;
  const std::size_t rows = mb * 1000000 / files / line_bytes;
  std::string text;
  for (std::size_t f = 1; f <= files; ++f) {
    std::ofstream out(folder / fmt::format("run_{}.out", f), std::ios::binary);
    text = "      Time    Channels\r\n";
    for (std::size_t r = 0; r < rows; ++r) {
      fmt::format_to(std::back_inserter(text), "{:10.5f}", static_cast<double>(r) * 1e-4);
      for (std::size_t c = 0; c < 10; ++c)
        fmt::format_to(std::back_inserter(text), " {:11.4f}",
                       static_cast<double>((f * 10 + c) * 100 + r % 997) / 4.0);
      text += "\r\n";
      if (text.size() > (std::size_t{8} << 20)) {
        out << text;
        text.clear();
      }
    }
    out << text;
  }
  std::printf("wrote %s: %zu files of %zu rows\n", (folder / "run.inf").string().c_str(), files,
              rows);
}

void read(const fs::path& path, std::size_t channels) {
  const Step open;
  auto loader = trazzo::loaders::get_loader(path);
  auto result = std::get<trazzo::data::LoadResult>(loader->load_lazy());
  const auto& item = std::get<trazzo::data::LazyDatasetItem>(result.df_list.front());
  open.print("open");
  std::vector<std::string> names;
  for (const std::string& name : item.preview_df->names())
    if (name != trazzo::data::index_column_name && name != "Time") names.push_back(name);
  for (std::size_t k = 0; k < channels && !names.empty(); ++k) {
    // Channels spread over the file: for an output set, each in a file of its own.
    const std::string& name = names[(k * 10 + k) % names.size()];
    const Step step;
    const auto rows = item.lazy_df->select(trazzo::data::col(name)).collect().row_count();
    step.print(fmt::format("channel {} ({} rows)", name, rows));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator set as the program sets it, before any thread starts: a column's memory
  // comes from the system as the program's does, not from blocks freed before.
  trazzo::platform::return_large_blocks_to_system();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto number = [&](std::size_t i, std::size_t otherwise) {
    return args.size() > i ? std::stoull(args[i]) : otherwise;
  };
  try {
    if (args.size() >= 2 && args[0] == "write-curvo") {
      write_curvo(args[1], number(2, 4096), number(3, 2500000));
    } else if (args.size() >= 2 && args[0] == "write-set") {
      write_set(args[1], number(2, 3800), number(3, 20));
    } else if (args.size() >= 2 && args[0] == "read") {
      read(args[1], number(2, 3));
    } else {
      std::fprintf(stderr,
                   "usage: lazy_result_bench write-curvo FILE.curvo [MB] [ROWS_PER_CHANNEL]\n"
                   "       lazy_result_bench write-set FOLDER [MB] [FILES]\n"
                   "       lazy_result_bench read FILE [CHANNELS]\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lazy_result_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
