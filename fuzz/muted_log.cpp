// Linked into each fuzz target whose libraries log (MUTED_LOG in fuzz/CMakeLists.txt): at
// thousands of inputs a second their records would be written out by the million, and what
// builds up for each would hold memory from one input to the next.
#include "core/log_muting.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trazzo::core::mute_log_output();
  return 0;
}
