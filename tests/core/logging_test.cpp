#include "core/logging.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/log_muting.hpp"
#include "core/paths.hpp"
#include "support/digit_shape.hpp"
#include "support/temp_home.hpp"

namespace trazzo::core {
namespace {

std::chrono::system_clock::time_point local_time_point(int year, int month, int day, int h, int m,
                                                       int s) {
  std::tm tm{};
  tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
  tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s, tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::microseconds(512000);
}

TEST(LogFormat, FileAndConsoleLines) {
  const LogRecord record{local_time_point(2025, 3, 4, 14, 3, 27), LogLevel::warning, "PLATFORM",
                         "Could not find window handle for current process"};
  EXPECT_EQ(format_file_line(record),
            "[2025-03-04 14:03:27] [WARNING] [PLATFORM] Could not find window handle for current "
            "process\n");
  EXPECT_EQ(format_console_line(record),
            "\x1b[32m[14:03:27]\x1b[0m \x1b[1m\x1b[33m[WARNING]\x1b[0m \x1b[36m[PLATFORM]\x1b[0m "
            "Could not find window handle for current process\n");
  const LogRecord empty_category{record.time, LogLevel::info, "", "{not a format}"};
  EXPECT_EQ(format_file_line(empty_category), "[2025-03-04 14:03:27] [INFO] [] {not a format}\n");
}

TEST(LogFormat, RotationSizeConversion) {
  using J = nlohmann::ordered_json;
  struct Case {
    J value;
    std::int64_t megabytes;
  };
  const Case cases[] = {{5, 5},          {2.9, 2},   {-1.5, -1},   {" 7 ", 7},
                        {"12", 12},      {"abc", 5}, {nullptr, 5}, {"2.5", 5},
                        {J::array(), 5}, {true, 5},  {1e300, 5}};
  for (const auto& c : cases) EXPECT_EQ(rotation_megabytes(c.value), c.megabytes) << c.value.dump();
}

TEST(LogFormat, FailureReportNamesKindTextAndCauses) {
  std::exception_ptr failure;
  try {
    try {
      throw std::out_of_range("index 7");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("cannot read column"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  const std::string report = describe_failure(failure);
  EXPECT_NE(report.find("runtime_error"), std::string::npos) << report;
  EXPECT_NE(report.find("cannot read column\ncaused by std::out_of_range: index 7"),
            std::string::npos)
      << report;
}

std::vector<std::string> rotated_files(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != "trazzo.log") names.push_back(entry.path().filename().string());
  return names;
}

TEST(LogFile, RotatesBeforeALineWouldPassTheLimitAndKeepsOneRotatedFile) {
  test::TempFolder folder;
  test::write_file(folder.path() / "faulthandler.log", "not a log of ours");
  LogFile file(folder.path(), 100);
  const std::string line(40, 'a');
  file.write(line + "\n");
  file.write(line + "\n");                                // 82 bytes
  EXPECT_TRUE(rotated_files(folder.path()).size() == 1);  // only faulthandler.log
  file.write("b\n");                                      // 84: still fits
  file.write(line + "\n");                                // would reach 125: rotate first
  EXPECT_EQ(test::read_file(folder.path() / "trazzo.log"), line + "\n");

  auto names = rotated_files(folder.path());
  std::erase(names, "faulthandler.log");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(test::digit_shape(names[0]), "trazzo.9999-99-99_99-99-99_999999.log");
  EXPECT_EQ(std::filesystem::file_size(folder.path() / names[0]), 84u);

  for (int i = 0; i < 3; ++i) file.write(line + line + line + "\n");  // two more rotations
  names = rotated_files(folder.path());
  std::erase(names, "faulthandler.log");
  EXPECT_EQ(names.size(), 1u) << "only the newest rotated file is kept";
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "faulthandler.log"));
}

TEST(LogFile, ClashingRotationNamesGetACounter) {
  test::TempFolder folder;
  test::write_file(folder.path() / "trazzo.log", std::string(10, 'x'));
  const auto stamp = std::filesystem::last_write_time(folder.path() / "trazzo.log");
  {
    // Closed before the next one opens: Windows renames no file that another handle has open.
    LogFile file(folder.path(), 12);
    file.write("yyyy\n");  // rotates the continued file, named after its time
  }
  auto first = rotated_files(folder.path());
  ASSERT_EQ(first.size(), 1u);
  // A second file with the same creation time lands on the same name: a counter is added.
  test::write_file(folder.path() / "trazzo.log", std::string(10, 'x'));
  std::filesystem::last_write_time(folder.path() / "trazzo.log", stamp);
  LogFile again(folder.path(), 12);
  again.write("zzzz\n");
  const auto names = rotated_files(folder.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], first[0].substr(0, first[0].size() - 4) + ".2.log");
}

TEST(Logging, DebugStaysOnStandardErrorWhileInfoAndAboveReachTheFile) {
  testing::internal::CaptureStderr();
  const Logger logger = get_logger("TEST_CATEGORY");
  configure_logger();  // a second set-up changes nothing
  logger.debug("debug record 81723");
  logger.info("info record 81723");
  debug_logger().warning("warning through the debug logger 81723");
  try {
    throw std::runtime_error("boom 81723");
  } catch (...) {
    error_logger().exception("failed 81723");
  }
  flush_logs();
  const std::string console = testing::internal::GetCapturedStderr();
  const std::string file = test::read_file(logs_folder() / "trazzo.log");

  EXPECT_NE(console.find("[DEBUG]\x1b[0m \x1b[36m[TEST_CATEGORY]\x1b[0m debug record 81723\n"),
            std::string::npos);
  EXPECT_EQ(file.find("debug record 81723"), std::string::npos);
  EXPECT_NE(file.find("] [INFO] [TEST_CATEGORY] info record 81723\n"), std::string::npos);
  EXPECT_NE(file.find("[WARNING] [DEBUG] warning through the debug logger 81723\n"),
            std::string::npos);
  EXPECT_NE(file.find("[ERROR] [ERROR] failed 81723\nstd::runtime_error: boom 81723\n"),
            std::string::npos);
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(console, "info record 81723"), 1u) << "one console sink only";
  EXPECT_EQ(count(file, "info record 81723"), 1u) << "one file sink only";
}

