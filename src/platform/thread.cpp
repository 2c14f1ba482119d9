#include "platform/thread.hpp"

#include "core/thread_guard.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace trazzo::platform {
namespace {

#ifdef _WIN32
std::optional<std::chrono::nanoseconds> cpu_time_of(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return std::nullopt;
  const auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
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

}  // namespace trazzo::platform
