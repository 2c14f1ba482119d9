// A thread that logs while the program ends, as a pool's last task or a thread nobody joins (the
// downsample pool's) may: it logs from the moment the exit reaches what existed when the test
// ran (the loggers, the log file) until the program's last exit handler. The program's exit is
// what this tests: tests/support/exit_path_runs.txt runs it many times over, natively and under
// Wine, and a run that faults or ends with an error fails.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/logging.hpp"

namespace trazzo::core {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> exit_reached{false};
std::atomic<bool> exit_ending{false};
std::atomic<int> logged_in_exit{0};
std::thread logging_thread;

// Exit handlers run in the reverse order of their registration, the destructors of static
// objects among them: this one, registered as the program starts, runs after those of everything
// made later (every function's static object). It lets the thread log a few more records, after
// all those have gone, then ends it before the process goes.
void end_logging_thread() {
  if (!logging_thread.joinable()) return;
  for (const int seen = logged_in_exit; logged_in_exit < seen + 10;)
    std::this_thread::sleep_for(1ms);
  exit_ending = true;
  logging_thread.join();
}
[[maybe_unused]] const int end_registered = std::atexit(end_logging_thread);

TEST(ExitPath, AThreadLogsWhileTheProgramEnds) {
  ASSERT_FALSE(logging_thread.joinable()) << "run once per program";
  // What the thread logs through exists before the test registers the start of its logging.
  debug_logger();
  get_logger("EXIT_PATH");
  std::atexit([] { exit_reached = true; });
  logging_thread = std::thread([] {
    while (!exit_reached && !exit_ending) std::this_thread::sleep_for(1ms);
    while (!exit_ending) {
      const int n = logged_in_exit;
      debug_logger().debug("still logging as the program ends: {}", n);
      get_logger("EXIT_PATH").info("still logging as the program ends: {}", n);
      ++logged_in_exit;
      std::this_thread::sleep_for(1ms);
    }
  });
}

}  // namespace
}  // namespace trazzo::core
