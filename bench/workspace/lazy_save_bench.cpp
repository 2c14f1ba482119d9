// A save of a file read on demand whose source was rewritten in place: a `t,a,b` CSV of 20 M
// rows (about 280 MB, written under the system's temporary folder and removed at the end)
// opened on demand, its time axis and column a read as a plotted line reads them, then saved,
// once as it is and once after 420 KB in its middle (or at `where`) were written over in place,
// the size kept and the modification time moved on. Each case opens the file afresh.
//
//   workspace_lazy_save_bench [rows [where]]   (where: the rewrite's place, a share of the file)
//
// Prints one line per case: "<case> save_s <t> resident_before_mb <m> peak_mb <m> <outcome>",
// the peak being the highest resident set during the save.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "loaders/loading_queue.hpp"
#include "support/file_changes.hpp"
#include "support/peak_memory.hpp"
#include "support/scoped_preferences.hpp"
#include "workspace/serializer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;
using namespace std::chrono_literals;

void write_table(const fs::path& path, long rows) {
  std::ofstream out(path, std::ios::binary);
  out << "t,a,b\n";
  std::string line;
  for (long i = 0; i < rows; ++i) {
    line = std::to_string(i);
    line += ',';
    line += std::to_string(i % 997);
    line += ",1\n";
    out << line;
  }
}

// 420 KB from `where` (a share of the file) written over in place with other digits, the size
// kept, the time on.
void rewrite_in_place(const fs::path& path, double where) {
  constexpr std::size_t block = 420 * 1024;
  const auto at = static_cast<std::size_t>(where * static_cast<double>(fs::file_size(path)));
  std::string bytes(block, '\0');
  {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(bytes.data(), block);
  }
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(at));
  out << test::other_digits(bytes);
  out.close();
  fs::last_write_time(path, fs::last_write_time(path) + 2s);
}

void run(const char* name, const fs::path& csv, const fs::path& target,
         std::optional<double> rewritten_at) {
  auto model = loaders::load_file_model(csv);
  if (!model || !model->is_lazy()) {
    std::fprintf(stderr, "%s: not opened on demand\n", csv.c_str());
    std::exit(1);
  }
  model->time_seconds();
  model->column("a");
  if (rewritten_at) rewrite_in_place(csv, *rewritten_at);
  workspace::WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, "f", model, {}});
  const double before = test::status_mb("VmRSS");
  const test::PeakMemory peak;
  const auto start = std::chrono::steady_clock::now();
  std::string outcome = "saved";
  try {
    workspace::write_workspace(snapshot, target);
  } catch (const workspace::FileNotSaved& e) {
    outcome = "refused: " + e.why;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s save_s %.2f resident_before_mb %.0f peak_mb %.0f %s\n", name, seconds, before,
              before + peak.grown_mb(), outcome.c_str());
  std::fflush(stdout);
  fs::remove(target);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 20'000'000;
  const double where = argc > 2 ? std::atof(argv[2]) : 0.5;
  const fs::path folder = fs::temp_directory_path() / "trazzo_lazy_save_bench";
  fs::create_directories(folder);
  const fs::path csv = folder / "f.csv", target = folder / "f.trazzo";
  const test::ScopedPreferences threshold{{"lazy_load_threshold_mb", 100}};
  write_table(csv, rows);
  run("unchanged", csv, target, std::nullopt);
  run("rewritten_in_place", csv, target, where);
  fs::remove_all(folder);
}
