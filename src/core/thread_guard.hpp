#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace trazzo::core {

// Runs a thread body so that nothing it throws reaches std::terminate: an escaping exception
// is logged as "Uncaught exception in thread <name>" with the failure, and the body ends.
// Also records `thread_name` as the calling thread's name for the rest of its life.
void run_thread_body(std::string_view thread_name, const std::function<void()>& body) noexcept;

// The name given to the calling thread by run_thread_body, or "unknown".
std::string current_thread_name();

// Wraps `body` for std::thread or std::jthread: guarded(name, f) runs f through run_thread_body.
template <class F>
auto guarded(std::string thread_name, F body) {
  return [thread_name = std::move(thread_name), body = std::move(body)]() mutable {
    run_thread_body(thread_name, [&body] { body(); });
  };
}

}  // namespace trazzo::core
