// A test program that drives the real window ends as the program does, also while add-on
// threads still run inside Python and the libraries it uses: here an add-on that hashes with
// OpenSSL until the process is gone, whose exit handlers would pull OpenSSL's state away from
// under it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "addons/runner.hpp"
#include "core/preferences.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"

extern char** environ;

namespace trazzo::app {
namespace {

class ProcessExitChild : public ui_test::MainWindowTest {};

// Run only as the child of the test below.
TEST_F(ProcessExitChild, DISABLED_EndsWithAnAddonBusyInOpenSsl) {
  const test::ScopedPreferences experimental{{"experimental_features_enabled", true}};
  show_main_window();
  addons::run_addon(std::filesystem::path(TRAZZO_SOURCE_DIR) / "tests" / "addons" / "examples" /
                    "hashes_until_the_end.py");
  ASSERT_TRUE(ui.frames_until([] { return !addons::running_addons().empty(); }, 20));
}

TEST(ProcessExit, AProgramEndingWithAnAddonBusyInALibraryEndsCleanly) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ProcessExitChild.DISABLED_EndsWithAnAddonBusyInOpenSsl";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (int run = 0; run < 3; ++run) {
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &quiet, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
  posix_spawn_file_actions_destroy(&quiet);
}

}  // namespace
}  // namespace trazzo::app
