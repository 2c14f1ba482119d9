#include "platform/thread.hpp"

#include "core/thread_guard.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#endif

namespace trazzo::platform {
namespace {

#ifdef _WIN32
std::optional<std::chrono::nanoseconds> cpu_time_of(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return std::nullopt;
  const auto ticks = [](FILETIME t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
}
#else
std::optional<std::chrono::nanoseconds> cpu_time_of(pthread_t thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread, &clock) != 0) return std::nullopt;
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return std::nullopt;
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}
#endif

}  // namespace

void set_current_thread_name(std::string_view name) {
#ifdef _WIN32
  std::wstring wide(name.begin(), name.end());
  SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
  const std::string truncated(name.substr(0, 15));
  pthread_setname_np(pthread_self(), truncated.c_str());
#endif
}

std::jthread start_thread(std::string name, std::function<void(std::stop_token)> body) {
  return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) {
    set_current_thread_name(name);
    core::run_thread_body(name, [&] { body(stop); });
  });
}

std::chrono::nanoseconds current_thread_cpu_time() {
#ifdef _WIN32
  return cpu_time_of(GetCurrentThread()).value_or(std::chrono::nanoseconds(0));
#else
  return cpu_time_of(pthread_self()).value_or(std::chrono::nanoseconds(0));
#endif
}

std::optional<std::chrono::nanoseconds> thread_cpu_time(std::thread::native_handle_type thread) {
  return cpu_time_of(thread);
}

double thread_cpu_seconds() {
  return std::chrono::duration<double>(current_thread_cpu_time()).count();
}

std::vector<LiveThread> live_threads() {
  std::vector<LiveThread> threads;
#ifdef __linux__
  // Thread ids grow as threads start, so their order is the start order.
  std::vector<long> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long id = std::strtol(name.c_str(), &end, 10);
    if (end && *end == '\0') ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  const long main_id = static_cast<long>(getpid());
  for (const long id : ids) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) continue;  // ended meanwhile
    threads.push_back({std::move(name), id == main_id});
  }
#endif
  return threads;
}

}  // namespace trazzo::platform