// A muted process writes its records nowhere but to its observers. Muting lasts as long as the
// process, so the test mutes a child of its own.
TEST(LoggingDeathTest, MutedOutputReachesObserversOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto muted_child = [] {
    mute_log_output();
    std::string heard;
    const ScopedLogObserver observer([&](const LogRecord& record) { heard = record.message; });
    testing::internal::CaptureStderr();
    get_logger("TEST_CATEGORY").warning("muted record 5521");
    flush_logs();
    const bool console_quiet = testing::internal::GetCapturedStderr().empty();
    std::ifstream file(logs_folder() / "trazzo.log");
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    const bool file_quiet = written.find("muted record 5521") == std::string::npos;
    std::exit(console_quiet && file_quiet && heard == "muted record 5521" ? 0 : 1);
  };
  EXPECT_EXIT(muted_child(), testing::ExitedWithCode(0), "");
}

}  // namespace

// Pipes and file flags of Unix.
#ifndef _WIN32
// A thread that logs never waits for standard error, so that the UI thread logging beside a
// worker stopped in the middle of a write goes on. In a child of its own, standard error is a
// full pipe that nobody reads: the child reaches its exit only if its records are queued.
TEST(LoggingDeathTest, RecordsAreQueuedWhileStandardErrorIsBlocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto blocked_child = [] {
    int ends[2];
    if (pipe(ends) != 0) std::_Exit(2);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const char block[4096] = {};
    while (write(ends[1], block, sizeof block) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);  // from now on a write waits for a reader
    dup2(ends[1], STDERR_FILENO);
    const Logger logger = get_logger("TEST_CATEGORY");
    for (int i = 0; i < 100; ++i) logger.warning("record while standard error is full");
    std::_Exit(0);  // the exit's flush would wait for the writer
  };
  EXPECT_EXIT(blocked_child(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace trazzo::core
