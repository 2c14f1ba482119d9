#include "platform/crash_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/version.hpp"
#include "platform/crash_diagnostics.hpp"
#include "platform/thread.hpp"
#include "platform/thread_dump.hpp"
#include "support/counted_allocations.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"

namespace trazzo::platform {
namespace {

std::string pattern_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return bytes;
}

TEST(CrashLog, TrimsToTheLastHalfOnlyWhenOverOneMebibyte) {
  test::TempFolder folder;
  const auto path = folder.path() / "faulthandler.log";

  const std::string exact = pattern_of(1048576);
  test::write_file(path, exact);
  CrashLog::open(path);
  EXPECT_EQ(test::read_file(path), exact) << "exactly 1 MiB is left whole";

  const std::string over = pattern_of(1048577);
  test::write_file(path, over);
  {
    const CrashLog log = CrashLog::open(path);
    EXPECT_EQ(test::read_file(path), over.substr(over.size() - 524288));
    log.write("appended\n");
  }
  EXPECT_EQ(test::read_file(path), over.substr(over.size() - 524288) + "appended\n");

  const auto missing = folder.path() / "new.log";
  CrashLog::open(missing);
  EXPECT_TRUE(std::filesystem::exists(missing));
  EXPECT_EQ(std::filesystem::file_size(missing), 0u);
}

#ifndef _WIN32
// A crash log in a folder other accounts write to refuses a link planted there, and leaves the
// file it leads to as it was; one in the user's own folder is written through its link.
TEST(CrashLog, AskedNotToFollowLinksRefusesALinkAndLeavesItsTarget) {
  const test::TempFolder folder;
  const auto target = folder.path() / "other.txt";
  test::write_file(target, "theirs\n");
  const auto link = folder.path() / "faulthandler.log";
  std::filesystem::create_symlink(target, link);
  EXPECT_THROW(CrashLog::open(link, crash_log_max_bytes, /*follow_links=*/false),
               std::system_error);
  EXPECT_EQ(test::read_file(target), "theirs\n");
  CrashLog::open(link).write("ours\n");
  EXPECT_EQ(test::read_file(target), "theirs\nours\n");
  const auto plain = folder.path() / "plain.log";
  CrashLog::open(plain, crash_log_max_bytes, /*follow_links=*/false).write("kept\n");
  EXPECT_EQ(test::read_file(plain), "kept\n");
}
#endif

// A named thread that idles until it goes. It is made once its body runs, named and past
// whatever its start allocates (`first` included), so that a dump finds it so however busy the
// machine: a fixed wait before the dump left it unnamed, or naming itself during it, now and
// then under load.
class IdleThread {
 public:
  explicit IdleThread(std::string name, std::function<void()> first = {})
      : thread_(start_thread(std::move(name), [this, first](std::stop_token stop) {
          if (first) first();
          running_ = true;
          while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        })) {
    while (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> running_{false};
  std::jthread thread_;  // asked to stop and joined as it goes
};

// The frozen thread may hold the heap's lock: the dump asks nothing of operator new, so that it
// never waits for it.
TEST(ThreadDump, FreezeDumpAllocatesNothing) {
  test::TempFolder folder;
  const CrashLog log = CrashLog::open(folder.path() / "faulthandler.log");
  std::size_t bytes = 0;
  {
    const IdleThread probe("dump_probe");
    const trazzo::test::CountedAllocations counted;
    write_freeze_dump(log, "\n=== freeze test ===\n");
    bytes = counted.bytes();
  }
  EXPECT_EQ(bytes, 0u) << "bytes asked of operator new by the dump";
  EXPECT_NE(test::read_file(folder.path() / "faulthandler.log").find("\"dump_probe\""),
            std::string::npos);
}

TEST(ThreadDump, FreezeDumpHoldsTheHeaderAndEveryThreadsStack) {
  test::TempFolder folder;
  const CrashLog log = CrashLog::open(folder.path() / "faulthandler.log");
  {
    const IdleThread probe("dump_probe");
    write_freeze_dump(log, "\n=== freeze test ===\n");
  }

  const std::string dump = test::read_file(folder.path() / "faulthandler.log");
  EXPECT_EQ(dump.rfind("\n=== freeze test ===\n", 0), 0u);
  EXPECT_NE(dump.find("(current thread):\n"), std::string::npos) << dump;
  EXPECT_TRUE(std::regex_search(dump, std::regex("Thread \\d+ \"dump_probe\":\n.*\\[0x"))) << dump;
  EXPECT_EQ(dump.find("did not answer"), std::string::npos) << dump;
#ifdef _WIN32
  // The probe's stack is copied while it is stopped and walked from the copy: the walk passes
  // the system's wait (functions the system's DLLs export) into the frames of this program that
  // started the thread, named from the program's symbol table.
  EXPECT_TRUE(std::regex_search(
      dump,
      std::regex("Thread \\d+ \"dump_probe\":\n(  .*\n)*"
                 "  kernelbase\\.dll\\+0x[0-9a-f]+ WaitForSingleObject(Ex)?\\+0x[0-9a-f]+ \\[0x")))
      << dump;
  EXPECT_TRUE(std::regex_search(
      dump, std::regex("Thread \\d+ \"dump_probe\":\n(  .*\n)*  platform_tests\\.exe\\+0x[0-9a-f]+ "
                       "_ZN.*start_thread.*\\+0x[0-9a-f]+ \\[0x")))
      << dump;
#endif
}

#ifndef _WIN32  // signal masks
// Graphics drivers start threads that block every signal: they are named at once, without
// waiting for an answer that can't come (a crash dump used to wait half a second for each).
TEST(ThreadDump, AThreadThatBlocksSignalsIsNamedWithoutItsStack) {
  test::TempFolder folder;
  const CrashLog log = CrashLog::open(folder.path() / "faulthandler.log");
  {
    const IdleThread deaf("deaf_thread", [] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
    });
    write_freeze_dump(log, "\n=== freeze test ===\n");
  }

  const std::string dump = test::read_file(folder.path() / "faulthandler.log");
  EXPECT_NE(dump.find("\"deaf_thread\":\n  (no stack: the thread blocks signals)\n"),
            std::string::npos)
      << dump;
}
#endif

TEST(CrashDiagnostics, StartUpCreatesTheCrashLogAndRunsTheWatchdog) {
  // Leaves this process's signal handlers alone.
  const test::ScopedPreferences no_handlers{{"crash_logging_enabled", false}};
  {
    const CrashDiagnostics diagnostics([] {
      return core::RunningCallback{"stuck_callback", 6000.0};
    });
    EXPECT_TRUE(std::filesystem::exists(core::crash_log_path()));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1300));  // the first check runs after a second
  }
  const std::string dump = test::read_file(core::crash_log_path());
  EXPECT_NE(dump.find("callback 'stuck_callback' running 6.0s ===\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"freeze_watchdog\" (current thread):"), std::string::npos) << dump;
}

