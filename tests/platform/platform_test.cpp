#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <malloc.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <tbb/parallel_for.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/utf8_path.hpp"
#include "platform/background.hpp"
#include "platform/dark_title_bar.hpp"
#include "platform/file_dialog.hpp"
#include "platform/mapped_file.hpp"
#include "platform/memory.hpp"
#include "platform/secret_store.hpp"
#include "platform/thread.hpp"
#include "support/file_changes.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace trazzo::platform {
namespace {

// The home folder is the platform's (the user profile on Windows, where HOME is rarely set),
// letters outside ASCII included.
TEST(ExpandHome, OnlyALeadingTildeStandsForTheHomeFolder) {
  const std::filesystem::path home = core::path_from_utf8("/home/Zoë");
  const test::ScopedHomeFolder at(home);
  EXPECT_EQ(expand_home("~"), home / "");
  EXPECT_EQ(expand_home("~/Documents"), home / "Documents");
  EXPECT_EQ(expand_home("~/Données"), home / core::path_from_utf8("Données"));
  EXPECT_EQ(expand_home("/srv/~data"), core::path_from_utf8("/srv/~data"));
}

#ifdef _WIN32
// Sets a variable of the wide environment, the one the program reads, for the life of the
// object; an empty value removes it.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    if (const wchar_t* before = _wgetenv(name)) before_ = before;
    _wputenv_s(name, value.c_str());
  }
  ~ScopedVariable() { _wputenv_s(name_, before_.c_str()); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::wstring before_;
};
#else
// Sets an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (before_)
      ::setenv(name_, before_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};
#endif

// Without the tests' own home folder a "~" is the folder the platform names as the user's
// home: on Windows the user profile, whatever HOME says there.
TEST(ExpandHome, WithoutTheTestsHomeATildeIsThePlatformsHomeFolder) {
  const test::TempFolder home;
#ifdef _WIN32
  const ScopedVariable profile(L"USERPROFILE", home.path().wstring());
  const ScopedVariable unix_home(L"HOME", L"C:\\users\\not-the-profile");
#else
  const ScopedVariable unix_home("HOME", home.path().string());
#endif
  const test::ScopedHomeFolder platforms({});
  EXPECT_EQ(expand_home("~"), home.path() / "");
  EXPECT_EQ(expand_home("~/Documents"), home.path() / "Documents");
}

#ifdef _WIN32
// Windows keeps the secret in the Credential Manager: another store of the same process (or of
// the next run) reads it back, and storing nothing deletes it.
TEST(SecretStore, CredentialManagerKeepsTheSecretForTheNextStore) {
  make_platform_secret_store()->store("test_secret", "pw-in-credentials-7731");
  EXPECT_EQ(make_platform_secret_store()->load("test_secret"), "pw-in-credentials-7731");
  make_platform_secret_store()->store("test_secret", "");
  EXPECT_FALSE(make_platform_secret_store()->load("test_secret").has_value());
}
#else
TEST(SecretStore, WithoutASecretServiceSecretsStayInMemoryOnly) {
  // No session bus: the Secret Service can't be reached.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trazzo-test-bus", 1);
  auto store = make_platform_secret_store();
  EXPECT_FALSE(store->load("proxy_pass").has_value());
  EXPECT_FALSE(store->outlives_run()) << "what it keeps is gone at the next start";
  store->store("proxy_pass", "pw-in-memory-7731");
  EXPECT_EQ(store->load("proxy_pass"), "pw-in-memory-7731");
  store->store("proxy_pass", "");
  EXPECT_FALSE(store->load("proxy_pass").has_value());
  core::flush_logs();
  const std::string log = test::read_file(core::logs_folder() / "trazzo.log");
  EXPECT_NE(log.find("[WARNING] [PLATFORM] No secret service available"), std::string::npos) << log;
  EXPECT_EQ(log.find("pw-in-memory-7731"), std::string::npos);
}
#endif

TEST(Memory, TrimAndFreezeAreSafeToCall) {
  // Freed blocks between blocks still in use: free() cannot hand them back itself, a trim can.
  std::vector<std::unique_ptr<char[]>> freed, kept;
  for (int i = 0; i < 1000; ++i) {
    freed.push_back(std::make_unique<char[]>(64 * 1024));
    kept.push_back(std::make_unique<char[]>(256));
    std::memset(kept.back().get(), i % 251, 256);
  }
  freed.clear();
  test::LogCapture log("DEBUG");
  const bool released = trim_process_memory();
  freeze_long_lived();

#if (defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)) || defined(_WIN32)
  EXPECT_TRUE(released);
#endif
#ifdef _WIN32
  const std::string trimmed = "debug Windows memory trim successful";
#else
  const std::string trimmed = released ? "debug Linux malloc_trim successful"
                                       : "debug Linux malloc_trim returned 0 (no memory released)";
#endif
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"debug GC collected 0 objects before memory trim", trimmed,
                                      "debug GC: 0 objects frozen"}));
  for (int i = 0; i < 1000; ++i) {
    const char* block = kept[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(
        std::all_of(block, block + 256, [i](char c) { return c == static_cast<char>(i % 251); }))
        << "block " << i << " lost its contents";
  }
}

