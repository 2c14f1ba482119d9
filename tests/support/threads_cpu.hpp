#pragma once
// The CPU time of some of the process's threads, found by name (Linux: each thread's scheduler
// statistics, in nanoseconds; 0 elsewhere).

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace trazzo::test {

// The CPU seconds the threads whose names start with `prefix` have run so far.
inline double threads_cpu_seconds(const std::string& prefix) {
  double seconds = 0.0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (!name.starts_with(prefix)) continue;
    double on_cpu_ns = 0.0;
    if (std::ifstream(task.path() / "schedstat") >> on_cpu_ns) seconds += on_cpu_ns * 1e-9;
  }
  return seconds;
}

}  // namespace trazzo::test
