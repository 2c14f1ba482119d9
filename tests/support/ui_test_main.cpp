// The main function of the test programs that drive the real window. They end as the program
// does (core/process_exit.hpp): the main window with the experimental features on starts the
// add-on interpreter on a thread of its own, which may still be starting when the last test
// ends, and the exit handlers of the libraries it uses (OpenSSL) would pull its state away.

#include <filesystem>

#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "core/process_exit.hpp"
#include "support/temp_home.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // The log file lives in the temporary home, whose destructor does not run.
  trazzo::core::flush_logs();
  std::error_code ignored;
  std::filesystem::remove_all(trazzo::test::process_home_folder(), ignored);
  trazzo::core::end_process(status);
}