#ifdef __linux__
// Only the whole pages inside the range are made, and what they held stays.
TEST(Memory, PrefaultingMakesTheWholePagesOfARangeAndKeepsTheirContents) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t pages = 16;
  struct Case {
    const char* name;
    std::size_t from;  // bytes into the mapping
    std::size_t bytes;
    std::vector<bool> resident;  // the first six pages after the call
  };
  const Case cases[] = {
      {"nothing", 2 * page, 0, {false, false, true, false, false, false}},
      {"inside one page", page + 8, page - 16, {false, false, true, false, false, false}},
      {"unaligned over pages", page + 8, 3 * page, {false, false, true, true, false, false}},
      {"aligned pages", 0, 2 * page, {true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* mapping =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapping);
    std::memset(bytes + 2 * page, 0x5a, page);  // page 2 holds data already
    prefault_for_writing(bytes + c.from, c.bytes);
    std::vector<unsigned char> in_memory(pages);
    ASSERT_EQ(mincore(mapping, pages * page, in_memory.data()), 0);
    for (std::size_t p = 0; p < c.resident.size(); ++p) {
      EXPECT_EQ((in_memory[p] & 1) != 0, c.resident[p]) << "page " << p;
    }
    EXPECT_TRUE(
        std::all_of(bytes + 2 * page, bytes + 3 * page, [](unsigned char b) { return b == 0x5a; }));
    EXPECT_TRUE(
        std::all_of(bytes + 3 * page, bytes + 4 * page, [](unsigned char b) { return b == 0; }));
    munmap(mapping, pages * page);
  }
}

// Every page that the range touches is made, a part of one too.
TEST(Memory, FaultingInFreshMemoryMakesEveryPageTheRangeTouches) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t pages = 8;
  struct Case {
    const char* name;
    std::size_t from;  // bytes into the mapping
    std::size_t bytes;
    std::vector<bool> resident;  // the first six pages after the call
  };
  const Case cases[] = {
      {"nothing", 2 * page, 0, {false, false, false, false, false, false}},
      {"inside one page", page + 8, 16, {false, true, false, false, false, false}},
      {"unaligned over pages", page + 8, 3 * page, {false, true, true, true, true, false}},
      {"aligned pages", 0, 2 * page, {true, true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* mapping =
        mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    fault_in_fresh(static_cast<char*>(mapping) + c.from, c.bytes);
    std::vector<unsigned char> in_memory(pages);
    ASSERT_EQ(mincore(mapping, pages * page, in_memory.data()), 0);
    for (std::size_t p = 0; p < c.resident.size(); ++p)
      EXPECT_EQ((in_memory[p] & 1) != 0, c.resident[p]) << "page " << p;
    munmap(mapping, pages * page);
  }
}

#ifdef __GLIBC__
// Small blocks taken one after another (a frame's new draw data) move the heap's end a few
// times, not once for every few blocks: each move waits on the address space's lock.
TEST(Memory, TheHeapGrowsInLongSteps) {
  return_large_blocks_to_system();
  constexpr std::size_t block_bytes = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks;
  int moves = 0;
  void* end = sbrk(0);
  for (int i = 0; i < 1000; ++i) {  // 16 MB in all
    blocks.push_back(std::make_unique<char[]>(block_bytes));
    if (void* now = sbrk(0); now != end) ++moves, end = now;
  }
  EXPECT_LE(moves, 4);
}
#endif
#endif

TEST(Memory, BurstOfCleanupRequestsSharesOneTrim) {
  std::atomic<int> trims{0};
  MemoryCleanup cleanup([&] { ++trims; }, std::chrono::milliseconds(100));
  for (int i = 0; i < 5; ++i) cleanup.schedule();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(trims.load(), 1);
  cleanup.schedule();  // a later request waits for a trim of its own
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(trims.load(), 2);
}

TEST(Memory, PromptCleanupRequestBringsAPendingTrimForward) {
  std::atomic<int> trims{0};
  MemoryCleanup cleanup([&] { ++trims; }, std::chrono::hours(1));
  cleanup.schedule();
  cleanup.schedule(std::chrono::milliseconds(0));
  // Waits on the trim itself; the hour's delay would outlast any run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (trims.load() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(trims.load(), 1) << "one trim for both requests";
}

TEST(Thread, CpuTimeGrowsWithWork) {
  const auto before = current_thread_cpu_time();
  volatile double sink = 0;
  for (int i = 0; i < 20'000'000; ++i) sink = sink + i * 0.5;
  EXPECT_GT(current_thread_cpu_time(), before);
  // A thread that has ended has no clock left to read: keep it running while it is read.
  std::atomic<bool> read{false};
  std::jthread other([&read] { read.wait(false); });
  EXPECT_TRUE(thread_cpu_time(other.native_handle()).has_value());
  read = true;
  read.notify_one();
}

TEST(Thread, StartThreadNamesTheThreadAndSurvivesExceptions) {
  std::string seen;
  start_thread("named_worker", [&](std::stop_token) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
    throw std::runtime_error("worker failed");
  }).join();
  EXPECT_EQ(seen, "named_worker");
}

