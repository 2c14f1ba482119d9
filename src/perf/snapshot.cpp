#include "perf/snapshot.hpp"

#include <cmath>
#include <string_view>

#include "core/preferences.hpp"

namespace trazzo::perf {

std::vector<std::string> interesting_threads(const std::vector<platform::LiveThread>& threads) {
  std::string program_name;
  for (const auto& thread : threads)
    if (thread.main) program_name = thread.name;
  const auto unnamed = [&](std::string_view name) {
    return name.starts_with("Thread-") || name.starts_with("asyncio_") ||
           name.starts_with("ThreadPoolExecutor") ||
           (!program_name.empty() && name == program_name);
  };
  std::vector<std::string> named;
  int anonymous = 0;
  for (const auto& thread : threads) {
    if (thread.main) continue;
    if (unnamed(thread.name))
      ++anonymous;
    else
      named.push_back(thread.name);
  }
  if (anonymous > 0)
    named.push_back(std::to_string(anonymous) + " unnamed worker" + (anonymous > 1 ? "s" : ""));
  return named;
}

namespace {

bool truthy(const core::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

}  // namespace

bool raster_at_rest_preference() { return truthy(core::preferences().get("raster_at_rest", true)); }

std::int64_t frame_rate_preference() {
  const core::Json value = core::preferences().get("frame_rate", default_target_fps);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (!value.is_number()) return default_target_fps;
  const double rate = std::trunc(value.get<double>());
  if (!std::isfinite(rate) || std::abs(rate) > 1e15) return default_target_fps;
  return static_cast<std::int64_t>(rate);
}

}  // namespace trazzo::perf
