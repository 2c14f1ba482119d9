#pragma once

#include <fstream>
#include <string>

namespace trazzo::test {

// How far this process's resident memory peaked above where it stood when the object was made,
// in MB: the peak is reset through /proc/self/clear_refs and read back as VmHWM.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    baseline_kb_ = status_kb("VmRSS:");
  }
  double grown_mb() const { return static_cast<double>(status_kb("VmHWM:") - baseline_kb_) / 1024.0; }

 private:
  static long status_kb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word)
      if (word == key) {
        long kb = 0;
        in >> kb;
        return kb;
      }
    return 0;
  }
  long baseline_kb_ = 0;
};

}  // namespace trazzo::test