TEST(Thread, CpuSecondsStandStillWhileTheThreadSleeps) {
  const double before = thread_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_LT(thread_cpu_seconds() - before, 0.015);
}

TEST(Thread, LiveThreadsListTheMainThreadFirstAndWorkersByName) {
  std::atomic<bool> named{false}, release{false};
  auto worker = start_thread("listed_worker", [&](std::stop_token) {
    named = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!named) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto threads = live_threads();
  release = true;
  ASSERT_FALSE(threads.empty());
  EXPECT_TRUE(threads.front().main);
  EXPECT_EQ(
      std::count_if(threads.begin(), threads.end(), [](const LiveThread& t) { return t.main; }), 1);
  EXPECT_TRUE(std::any_of(threads.begin(), threads.end(), [](const LiveThread& t) {
    return t.name == "listed_worker" && !t.main;
  }));
}

#ifdef __linux__
// Linux keeps 15 bytes of a thread's name: a longer one loses its end, whole characters only.
TEST(Thread, ALongNameIsCutToWhatTheSystemKeepsOnACharacterBoundary) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"addon_sleeper", "addon_sleeper"},
      {"addon_native_crasher", "addon_native_cr"},
      {"addon_abcdefgh\u20ac", "addon_abcdefgh"},  // the euro sign would end at byte 17
      {"addon_\u00fcberschuss", "addon_\u00fcberschu"},
  };
  for (const auto& c : cases) {
    std::atomic<bool> named{false}, release{false};
    auto worker = start_thread(c.name, [&](std::stop_token) {
      named = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!named) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto threads = live_threads();
    release = true;
    EXPECT_TRUE(std::any_of(threads.begin(), threads.end(), [&](const LiveThread& t) {
      return t.name == c.shown;
    })) << c.name;
  }
}

