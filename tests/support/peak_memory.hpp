#pragma once
// The growth of the process's peak resident set over a stretch of a test (Linux): the peak is
// reset when the object is made, so earlier tests of the same program do not count.

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace trazzo::test {

// A field of /proc/self/status ("VmRSS", "VmHWM") in kilobytes; 0 where it is not there.
inline long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) {
      long kb = 0;
      std::istringstream(line.substr(field.size() + 1)) >> kb;
      return kb;
    }
  }
  return 0;
}

// The same field in megabytes.
inline double status_mb(const std::string& field) {
  return static_cast<double>(status_kb(field)) / 1024.0;
}

// A memory ceiling for `PeakMemory::grown_mb`. Under AddressSanitizer and ThreadSanitizer the
// resident set also holds shadow memory (and a quarantine of freed blocks), so there the
// ceiling does not bind.
inline double memory_ceiling_mb(double mb) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)mb;
  return std::numeric_limits<double>::infinity();
#else
  return mb;
#endif
}

class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current resident set
    start_kb_ = status_kb("VmHWM");
  }
  // Megabytes the peak rose since the object was made.
  double grown_mb() const { return static_cast<double>(status_kb("VmHWM") - start_kb_) / 1024.0; }

 private:
  long start_kb_ = 0;
};

}  // namespace trazzo::test
