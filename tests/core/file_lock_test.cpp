#include "core/file_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>

#include "support/temp_home.hpp"

namespace trazzo::core {
namespace {

using namespace std::chrono_literals;

// A holder lets go when it goes; one that waits for a holder that does not gives up with an
// error that names the lock file. Two opens of the file are two holders to the system, as two
// programs are.
TEST(FileLock, IsHeldByOneHolderAtATime) {
  const test::TempFolder folder;
  const auto file = folder.path() / "settings" / "preferences.json.lock";
  { const FileLock first(file); }
  const FileLock held(file);
  try {
    const FileLock waiting(file, 30ms);
    ADD_FAILURE() << "a second holder took the lock";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::timed_out);
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }
}

TEST(FileLock, ALockFileThatCannotBeMadeIsAnError) {
  const test::TempFolder folder;
  test::write_file(folder.path() / "not a folder", "");
  EXPECT_THROW(FileLock(folder.path() / "not a folder" / "x.lock", 0ms), std::exception);
}

}  // namespace
}  // namespace trazzo::core