// Thread ids wrap around at the system's largest id, so a worker can have a smaller id than the
// main thread: the main thread is still listed first. Short-lived threads are started until one
// gets such an id, which takes at most one round of the id space.
TEST(Thread, TheMainThreadIsListedFirstWhenAWorkersIdHasWrappedBelowIt) {
  long id_space = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> id_space;
  if (id_space <= 0 || id_space > 65536) GTEST_SKIP() << "an id space this large takes too long";
  const long main_id = static_cast<long>(getpid());
  std::atomic<bool> release{false};
  std::optional<std::thread> low;
  for (long started = 0; started < 2 * id_space && !low; ++started) {
    std::atomic<long> id{0};
    std::thread worker([&] {
      const long own = static_cast<long>(gettid());  // `id` goes with the loop's turn
      id = own;
      while (own < main_id && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (id == 0) std::this_thread::yield();
    if (id < main_id)
      low.emplace(std::move(worker));
    else
      worker.join();
  }
  ASSERT_TRUE(low) << "no thread id wrapped below the main thread's";
  const auto threads = live_threads();
  release = true;
  low->join();
  ASSERT_FALSE(threads.empty());
  EXPECT_TRUE(threads.front().main);
}
#endif

// Loops run on behalf of background work run below normal priority on whichever worker takes
// them, and so does every thread a background thread starts; the thread that started the work
// keeps its own priority, which is normal also when the program was started by `nice`.
// Explicit arenas first, while no worker has been lowered yet.
TEST(Background, BackgroundWorkAndTheWorkersOfItsLoopsRunBelowNormalPriority) {
  ASSERT_FALSE(current_thread_is_background());
  if (!below_normal_priority_available())
    GTEST_SKIP() << "started at the system's lowest priority: background work can go no lower";
  std::mutex mutex;
  std::set<std::thread::id> workers_at_normal_priority;
  const auto loop = [&] {
    tbb::parallel_for(0, 256, [&](int) {
      volatile double sink = 0;
      for (int i = 0; i < 200'000; ++i) sink = sink + i;
      if (!current_thread_is_background()) {
        std::lock_guard lock(mutex);
        workers_at_normal_priority.insert(std::this_thread::get_id());
      }
    });
  };
  {
    tbb::task_arena arena(4);
    const BackgroundWorkers background(arena);
    arena.execute(loop);
  }
  // The thread that ran the arena's loop took part in it at its own priority.
  EXPECT_LE(workers_at_normal_priority.size(), 1u);
  EXPECT_FALSE(current_thread_is_background());

  workers_at_normal_priority.clear();
  bool background = false, child_background = false;
  std::thread([&] {
    run_current_thread_in_background();
    background = current_thread_is_background();
    std::thread([&] { child_background = current_thread_is_background(); }).join();
    loop();
  }).join();
  EXPECT_TRUE(background);
#ifndef _WIN32
  // A Linux thread's nice value passes to the threads it starts; a Windows thread's priority
  // does not.
  EXPECT_TRUE(child_background);
#endif
  EXPECT_TRUE(workers_at_normal_priority.empty());
  EXPECT_FALSE(current_thread_is_background());
}

// Background work that keeps the task scheduler's workers busy below normal priority, in loops
// of its own, while it lives.
class BusyBackground {
 public:
  BusyBackground() {
    thread_ = std::jthread([this](std::stop_token stop) {
      run_current_thread_in_background();
      while (!stop.stop_requested()) {
        tbb::parallel_for(0, 256, [](int) {
          volatile double sink = 0;
          for (int i = 0; i < 20'000; ++i) sink = sink + i;
        });
        ++loops_;
      }
    });
    while (loops_ == 0) std::this_thread::yield();  // its workers have been lowered
  }

 private:
  std::atomic<int> loops_{0};
  std::jthread thread_;
};

// Work the user waits for runs at the program's own priority, the loops within it too, though
// the task scheduler's workers run background loops at the same time. Each item runs once; what
// an item throws comes out once every item has ended.
TEST(Background, ForegroundWorkAndTheLoopsWithinItRunAtNormalPriority) {
  if (!below_normal_priority_available())
    GTEST_SKIP() << "started at the system's lowest priority: nothing runs below normal";
  const BusyBackground background;
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(20)); };
  for (const std::size_t count : {0, 1, 3, 100}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> in_background{0};
    for_each_in_foreground(count, [&](std::size_t i) {
      ++runs[i];
      tbb::parallel_for(0, 16, [&](int) {
        if (current_thread_is_background()) ++in_background;
        pause();
      });
    });
    for (const auto& ran : runs) EXPECT_EQ(ran, 1) << count << " items";
    EXPECT_EQ(in_background, 0) << count << " items";
  }
  std::atomic<int> ended{0};
  EXPECT_THROW(for_each_in_foreground(20,
                                      [&](std::size_t i) {
                                        if (i == 3) throw std::runtime_error("item 3");
                                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                        ++ended;
                                      }),
               std::runtime_error);
  EXPECT_EQ(ended, 19);
}

// Foreground work is asked for call after call (a pass of downsampling, a drop) while background
// work runs, each item with a loop of its own: every call ends, every item run once.
TEST(Background, ForegroundWorkEndsCallAfterCallWithLoopsWithinItsItems) {
  const BusyBackground background;
  for (int call = 0; call < 5000; ++call) {
    const std::size_t count = 1 + call % 9;
    std::atomic<std::size_t> parts{0};
    for_each_in_foreground(count,
                           [&](std::size_t) { tbb::parallel_for(0, 16, [&](int) { ++parts; }); });
    ASSERT_EQ(parts, 16 * count) << "call " << call;
  }
}

// Background threads end all the time (a loading thread ends with its batch): what made each
// one background work must be let go without touching the storage its thread has given back,
// which a MinGW program frees before it runs the thread's thread_local destructors. Four at a
// time, each with a loop of its own, as the loading and drop threads run.
TEST(Background, BackgroundThreadsEndWithoutHarmingTheHeap) {
  const bool lowered = below_normal_priority_available();
  for (int round = 0; round < 50; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([lowered] {
        run_current_thread_in_background();
        run_current_thread_in_background();  // a second call changes nothing
        tbb::parallel_for(0, 64, [](int) {
          volatile double sink = 0;
          for (int k = 0; k < 1000; ++k) sink = sink + k;
        });
        EXPECT_EQ(current_thread_is_background(), lowered);
      });
    }
    for (auto& thread : threads) thread.join();
  }
#ifdef _WIN32
  // The C runtime's heap, which a write into freed storage would have left inconsistent.
  EXPECT_TRUE(HeapValidate(reinterpret_cast<HANDLE>(_get_heap_handle()), 0, nullptr));
#endif
}

// A large file is unmapped by a thread of its own once its mapping is dropped: each mapping
// reads the whole file, and every one of them is gone from the process soon after.
TEST(MappedFile, LargeMappingsAreReadWholeAndReleasedAfterUse) {
  const test::TempFolder folder;
  const auto path = folder.path() / "large.bin";
  std::string bytes(std::size_t{20} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
  std::ofstream(path, std::ios::binary) << bytes;
  const auto mappings = [&] {
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);)
      count += line.find(path.filename().string()) != std::string::npos;
    return count;
  };
  for (int i = 0; i < 20; ++i) {
    const MappedFile mapped(path);
    ASSERT_TRUE(mapped.text() == bytes) << "mapping " << i;
  }
  for (int wait = 0; wait < 1000 && mappings() > 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(mappings(), 0u);
}

// A file that cannot be opened says why; on Windows a file another program holds without
// sharing (a spreadsheet program has it open) says so, and that closing it there lets it load.
TEST(MappedFile, AFileThatCannotBeOpenedSaysWhy) {
  const test::TempFolder folder;
  const auto missing = folder.path() / "missing.csv";
  EXPECT_FALSE(why_unopenable(missing).empty());
  const auto path = folder.path() / "feeder.csv";
  std::ofstream(path, std::ios::binary) << "t,v\n0,1\n";
  EXPECT_EQ(why_unopenable(path), "");
#ifdef _WIN32
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string expected = "another program has the file open";
  EXPECT_NE(why_unopenable(path).find(expected), std::string::npos) << why_unopenable(path);
  try {
    const MappedFile mapped(path);
    ADD_FAILURE() << "a held file was read";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    EXPECT_NE(message.find("close the file in that program"), std::string::npos) << message;
  }
  CloseHandle(held);
  EXPECT_EQ(MappedFile(path).text(), "t,v\n0,1\n");
#endif
}

#ifndef _WIN32
// Another program cuts a mapped file short (a logger rewriting it, a copy replaced in place):
// reading the mapping end to end does not end the process, and the mapping says it is no
// longer the file's.
TEST(MappedFile, SurvivesTheFileBeingCutShortUnderAReader) {
  constexpr std::size_t size = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t cut_to;
  };
  const Case cases[] = {
      {"emptied", 0},
      {"halved", size / 2},
      {"cut within its last page", size - 100},
  };
  const test::TempFolder folder;
  const auto path = folder.path() / "logger.csv";
  std::string bytes(size, 'x');
  for (std::size_t i = 0; i < size; i += 61) bytes[i] = '\n';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const MappedFile mapped(path);
    std::filesystem::resize_file(path, c.cut_to);
    std::size_t line_ends = 0;  // every page touched, from several threads at once
    std::mutex mutex;
    tbb::parallel_for(std::size_t{0}, size / 4096, [&](std::size_t page) {
      const auto view = mapped.text().substr(page * 4096, 4096);
      const auto n = static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n'));
      std::lock_guard lock(mutex);
      line_ends += n;
    });
    EXPECT_FALSE(mapped.intact());
    EXPECT_EQ(mapped.why_not_intact(), "the file " + path.string() +
                                           " was cut short on disk while it was open: open it "
                                           "again to read it");
    // The mapping can still be read, released and dropped.
    mapped.release(0, size);
    EXPECT_EQ(mapped.text().size(), size);
  }
}

