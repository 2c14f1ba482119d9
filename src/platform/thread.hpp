#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trazzo::platform {

// Gives the calling thread a name that debuggers, /proc and crash dumps show (at most 15
// bytes are kept on Linux).
void set_current_thread_name(std::string_view name);

// Starts a named thread whose body runs guarded: whatever it throws is logged, never fatal.
std::jthread start_thread(std::string name, std::function<void(std::stop_token)> body);

// CPU time used so far by the calling thread, or by another thread of this process.
std::chrono::nanoseconds current_thread_cpu_time();
std::optional<std::chrono::nanoseconds> thread_cpu_time(std::thread::native_handle_type thread);

// CPU seconds the calling thread has used so far; only differences of two readings on one
// thread mean something.
double thread_cpu_seconds();

struct LiveThread {
  std::string name;  // as the system shows it; threads never named carry the program's name
  bool main = false;
};
// The threads of this process alive now, the main thread first, the others mostly in the
// order they started (empty where the system does not list them).
std::vector<LiveThread> live_threads();

}  // namespace trazzo::platform
