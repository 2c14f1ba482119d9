#include "core/thread_guard.hpp"

#include <algorithm>
#include <cstring>

#include "core/logging.hpp"

namespace trazzo::core {
namespace {
// A plain array: MinGW runs a thread_local's destructor on storage it has already freed when
// a thread ends, so a per-thread std::string would free a stray pointer.
thread_local char thread_name_of_this_thread[64] = {};
}  // namespace

void run_thread_body(std::string_view thread_name, const std::function<void()>& body) noexcept {
  const std::size_t n = std::min(thread_name.size(), sizeof thread_name_of_this_thread - 1);
  std::memcpy(thread_name_of_this_thread, thread_name.data(), n);
  thread_name_of_this_thread[n] = '\0';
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
  return thread_name_of_this_thread[0] ? std::string(thread_name_of_this_thread) : "unknown";
}

}  // namespace trazzo::core