#endif

// A mapped file that another program changes: one whose bytes the check looks at differ, or
// that was cut short, is no longer intact and its note says how; one touched, grown, replaced
// under its name or removed still reads as it was mapped, and its disk note (told once) says
// what the file on disk has become. A file only read is intact and has no note. So it goes for a
// small file read into memory and for a larger one mapped.
TEST(MappedFile, TellsAFileChangedOnDiskWhileMapped) {
  for (const int rows : {3000, 40000}) {
    std::string bytes = "time,v\n";
    for (int i = 0; i < rows; ++i) bytes += std::to_string(i) + "," + std::to_string(i % 7) + "\n";
    ASSERT_EQ(bytes.size() < MappedFile::read_below, rows == 3000);
    const test::TempFolder folder;
    const auto path = folder.path() / "export.csv";
    std::ofstream(path, std::ios::binary) << bytes;
    {
      const MappedFile mapped(path);
      std::ifstream(path).get();
      EXPECT_TRUE(mapped.intact());
      EXPECT_EQ(mapped.why_not_intact(), std::nullopt);
      EXPECT_EQ(mapped.disk_note(), std::nullopt);
    }
    for (const test::FileChange& change : test::file_changes()) {
      SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(bytes.size()) + " bytes");
      std::filesystem::remove(path);
      std::ofstream(path, std::ios::binary) << bytes;
      const MappedFile mapped(path);
      change.apply(path);
      if (test::refused(change)) {
        EXPECT_FALSE(mapped.intact());
        EXPECT_EQ(mapped.why_not_intact(), test::changed_note(path, change));
        continue;
      }
      EXPECT_TRUE(mapped.intact());
      EXPECT_EQ(mapped.text(), bytes);
      EXPECT_EQ(mapped.disk_note(), test::disk_note(path, change));
      EXPECT_EQ(mapped.untold_disk_note(), test::disk_note(path, change));
      EXPECT_EQ(mapped.untold_disk_note(), std::nullopt) << "a note is told once";
    }
  }
}

