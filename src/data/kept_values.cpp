#include "data/kept_values.hpp"

#include <algorithm>
#include <mutex>
#include <variant>

#include <tbb/parallel_for.h>

#include "platform/memory.hpp"

namespace trazzo::data {
namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
  FillValues values;
  std::size_t bytes = 0;
  Clock::time_point since;
};

std::size_t bytes_of(const FillValues& values) {
  return std::visit([](const auto& v) { return v.capacity() * sizeof(v[0]); }, values);
}

class Keeper {
 public:
  // A kept array of about `count` values, its contents and size as they were; else an empty one.
  template <class T>
  std::vector<T> take_kept(std::size_t count) {
    std::vector<T> taken;
    {
      const std::lock_guard lock(mutex_);
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        const auto* values = std::get_if<std::vector<T>>(&it->values);
        if (values == nullptr || values->capacity() < count ||
            values->capacity() - count > count / 16)
          continue;
        if (best == kept_.end() ||
            values->capacity() < std::get<std::vector<T>>(best->values).capacity())
          best = it;
      }
      if (best != kept_.end()) {
        taken = std::move(std::get<std::vector<T>>(best->values));
        bytes_ -= best->bytes;
        kept_.erase(best);
      }
    }
    return taken;
  }

  void keep(FillValues values) {
    const std::size_t bytes = bytes_of(values);
    if (bytes < kept_values_least || bytes > kept_values_bound) return;
    std::vector<Kept> dropped;  // freed after the lock is let go: returning pages takes time
    {
      const std::lock_guard lock(mutex_);
      while (bytes_ + bytes > kept_values_bound) {  // the oldest make room
        bytes_ -= kept_.front().bytes;
        dropped.push_back(std::move(kept_.front()));
        kept_.erase(kept_.begin());
      }
      kept_.push_back({std::move(values), bytes, Clock::now()});
      bytes_ += bytes;
    }
    cleanup_.schedule();
  }

  std::size_t bytes() {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }

  // Lets the arrays kept since before `before` go; true when some are still kept.
  bool release(Clock::time_point before) {
    std::vector<Kept> dropped;
    const std::lock_guard lock(mutex_);
    const auto old = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const Kept& kept) { return kept.since >= before; });
    for (auto it = kept_.begin(); it != old; ++it) bytes_ -= it->bytes;
    dropped.assign(std::make_move_iterator(kept_.begin()), std::make_move_iterator(old));
    kept_.erase(kept_.begin(), old);
    return !kept_.empty();
  }

 private:
  void release_expired() {
    if (release(Clock::now() - kept_values_time)) cleanup_.schedule();
  }

  std::mutex mutex_;
  std::vector<Kept> kept_;  // oldest first
  std::size_t bytes_ = 0;
  platform::MemoryCleanup cleanup_{[this] { release_expired(); }, kept_values_time};
};

// Never destroyed: columns held by other statics go after it at exit.
Keeper& keeper() {
  static Keeper* const instance = new Keeper;
  return *instance;
}

}  // namespace

template <class T>
std::vector<T> kept_values_or_room(std::size_t count) {
  std::vector<T> values = keeper().take_kept<T>(count);
  if (values.capacity() < count)
    values.reserve(count);
  else
    values.resize(count);  // shrinking writes nothing; growing clears only the rows added
  return values;
}
template std::vector<float> kept_values_or_room<float>(std::size_t);
template std::vector<double> kept_values_or_room<double>(std::size_t);

template <class T>
std::vector<T> values_to_fill(std::size_t count) {
  std::vector<T> values = kept_values_or_room<T>(count);
  if (values.size() != count) {
    // Fresh memory is made resident in one call rather than a fault for each page.
    platform::prefault_for_writing(values.data(), count * sizeof(T));
    values.resize(count);
  }
  return values;
}
template std::vector<float> values_to_fill<float>(std::size_t);
template std::vector<double> values_to_fill<double>(std::size_t);

void values_to_fill(std::span<FillValues> arrays, std::size_t count) {
  std::vector<std::span<char>> fresh;  // the memory of the arrays not kept, not yet resident
  for (FillValues& array : arrays) {
    std::visit(
        [&](auto& values) {
          using T = std::decay_t<decltype(values[0])>;
          values = kept_values_or_room<T>(count);
          if (values.size() == count) return;
          fresh.emplace_back(reinterpret_cast<char*>(values.data()), count * sizeof(T));
        },
        array);
  }
  platform::fault_in_together(fresh);
  tbb::parallel_for(std::size_t{0}, arrays.size(), [&](std::size_t i) {
    std::visit([&](auto& values) { values.resize(count); }, arrays[i]);
  });
}

void keep_values(std::vector<float>& values) { keeper().keep(std::move(values)); }
void keep_values(std::vector<double>& values) { keeper().keep(std::move(values)); }

std::size_t kept_values_bytes() { return keeper().bytes(); }

void release_kept_values() { keeper().release(Clock::time_point::max()); }

}  // namespace trazzo::data
