#include "core/span_trace.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace trazzo::core::span_trace {
namespace {

std::atomic<bool> on{false};

struct Recorder {
  std::mutex mutex;
  std::vector<Span> spans;
  std::map<std::thread::id, std::uint64_t> threads;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

}  // namespace

void start() {
  Recorder& r = recorder();
  const std::scoped_lock lock(r.mutex);
  r.spans.clear();
  r.threads.clear();
  on.store(true, std::memory_order_relaxed);
}

std::vector<Span> stop() {
  on.store(false, std::memory_order_relaxed);
  Recorder& r = recorder();
  const std::scoped_lock lock(r.mutex);
  return std::exchange(r.spans, {});
}

bool recording() { return on.load(std::memory_order_relaxed); }

void record(const char* name, Clock::time_point begin, Clock::time_point end) {
  if (!recording()) return;
  Recorder& r = recorder();
  const std::scoped_lock lock(r.mutex);
  const auto [at, added] = r.threads.try_emplace(std::this_thread::get_id(), r.threads.size() + 1);
  r.spans.push_back({name, at->second, begin, end});
}

std::string to_json(const std::vector<Span>& spans, Clock::time_point origin) {
  const auto us = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(t - origin).count();
  };
  std::string out = "{\"traceEvents\":[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& s = spans[i];
    out += fmt::format(
        "{}{{\"name\":{},\"ph\":\"X\",\"pid\":1,\"tid\":{},\"ts\":{:.1f},\"dur\":{:.1f}}}",
        i ? ",\n" : "\n",
        nlohmann::json(s.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        s.thread, us(s.begin), us(s.end) - us(s.begin));
  }
  out += "\n]}\n";
  return out;
}

}  // namespace trazzo::core::span_trace
