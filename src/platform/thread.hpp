#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace trazzo::platform {

// Gives the calling thread a name that debuggers, /proc and crash dumps show (at most 15
// bytes are kept on Linux).
void set_current_thread_name(std::string_view name);

// Starts a named thread whose body runs guarded: whatever it throws is logged, never fatal.
std::jthread start_thread(std::string name, std::function<void(std::stop_token)> body);

// CPU time used so far by the calling thread, or by another thread of this process.
std::chrono::nanoseconds current_thread_cpu_time();
std::optional<std::chrono::nanoseconds> thread_cpu_time(std::thread::native_handle_type thread);

}  // namespace trazzo::platform