#ifndef _WIN32  // Windows cuts no mapped file short
// Reads of a file within a read of it on the same thread leave the look at the file to the
// enclosing read: a file cut short during them is refused once the enclosing read ends, and a
// read of the file after it, or of another file within it, looks for itself.
TEST(MappedFile, ReadsWithinAReadOfTheSameFileAreCheckedWhenItEnds) {
  const test::TempFolder folder;
  const auto path = folder.path() / "log.csv", other_path = folder.path() / "other.csv";
  std::string bytes = "time,v\n";
  for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + ",1\n";
  std::ofstream(path, std::ios::binary) << bytes;
  std::ofstream(other_path, std::ios::binary) << bytes;
  const MappedFile mapped(path), other(other_path);
  bool inner_read_stood = false;
  EXPECT_THROW(platform::read_intact<std::runtime_error>(
                   &mapped,
                   [&] {
                     std::filesystem::resize_file(path, 10);
                     inner_read_stood =
                         platform::read_intact<std::runtime_error>(&mapped, [] { return true; });
                     std::filesystem::resize_file(other_path, 10);
                     EXPECT_THROW(
                         platform::read_intact<std::runtime_error>(&other, [] { return true; }),
                         std::runtime_error);
                     return true;
                   }),
               std::runtime_error);
  EXPECT_TRUE(inner_read_stood);
  EXPECT_THROW(platform::read_intact<std::runtime_error>(&mapped, [] { return true; }),
               std::runtime_error);
}
#endif

// A rewrite in place that keeps the size and the time is found wherever a read lands: on a
// page recorded when the index was made, though the first and the last page are as they were.
// A page first read later is recorded then while the file keeps its size and time, and refused
// once its time says it changed; a touch leaves recorded pages readable.
TEST(MappedFile, ChecksEachPageAReadTakesAgainstItsRecord) {
  using namespace std::chrono_literals;
  // Read into memory, and mapped.
  for (const std::size_t size :
       {MappedFile::read_below - 8 * 4096, MappedFile::read_below + 8 * 4096}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const test::TempFolder folder;
    const auto path = folder.path() / "rows.bin";
    const auto write_b_at = [&](std::size_t at) {
      std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(at));
      out << 'b';
    };
    struct Case {
      const char* name;
      bool recorded;  // the pages read were recorded before the change
      std::function<void()> change;
      std::optional<std::string> why;  // of the read after the change
      bool intact;                     // the file after that read
    };
    const std::string changed = "the file " + path.string() +
                                " was changed on disk while it was open: open it again to read it";
    const std::string unchecked = "the file " + path.string() +
                                  " was modified on disk while it was open, and this read needs a "
                                  "part of it that was not read before, which can no longer be "
                                  "checked: open it again to read it";
    const auto keeping_time = [&](std::function<void()> change) {
      return [&path, change] {
        const auto time = std::filesystem::last_write_time(path);
        change();
        std::filesystem::last_write_time(path, time);
      };
    };
    const auto touch = [&] {
      std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 10s);
    };
    const std::vector<Case> cases{
        {"a read page rewritten, size and time kept", true,
         keeping_time([&] { write_b_at(10 * 4096 + 4000); }), changed, false},
        {"another page rewritten, size and time kept", true,
         keeping_time([&] { write_b_at(30 * 4096); }), std::nullopt, true},
        {"touched", true, touch, std::nullopt, true},
        {"not read before, unchanged", false, [] {}, std::nullopt, true},
        {"not read before, touched", false, touch, unchecked, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'a');
      const MappedFile mapped(path);
      if (c.recorded) mapped.record_pages(4096, 21 * 4096);
      c.change();
      EXPECT_EQ(mapped.why_pages_differ(10 * 4096 + 17, 11 * 4096 + 5), c.why);
      EXPECT_EQ(mapped.intact(), c.intact);
    }
    // A page recorded at its first read is checked at the next.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'a');
    const MappedFile mapped(path);
    EXPECT_EQ(mapped.why_pages_differ(40 * 4096, 40 * 4096 + 1), std::nullopt);
    keeping_time([&] { write_b_at(40 * 4096 + 100); })();
    EXPECT_EQ(mapped.why_pages_differ(40 * 4096, 40 * 4096 + 1), changed);
  }
}

// A write in place between the recording of the pages an index is made from and their scan:
// the check once they are scanned finds it, whatever the file's times say. A mapping shows the
// write; the bytes of a small file, read into memory, stay those read.
TEST(MappedFile, FindsAWriteBetweenTheRecordOfPagesAndTheirRead) {
  const test::TempFolder folder;
  const auto path = folder.path() / "rows.bin";
  for (const std::size_t size : {std::size_t{16 * 4096}, MappedFile::read_below + 16 * 4096})
    for (const test::Rewrite& rewrite : test::rewrites()) {
      SCOPED_TRACE(std::string(rewrite.name) + ", " + std::to_string(size) + " bytes");
      const auto mount = test::reported_as_on_a_mount(rewrite.mount);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'a');
      const MappedFile mapped(path);
      mapped.record_pages(4096, 9 * 4096);
      rewrite.write(path, std::string(size, 'b'));
      const bool shown = size >= MappedFile::read_below && !rewrite.same_bytes;
      EXPECT_EQ(std::count(mapped.text().begin(), mapped.text().end(), 'b'),
                shown ? static_cast<std::ptrdiff_t>(size) : 0);
      EXPECT_EQ(mapped.why_pages_differ(4096, 9 * 4096).has_value(), !rewrite.same_bytes);
      EXPECT_EQ(mapped.intact(), rewrite.same_bytes);
    }
}

