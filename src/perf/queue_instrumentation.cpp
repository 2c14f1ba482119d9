#include "perf/queue_instrumentation.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace trazzo::perf {

namespace {

// The queue reports submission only for entries posted to run now; a timer's entry is first
// seen when it begins. Counting the posted ones per name tells the two apart.
struct Bookkeeping {
  explicit Bookkeeping(CallbackStats& stats) : stats(stats) {}
  CallbackStats& stats;
  std::mutex mutex;
  std::unordered_map<std::string, std::int64_t> waiting;  // posted, not yet begun, by name
  std::vector<std::uint64_t> tokens;  // entries running on the owner thread, innermost last
};

}  // namespace

void instrument_executor(gui::UiQueue& queue, CallbackStats& stats) {
  auto books = std::make_shared<Bookkeeping>(stats);
  gui::UiQueue::Observer observer;
  observer.submitted = [books](const std::string& name) {
    {
      std::lock_guard lock(books->mutex);
      ++books->waiting[name];
    }
    books->stats.note_submit();
  };
  observer.began = [books](const std::string& name) {
    bool was_posted = false;
    {
      std::lock_guard lock(books->mutex);
      const auto it = books->waiting.find(name);
      if (it != books->waiting.end()) {
        was_posted = true;
        if (--it->second == 0) books->waiting.erase(it);
      }
    }
    if (!was_posted) books->stats.note_submit();
    books->tokens.push_back(books->stats.begin(name));
  };
  observer.ended = [books](const std::string&, gui::UiQueue::Clock::duration) {
    if (books->tokens.empty()) return;
    const std::uint64_t token = books->tokens.back();
    books->tokens.pop_back();
    books->stats.end(token);
  };
  queue.set_observer(std::move(observer));
}

}  // namespace trazzo::perf
