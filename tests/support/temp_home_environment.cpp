// Points the home folder of every test in this program at a temporary folder, so that no test
// writes into the real ~/.trazzo; and, as the program does before it ends, waits for the
// background work the tests started (a settings save) before the program takes down what it
// uses.
#include <gtest/gtest.h>

#include "core/background_work.hpp"
#include "support/temp_home.hpp"

namespace {
const trazzo::test::TempHome process_home;

class BackgroundWorkEnds final : public ::testing::Environment {
 public:
  void TearDown() override { trazzo::core::background_work().wait(); }
};
[[maybe_unused]] ::testing::Environment* const background_work_ends =
    ::testing::AddGlobalTestEnvironment(new BackgroundWorkEnds);
}  // namespace

const std::filesystem::path& trazzo::test::process_home_folder() { return process_home.path(); }