// A reader that keeps no file open between its reads: each read is of the file as the first
// read found it (to the size found) where it takes its bytes, or refused saying that it
// changed; a read that takes other pages than those written over reads on, and one of a file
// put in its place by a rename is refused whatever it holds. A file that cannot be mapped is
// left to the read to say why in its own words.
TEST(MappedFile, AReadAsFoundIsOfTheFileAsTheFirstReadFoundIt) {
  // Read into memory, and mapped.
  for (const std::size_t size : {std::size_t{40 * 4096 + 100}, MappedFile::read_below + 100}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const test::TempFolder folder;
    const auto path = folder.path() / "run.bin";
    const std::string bytes(size, 'a');
    const std::string changed = "the file " + path.string() +
                                " was changed on disk while it was open: open it again to read it";
    // A read of the bytes [begin, end).
    const auto read_part = [&](std::shared_ptr<const MappedFile::Record>& found, std::size_t begin,
                               std::size_t end) {
      return read_as_found<std::runtime_error>(path, found, [&](TakenBytes* taken) {
        return taken ? std::string(taken->take_text(begin, end)) : std::string();
      });
    };
    const auto read_text = [&](std::shared_ptr<const MappedFile::Record>& found) {
      return read_part(found, 0, bytes.size());
    };
    for (const test::Rewrite& rewrite : test::rewrites()) {
      SCOPED_TRACE(rewrite.name);
      const auto mount = test::reported_as_on_a_mount(rewrite.mount);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      std::shared_ptr<const MappedFile::Record> found;
      EXPECT_EQ(read_text(found), bytes);
      ASSERT_TRUE(found);
      std::string other = bytes;
      other[20 * 4096 + 7] = 'b';
      rewrite.write(path, other);
      // Pages away from the one written over: read on, whatever the file's times say.
      EXPECT_EQ(read_part(found, 4096, 10 * 4096), bytes.substr(4096, 9 * 4096));
      // A read that stands on bytes an earlier read took without reading them again: refused
      // where they were written over.
      const auto read_standing_on = [&](std::size_t begin, std::size_t end) {
        return read_as_found<std::runtime_error>(path, found, [&](TakenBytes* taken) {
          taken->check_unread(begin, end);
          return std::string(taken->take_text(0, 4096));
        });
      };
      EXPECT_EQ(read_standing_on(4096, 10 * 4096), bytes.substr(0, 4096));
      // A part of one page copied alone, read from the file: checked as a take is.
      const auto copy_part = [&](std::size_t begin, std::size_t end) {
        return read_as_found<std::runtime_error>(path, found, [&](TakenBytes* taken) {
          std::string into(end - begin, '\0');
          into.resize(taken->copy(begin, end, reinterpret_cast<std::uint8_t*>(into.data())));
          return into;
        });
      };
      EXPECT_EQ(copy_part(5 * 4096 + 10, 5 * 4096 + 100), bytes.substr(5 * 4096 + 10, 90));
      try {
        EXPECT_EQ(copy_part(20 * 4096, 20 * 4096 + 50), bytes.substr(20 * 4096, 50));
        EXPECT_TRUE(rewrite.same_bytes) << "a copy of bytes written over";
      } catch (const std::runtime_error& e) {
        EXPECT_FALSE(rewrite.same_bytes);
        EXPECT_EQ(e.what(), changed);
      }
      try {
        read_standing_on(19 * 4096, 22 * 4096);
        EXPECT_TRUE(rewrite.same_bytes) << "a read on bytes written over";
      } catch (const std::runtime_error& e) {
        EXPECT_FALSE(rewrite.same_bytes);
        EXPECT_EQ(e.what(), changed);
      }
      try {
        EXPECT_EQ(read_text(found), bytes);
        EXPECT_TRUE(rewrite.same_bytes) << "a changed file read on";
      } catch (const std::runtime_error& e) {
        EXPECT_FALSE(rewrite.same_bytes);
        EXPECT_EQ(e.what(), changed);
      }
    }
    {
      // A file grown since the first read is read to the size found, its bytes added left out.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      std::shared_ptr<const MappedFile::Record> found;
      read_text(found);
      std::ofstream(path, std::ios::binary | std::ios::app) << "appended";
      EXPECT_EQ(read_text(found), bytes);
    }
#ifndef _WIN32
    {
      // Put in its place by a rename, with the very bytes it held: another file.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      std::shared_ptr<const MappedFile::Record> found;
      read_part(found, 0, 4096);
      test::replace_under_name(path, bytes);
      try {
        read_part(found, 0, 4096);
        ADD_FAILURE() << "another file read as the one found";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), changed);
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::shared_ptr<const MappedFile::Record> found;
    read_text(found);
    std::filesystem::resize_file(path, bytes.size() - 5000);
    EXPECT_THROW(read_text(found), std::runtime_error);
    std::filesystem::remove(path);
    try {
      read_as_found<std::runtime_error>(path, found, [](TakenBytes* taken) -> std::string {
        if (!taken) throw std::runtime_error("Open failed: no such file");
        return "read";
      });
      ADD_FAILURE() << "a file removed was read";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Open failed: no such file");
    }
#endif
  }
}

