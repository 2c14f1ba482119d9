#include "core/thread_guard.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "support/temp_home.hpp"

namespace trazzo::core {
namespace {

TEST(ThreadGuard, EscapingExceptionIsLoggedWithTheThreadNameAndTheProgramGoesOn) {
  std::thread(guarded("downsample", [] { throw std::runtime_error("bad slice 5521"); })).join();
  std::thread(guarded("", [] { throw 42; })).join();
  bool ran_after = false;
  std::thread(guarded("loader", [&] { ran_after = true; })).join();
  EXPECT_TRUE(ran_after);

  flush_logs();
  const std::string log = test::read_file(logs_folder() / "trazzo.log");
  EXPECT_NE(log.find("[ERROR] [ERROR] Uncaught exception in thread downsample\nstd::runtime_error: "
                     "bad slice 5521\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Uncaught exception in thread unknown\nunknown exception\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace trazzo::core
