#include "core/process_exit.hpp"

#include <cstdlib>
#include <iostream>

#include "core/logging.hpp"

namespace trazzo::core {

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  flush_logs();
  std::_Exit(status);
}

}  // namespace trazzo::core
