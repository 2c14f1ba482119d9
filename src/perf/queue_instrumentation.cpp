#include "perf/queue_instrumentation.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace trazzo::perf {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A report of submission that comes this long after its entry began belongs to that entry.
constexpr auto late_report = std::chrono::seconds(1);

// The queue reports submission only for entries posted to run now; a timer's entry is first
// seen when it begins. Counting the posted ones per name tells the two apart. The queue also
// reports a submission just after publishing the entry, so the owner thread may begin it
// first: such an entry is counted at its begin, and its late report is then absorbed.
struct Bookkeeping {
  explicit Bookkeeping(CallbackStats& stats) : stats(stats) {}

  // Caller holds mutex.
  static void drop_stale(std::deque<SteadyClock::time_point>& begun, SteadyClock::time_point now) {
    while (!begun.empty() && now - begun.front() > late_report) begun.pop_front();
  }

  CallbackStats& stats;
  std::mutex mutex;
  std::unordered_map<std::string, std::int64_t> waiting;  // reported, not yet begun, by name
  std::unordered_map<std::string, std::deque<SteadyClock::time_point>>
      unreported;                     // begun before any report
  std::vector<std::uint64_t> tokens;  // entries running on the owner thread, innermost last
};

}  // namespace

gui::UiQueue::Observer callback_observer(CallbackStats& stats) {
  auto books = std::make_shared<Bookkeeping>(stats);
  gui::UiQueue::Observer observer;
  observer.submitted = [books](const std::string& name) {
    {
      std::lock_guard lock(books->mutex);
      if (const auto it = books->unreported.find(name); it != books->unreported.end()) {
        Bookkeeping::drop_stale(it->second, SteadyClock::now());
        const bool absorbed = !it->second.empty();
        if (absorbed) it->second.pop_front();
        if (it->second.empty()) books->unreported.erase(it);
        if (absorbed) return;  // already counted when it began
      }
      ++books->waiting[name];
    }
    books->stats.note_submit();
  };
  observer.began = [books](const std::string& name) {
    bool reported = false;
    {
      std::lock_guard lock(books->mutex);
      if (const auto it = books->waiting.find(name); it != books->waiting.end()) {
        reported = true;
        if (--it->second == 0) books->waiting.erase(it);
      } else {
        auto& begun = books->unreported[name];
        const auto now = SteadyClock::now();
        Bookkeeping::drop_stale(begun, now);
        begun.push_back(now);
      }
    }
    if (!reported) books->stats.note_submit();
    books->tokens.push_back(books->stats.begin(name));
  };
  observer.ended = [books](const std::string&, gui::UiQueue::Clock::duration) {
    if (books->tokens.empty()) return;
    const std::uint64_t token = books->tokens.back();
    books->tokens.pop_back();
    books->stats.end(token);
  };
  return observer;
}

void instrument_executor(gui::UiQueue& queue, CallbackStats& stats) {
  queue.set_observer(callback_observer(stats));
}

}  // namespace trazzo::perf