// Copies of a file's bytes as a library of the reader's own asks for them: a run of pages in
// order, read from the file ahead in blocks, and parts of pages away from it, each as the file
// holds them. A page that one read copies twice, written over between the two copies and put
// back before the read ends, is refused: the read holds bytes of two versions of it.
TEST(MappedFile, ACopyIsOfOneVersionOfEachPageItCopies) {
  const test::TempFolder folder;
  const auto path = folder.path() / "run.bin";
  std::string bytes(300 * 4096 + 123, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  std::ofstream(path, std::ios::binary) << bytes;
  const auto as_bytes = [](std::string& text) {
    return reinterpret_cast<std::uint8_t*>(text.data());
  };
  std::shared_ptr<const MappedFile::Record> found;
  const std::string copied = read_as_found<std::runtime_error>(path, found, [&](TakenBytes* t) {
    std::string into(bytes.size(), '\0');
    if (!t) return into;
    for (std::size_t at = 0; at < bytes.size(); at += 4096)
      EXPECT_EQ(t->copy(at, at + 4096, as_bytes(into) + at),
                std::min<std::size_t>(4096, bytes.size() - at));
    std::string part(4900, '\0');
    EXPECT_EQ(t->copy(100, 5000, as_bytes(part)), part.size());
    EXPECT_EQ(part, bytes.substr(100, 4900));
    return into;
  });
  EXPECT_EQ(copied, bytes);

  const auto write_at = [&](std::size_t at, char c) {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out << c;
  };
  std::shared_ptr<const MappedFile::Record> first;
  try {
    read_as_found<std::runtime_error>(path, first, [&](TakenBytes* t) {
      std::string page(4096, '\0');
      if (!t) return page;
      t->copy(10 * 4096, 11 * 4096, as_bytes(page));
      t->copy(200 * 4096, 201 * 4096, as_bytes(page));
      write_at(10 * 4096 + 5, 'x');
      t->copy(10 * 4096, 11 * 4096, as_bytes(page));
      write_at(10 * 4096 + 5, bytes[10 * 4096 + 5]);
      return page;
    });
    ADD_FAILURE() << "a read of two versions of a page stood";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "the file " + path.string() +
                            " was changed on disk while it was open: open it again to read it");
  }
}

// A caller that has a file read by readers of its own learns what the last of their mappings of
// it found, on any thread, and nothing of other files or of mappings made against a record.
TEST(MappedFile, ALastRecordKeepsWhatTheLastMappingOfItsFileFound) {
  const test::TempFolder folder;
  const auto path = folder.path() / "log.csv";
  const auto other = folder.path() / "other.csv";
  std::ofstream(path, std::ios::binary) << std::string(3 * 4096, 'a');
  std::ofstream(other, std::ios::binary) << "b";
  const LastRecord last(path);
  EXPECT_EQ(last.get(), nullptr) << "no mapping yet";
  const MappedFile first(path);
  EXPECT_EQ(last.get(), first.record());
  std::shared_ptr<const MappedFile::Record> on_a_thread;
  std::thread([&] { on_a_thread = MappedFile(path).record(); }).join();
  EXPECT_EQ(last.get(), on_a_thread) << "the last one, made on another thread";
  const MappedFile again(first.record());
  const MappedFile elsewhere(other);
  EXPECT_EQ(last.get(), on_a_thread) << "no record of its own, or another file's";
}

#ifndef _WIN32
// The guard takes only the faults of the mappings it knows: any other bus error still ends the
// process the way it did.
TEST(MappedFileDeathTest, OtherBusErrorsStillEndTheProcess) {
  const test::TempFolder folder;
  const auto path = folder.path() / "other.bin";
  std::ofstream(path, std::ios::binary) << std::string(1 << 16, 'x');
  const MappedFile guarded(path);  // the guard is installed
  // Ended by the signal, or by a sanitizer's report of it.
  EXPECT_DEATH(
      {
        const int fd = ::open(path.c_str(), O_RDWR);
        auto* other =
            static_cast<volatile char*>(::mmap(nullptr, 1 << 16, PROT_READ, MAP_PRIVATE, fd, 0));
        ::ftruncate(fd, 0);
        std::exit(other[1 << 15]);
      },
      "");
}

TEST(DarkTitleBar, DoesNothingOffWindows) {
  EXPECT_FALSE(get_current_process_window_handle().has_value());
  EXPECT_FALSE(set_window_dark_mode(1));
  EXPECT_FALSE(apply_dark_mode_to_current_window());
}
#endif

}  // namespace
}  // namespace trazzo::platform
