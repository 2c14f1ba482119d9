#pragma once

#include <chrono>

namespace trazzo::loaders {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start`, for the loaders' timing lines.
inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace trazzo::loaders
