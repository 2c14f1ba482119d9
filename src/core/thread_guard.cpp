#include "core/thread_guard.hpp"

#include "core/logging.hpp"

namespace trazzo::core {
namespace {
thread_local std::string thread_name_of_this_thread;
}

void run_thread_body(std::string_view thread_name, const std::function<void()>& body) noexcept {
  try {
    thread_name_of_this_thread = thread_name;
  } catch (...) {
  }
  try {
    body();
  } catch (...) {
    try {
      error_logger().error_with("Uncaught exception in thread " + current_thread_name(),
                                std::current_exception());
    } catch (...) {
    }
  }
}

std::string current_thread_name() {
  return thread_name_of_this_thread.empty() ? std::string("unknown") : thread_name_of_this_thread;
}

}  // namespace trazzo::core
