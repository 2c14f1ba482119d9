#include "formats/parquet/fresh_columns.hpp"

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <type_traits>

#include "data/kept_values.hpp"
#include "formats/parquet/parallel.hpp"
#include "platform/memory.hpp"

namespace trazzo::formats::parquet {

namespace {

constexpr uintptr_t kStripeBytes = uintptr_t{1} << 20;

}  // namespace

std::vector<ScheduledWork> schedule_work(const std::vector<Column>& columns, size_t rows,
                                         std::vector<ChunkTask>& tasks) {
  const size_t count = columns.size();
  std::vector<size_t> width(count);  // bytes per row
  for (size_t c = 0; c < count; ++c) width[c] = memory_width(columns[c].physical_type);
  std::vector<size_t> decode_order(count);
  std::iota(decode_order.begin(), decode_order.end(), size_t{0});
  std::stable_sort(decode_order.begin(), decode_order.end(),
                   [&](size_t a, size_t b) { return width[a] > width[b]; });
  std::vector<size_t> place(count);  // in decode_order
  for (size_t p = 0; p < decode_order.size(); ++p) place[decode_order[p]] = p;
  // Stable: a column's chunks stay in row order, as the joining of their texts needs.
  std::stable_sort(tasks.begin(), tasks.end(), [&](const ChunkTask& a, const ChunkTask& b) {
    return place[a.column] < place[b.column];
  });
  constexpr size_t kColumnsAhead = 8;
  const size_t ahead = std::min(kColumnsAhead, decode_order.size());
  // A column's memory is taken up by a thread for every few MiB of it, spread over the chunks
  // decoded meanwhile: one thread alone, descheduled now and then under load, was at times
  // still at it when the column's chunks came.
  constexpr size_t kMemoryPerThread = size_t{4} << 20;
  const auto memory_work = [&](size_t c) {
    return std::max<size_t>(1, rows * width[c] / kMemoryPerThread);
  };
  std::vector<ScheduledWork> schedule;
  for (size_t p = 0; p < ahead; ++p)
    schedule.insert(schedule.end(), memory_work(decode_order[p]), {true, decode_order[p]});
  for (size_t p = 0, t = 0; p < decode_order.size(); ++p) {
    const size_t first = t;
    while (t < tasks.size() && tasks[t].column == decode_order[p]) ++t;
    const size_t later = p + ahead < decode_order.size() ? decode_order[p + ahead] : 0;
    const size_t memory = p + ahead < decode_order.size() ? memory_work(later) : 0;
    // Memory item m goes before the chunk at m / memory of the way through this column's.
    for (size_t m = 0, k = first; m < memory || k < t;) {
      if (m < memory && (k == t || (k - first) * memory >= m * (t - first))) {
        schedule.push_back({true, later});
        ++m;
      } else {
        schedule.push_back({false, k++});
      }
    }
  }
  return schedule;
}

FreshColumns::FreshColumns(std::vector<Column>& columns, size_t rows)
    : columns_(columns), rows_(rows), rooms_(columns.size()), resident_(columns.size()) {
  for (size_t c = 0; c < columns_.size(); ++c) {
    Column& column = columns_[c];
    with_storage_type(column.physical_type, [&](auto tag) {
      using T = decltype(tag);
      if constexpr (std::is_same_v<T, std::string_view>) {
        column.data = Strings{};
      } else {
        // Every row is written by the decoding, so the values of a kept array may stay as
        // they are.
        std::vector<T> values;
        if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
          values = data::kept_values_or_room<T>(rows_);
        else
          values.reserve(rows_);
        if (values.size() != rows_) {
          Room& room = rooms_[c];
          room.first = reinterpret_cast<uintptr_t>(values.data());
          room.end = room.first + rows_ * sizeof(T);
          room.stripes =
              (room.end - (room.first & ~(kStripeBytes - 1)) + kStripeBytes - 1) / kStripeBytes;
        }
        column.data = std::move(values);
      }
    });
  }
  for (size_t c = 0; c < columns_.size(); ++c) resident_[c] = rooms_[c].stripes == 0;
}

// Makes one more stripe of column c's room resident; false when none is left to take. The
// thread that ends the last one sizes the column, which clears memory already resident.
bool FreshColumns::make_stripe_resident(size_t c) {
  Room& room = rooms_[c];
  if (room.taken.load(std::memory_order_relaxed) >= room.stripes) return false;
  const size_t stripe = room.taken.fetch_add(1);
  if (stripe >= room.stripes) return false;
  const uintptr_t base = (room.first & ~(kStripeBytes - 1)) + stripe * kStripeBytes;
  const uintptr_t first = std::max(base, room.first);
  platform::fault_in_fresh(reinterpret_cast<char*>(first),
                           std::min(base + kStripeBytes, room.end) - first);
  if (room.resident.fetch_add(1) + 1 == room.stripes) {
    std::visit(
        [&](auto& values) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(values)>, Strings>)
            values.resize(rows_);  // within its capacity: nothing moves
        },
        columns_[c].data);
    {
      std::lock_guard lock(resident_mutex_);
      resident_[c] = true;
    }
    made_resident_.notify_all();
  }
  return true;
}