// The file a dying child writes its log to. Where a death test runs in a fresh copy of the
// program (Windows) that copy makes temporary folders of its own, so the parent hands it the
// path through the environment, which the copy inherits.
class DeathLog {
 public:
  explicit DeathLog(const std::filesystem::path& parent_path) {
    if (const char* given = std::getenv(variable)) {
      path_ = given;  // the child's copy of the test
      return;
    }
    path_ = parent_path;
    set(path_.string().c_str());
  }
  ~DeathLog() { set(""); }
  DeathLog(const DeathLog&) = delete;
  DeathLog& operator=(const DeathLog&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  static constexpr const char* variable = "TRAZZO_DEATH_TEST_LOG";
  static void set(const char* value) {
#ifdef _WIN32
    _putenv_s(variable, value);
#else
    if (*value)
      setenv(variable, value, 1);
    else
      unsetenv(variable);
#endif
  }
  std::filesystem::path path_;
};

TEST(ThreadDumpDeathTest, FatalSignalWritesTheErrorAndStacksBeforeDying) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must write where this test reads
  test::TempFolder folder;
  const DeathLog log_file(folder.path() / "faulthandler.log");
  const auto& path = log_file.path();
  EXPECT_DEATH(
      {
        const CrashLog log = CrashLog::open(path);
        install_fatal_error_handler(log.fd());
        std::raise(SIGSEGV);
      },
      "");
  const std::string dump = test::read_file(path);
  EXPECT_NE(dump.find("Fatal error: Segmentation fault\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(current thread):\n"), std::string::npos) << dump;
#ifdef _WIN32
  // On Windows the entry starts with when it happened and which version crashed.
  const std::regex heading(
      "\n=== crash \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: " + std::string(core::app_name) +
      " " + std::string(core::app_version) + " ===\nFatal error: Segmentation fault\n");
  EXPECT_TRUE(std::regex_search(dump, heading)) << dump;
#endif
}

TEST(ThreadDumpDeathTest, FatalSignalNamesWhatWasRunning) {
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempFolder folder;
  const DeathLog log_file(folder.path() / "faulthandler.log");
  const auto& path = log_file.path();
  EXPECT_DEATH(
      {
        const CrashLog log = CrashLog::open(path);
        install_fatal_error_handler(log.fd());
        end_crash_note(begin_crash_note("add-on 'Finished' (/addons/finished.py)"));
        begin_crash_note("add-on 'Crasher' (/addons/crasher.py)");
        std::raise(SIGSEGV);
      },
      "");
  const std::string dump = test::read_file(path);
  EXPECT_NE(dump.find("Fatal error: Segmentation fault\nRunning:\n"
                      "  add-on 'Crasher' (/addons/crasher.py)\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(dump.find("Finished"), std::string::npos) << dump;
}

}  // namespace
}  // namespace trazzo::platform
