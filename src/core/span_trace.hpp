#pragma once
// Where the time of a piece of work goes across threads, span by span (a bake's batch queued to
// drawn, each thread's share of it, the uploads of textures and series, the frames), recorded
// only while a benchmark asks for it: a span costs one relaxed load otherwise.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace trazzo::core::span_trace {

using Clock = std::chrono::steady_clock;

struct Span {
  std::string name;
  std::uint64_t thread = 0;  // the order in which the recorder first saw the thread, from 1
  Clock::time_point begin;
  Clock::time_point end;
};

// Starts recording afresh.
void start();
// Stops recording and hands over what was recorded, in the order the spans ended.
std::vector<Span> stop();
bool recording();
// Records a span of the calling thread (nothing while not recording).
void record(const char* name, Clock::time_point begin, Clock::time_point end = Clock::now());

// The span from its construction to its end.
class Scope {
 public:
  explicit Scope(const char* name)
      : name_(name), begin_(recording() ? Clock::now() : Clock::time_point{}) {}
  ~Scope() {
    if (begin_ != Clock::time_point{}) record(name_, begin_);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  const char* name_;
  Clock::time_point begin_;
};

// The spans as Chrome's trace-event JSON (chrome://tracing, Perfetto), times in microseconds
// from `origin`.
std::string to_json(const std::vector<Span>& spans, Clock::time_point origin);

}  // namespace trazzo::core::span_trace