void FreshColumns::run(std::span<const ChunkTask> tasks, std::span<const ScheduledWork> schedule,
                       unsigned threads,
                       const std::function<void(size_t task, size_t worker)>& decode) {
  // A chunk whose column is not resident once no stripe of it is left to take is put aside, and
  // the thread goes on with the work after it: the threads with the column's last stripes in
  // hand are, under load, now and then descheduled for milliseconds, and every thread waiting
  // for them sat idle. The chunks put aside are taken up again, by whichever thread comes first,
  // once their column is resident; only those left at the end are waited for.
  std::deque<size_t> put_aside;  // tasks; guarded by resident_mutex_
  bool failed = false;           // likewise: the others stop taking work
  std::atomic<size_t> next{0};
  // A task put aside whose column is resident now (with `wait`, once one is, while any is left),
  // else none.
  const auto take_put_aside = [&](bool wait) -> std::optional<size_t> {
    std::unique_lock lock(resident_mutex_);
    const auto ready = [&] {
      return std::find_if(put_aside.begin(), put_aside.end(),
                          [&](size_t t) { return resident_[tasks[t].column]; });
    };
    if (wait) {
      made_resident_.wait(
          lock, [&] { return failed || put_aside.empty() || ready() != put_aside.end(); });
    }
    const auto found = ready();
    if (failed || found == put_aside.end()) return std::nullopt;
    const size_t t = *found;
    put_aside.erase(found);
    return t;
  };
  const auto work = [&](size_t worker) {
    for (;;) {
      if (const std::optional<size_t> t = take_put_aside(false)) {
        decode(*t, worker);
        continue;
      }
      const size_t i = next.fetch_add(1);
      if (i >= schedule.size()) break;
      if (schedule[i].memory) {
        while (make_stripe_resident(schedule[i].index)) {
        }
        continue;
      }
      const size_t t = schedule[i].index;
      while (make_stripe_resident(tasks[t].column)) {
      }
      {
        const std::lock_guard lock(resident_mutex_);
        if (failed) return;
        if (!resident_[tasks[t].column]) {
          put_aside.push_back(t);
          continue;
        }
      }
      decode(t, worker);
    }
    while (const std::optional<size_t> t = take_put_aside(true)) decode(*t, worker);
  };
  parallel_for(threads, threads, [&](size_t, size_t worker) {
    try {
      work(worker);
    } catch (...) {
      {
        const std::lock_guard lock(resident_mutex_);
        failed = true;
      }
      next = schedule.size();
      made_resident_.notify_all();
      throw;
    }
  });
}

}  // namespace trazzo::formats::parquet
