#include "live/live_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/mirrored_ring.hpp"

namespace trazzo::live {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
double usable_period(double p) { return p > 0 ? p : 0.0; }

struct Free {
  void operator()(double* p) const { std::free(p); }
};
using Array = std::unique_ptr<double[], Free>;

// Resizes `array` to `count` doubles, keeping its contents; the added part is left unset.
template <class Array>
void resize(Array& array, std::size_t count) {
  auto* grown = static_cast<double*>(
      std::realloc(array.get(), std::max<std::size_t>(count, 1) * sizeof(double)));
  if (!grown) throw std::bad_alloc();
  (void)array.release();
  array.reset(grown);
}

// The rows of a ring's smallest unit: one unit of the system's mapping per slot.
std::size_t ring_unit() {
  static const std::size_t unit = platform::MirroredRing::granularity() / sizeof(double);
  return unit;
}

// The rows of a ring of at most `rows` rows: whole units, where that gives up no more than a
// small part of them; 0 where it would.
std::size_t ring_rows(std::size_t rows, std::size_t part) {
  return rows >= part * ring_unit() ? rows / ring_unit() * ring_unit() : 0;
}
}  // namespace

std::size_t LiveMemory::take(std::size_t wanted, bool made) {
  std::size_t used = used_.load();
  std::size_t granted = 0;
  do {
    const std::size_t derived = std::min(derived_.load(), used);
    const std::size_t held = used - std::min(used, retiring_.load());
    // Arrays about to go (retiring) have nothing more made of them.
    const double arrays =
        static_cast<double>(std::max<std::size_t>(held - std::min(held, derived), 1));
    const double cost_per_byte = made ? 1.0 : 1.0 + static_cast<double>(derived) / arrays;
    const auto room = held < budget_ ? static_cast<double>(budget_ - held) / cost_per_byte : 0.0;
    granted = std::min(wanted, static_cast<std::size_t>(room));
  } while (granted > 0 && !used_.compare_exchange_weak(used, used + granted));
  return granted;
}

std::shared_ptr<const void> LiveMemory::charge(const std::shared_ptr<LiveMemory>& memory,
                                               std::size_t bytes) {
  if (!memory) return nullptr;
  memory->derived_ += bytes;
  memory->take_anyway(bytes);
  ++memory->charges_;
  ++memory->charges_held_;
  return std::shared_ptr<const void>(nullptr, [memory, bytes](const void*) {
    memory->give_back(bytes);
    memory->derived_ -= bytes;
    --memory->charges_held_;
  });
}

// One allocation of `cap` rows: the times, the seconds from the first row, then each
// channel's run. What it holds counts against `memory` until the last holder lets go.
struct LiveBuffer::Block {
  Block(std::size_t cap, std::size_t slots, std::shared_ptr<LiveMemory> memory, std::size_t charged)
      : cap(cap), memory(std::move(memory)), charged(charged) {
    try {
      resize(values, slots * cap);
    } catch (...) {
      if (this->memory) this->memory->give_back(charged);
      throw;
    }
  }
  Block(std::vector<platform::MirroredRing> rings, std::shared_ptr<LiveMemory> memory,
        std::size_t charged)
      : cap(rings.front().size() / sizeof(double)),
        rings(std::move(rings)),
        memory(std::move(memory)),
        charged(charged) {}
  ~Block() {
    if (!memory) return;
    // Rings give back the memory no other ring made of them still maps.
    std::size_t freed = rings.empty() ? charged : 0;
    for (platform::MirroredRing& ring : rings) freed += ring.release();
    if (retired) memory->retired_gone(freed);
    memory->give_back(freed);
  }
  // The buffer lets go of the arrays; tables that show them may hold them a while longer.
  void retire() {
    if (memory && !retired) memory->retire(charged);
    retired = true;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  double* slot(std::size_t s) const {
    return rings.empty() ? values.get() + s * cap : reinterpret_cast<double*>(rings[s].data());
  }
  // Whether each slot is a ring of `cap` rows mapped twice: row i and i + cap are one.
  bool ring() const { return !rings.empty(); }
  double* t() const { return slot(0); }
  double* since_first() const { return slot(1); }
  double* run(std::size_t channel) const { return slot(2 + channel); }

  std::size_t cap;
  Array values;
  std::vector<platform::MirroredRing> rings;  // one per slot, instead of `values`
  const std::shared_ptr<LiveMemory> memory;
  std::size_t charged;  // bytes counted against memory
  bool retired = false;
};

LiveBuffer::LiveBuffer(std::vector<std::string> columns, double retention_s, double period,
                       std::size_t byte_budget, std::shared_ptr<LiveMemory> memory)
    : frame_period(usable_period(period)),
      columns_(std::move(columns)),
      max_rows_(std::max<std::size_t>(1, byte_budget / row_bytes(columns_.size()))),
      memory_(std::move(memory)),
      retention_s_(retention_s) {
  const std::size_t first = std::min(initial_rows, max_rows_);
  if (memory_) memory_->take_anyway(first * row_bytes());
  block_ = std::make_shared<Block>(first, ncols() + 2, memory_, memory_ ? first * row_bytes() : 0);
}

LiveBuffer::~LiveBuffer() {
  if (block_) block_->retire();
}

std::size_t LiveBuffer::cap() const { return block_ ? block_->cap : 0; }

std::size_t LiveBuffer::capacity() const {
  std::lock_guard lock(lock_);
  return cap();
}

std::optional<std::int64_t> LiveBuffer::origin() const {
  std::lock_guard lock(lock_);
  return origin_;
}

std::optional<double> LiveBuffer::first_time() const {
  std::lock_guard lock(lock_);
  return first_time_;
}

void LiveBuffer::set_rows(std::size_t begin, std::size_t end) {
  if (ring()) {
    if (begin >= cap()) {  // the same rows, a ring's length back
      begin -= cap();
      end -= cap();
      ring_base_ += cap();
      forget_doubled_pages(cap(), cap());  // the second halves now hold no rows of their own
      forgotten_front_ = 0;
    }
    // The first halves' pages below the rows written past the seam: those rows are reached
    // through the second halves.
    const std::size_t chunk = std::max(ring_unit(), cap() / step_part / ring_unit() * ring_unit());
    const std::size_t front = end > cap() ? (end - cap()) / chunk * chunk : 0;
    if (front > forgotten_front_) {
      forget_doubled_pages(forgotten_front_, front - forgotten_front_);
      forgotten_front_ = front;
    }
  }
  begin_ = begin;
  end_ = end;
  size_ = end - begin;
}

bool LiveBuffer::ring() const { return block_ && block_->ring(); }

std::size_t LiveBuffer::room() const {
  if (!block_) return 0;
  if (!ring()) return cap() - end_;
  // The rows kept leave the rings' slack free, and new rows go no further than a ring's
  // length past the oldest row a window still held shows.
  const std::size_t kept = end_ - begin_;
  const std::size_t most = ring_rows_kept();
  std::uint64_t oldest = ring_base_ + begin_;
  forget_let_go_windows();
  for (const Hold& hold : holds_) oldest = std::min(oldest, hold.first);
  const std::uint64_t behind = ring_base_ + end_ - oldest;
  if (kept >= most || behind >= cap()) return 0;
  return std::min(most - kept, static_cast<std::size_t>(cap() - behind));
}

void LiveBuffer::forget_doubled_pages(std::size_t from, std::size_t rows) {
  for (const platform::MirroredRing& ring : block_->rings)
    ring.forget_pages(from * sizeof(double), rows * sizeof(double));
}

void LiveBuffer::forget_let_go_windows() const {
  const auto let_go = std::erase_if(holds_, [](const Hold& hold) { return hold.owner.expired(); });
  // Whoever let go of a window last read its rows before: their reads come before our writes.
  if (let_go) std::atomic_thread_fence(std::memory_order_acquire);
}

void LiveBuffer::keep_slack(std::size_t rows) {
  const std::size_t most = ring_rows_kept();
  const std::size_t kept = end_ - begin_;
  if (kept + rows <= most) return;
  const std::size_t drop = std::min(kept, kept + rows - most);
  set_rows(begin_ + drop, end_);
  dropped_for_budget += static_cast<std::int64_t>(drop);
}

bool LiveBuffer::arrays_held() const {
  if (block_.use_count() > 1) return true;
  // Whoever let go of the arrays last read them before: their reads come before our writes.
  std::atomic_thread_fence(std::memory_order_acquire);
  return false;
}

void LiveBuffer::compact() {
  if (begin_ == 0) return;
  const std::size_t keep = end_ - begin_;
  for (std::size_t s = 0; s < ncols() + 2; ++s) {
    double* run = block_->slot(s);
    std::memmove(run, run + begin_, keep * sizeof(double));
  }
  set_rows(0, keep);
}

void LiveBuffer::grow(std::size_t cap) {
  const std::size_t old_cap = block_->cap;
  if (memory_) {
    const std::size_t granted = memory_->take((cap - old_cap) * row_bytes());
    const std::size_t rows = granted / row_bytes();
    memory_->give_back(granted - rows * row_bytes());
    if (rows == 0) return;
    cap = old_cap + rows;
  }
  try {
    resize(block_->values, (ncols() + 2) * cap);
  } catch (...) {
    if (memory_) memory_->give_back((cap - old_cap) * row_bytes());
    throw;
  }
  if (memory_) block_->charged += (cap - old_cap) * row_bytes();
  // Each run moves up to its new stride, the last first, so no run is overwritten before it
  // moved.
  double* base = block_->values.get();
  for (std::size_t s = ncols() + 2; s-- > 1;)
    std::memmove(base + s * cap, base + s * old_cap, end_ * sizeof(double));
  block_->cap = cap;
}

void LiveBuffer::shrink(std::size_t cap) {
  const std::size_t old_cap = block_->cap;
  const std::size_t keep = std::min(end_, cap);
  const std::size_t from = end_ - keep;
  // Each run moves down to its new stride, the first first: no run is overwritten before it
  // moved.
  double* base = block_->values.get();
  for (std::size_t s = 0; s < ncols() + 2; ++s)
    std::memmove(base + s * cap, base + s * old_cap + from, keep * sizeof(double));
  resize(block_->values, (ncols() + 2) * cap);
  block_->cap = cap;
  if (memory_) {
    memory_->give_back((old_cap - cap) * row_bytes());
    block_->charged -= (old_cap - cap) * row_bytes();
  }
  set_rows(0, keep);
  dropped_for_budget += static_cast<std::int64_t>(from);
}

void LiveBuffer::move_to_new_arrays(std::size_t cap, bool reduced, std::size_t own_rows) {
  // The current arrays' room goes to the new ones: the readers holding them let go soon.
  if (block_) block_->retire();
  // Rings made of rings keep the rows that move over in the memory they are in, where the
  // system shares it: those rows take no new room, and leave no more than the rest of the
  // current rings to the readers.
  const std::size_t moved = std::min(end_ - begin_, cap);
  const bool shared = ring() && !no_rings_ && ring_rows(cap, step_part) > 0 &&
                      platform::MirroredRing::shares_memory();
  std::size_t charged = 0;
  if (memory_) {
    std::size_t granted = 0;
    if (shared) {
      // Handed over: what the new rings do not share comes back below.
      memory_->retired_gone(moved * row_bytes());
      granted = moved * row_bytes();
    } else {
      // The rows that move over take the room of the arrays they leave, within the budget but
      // for a small part of them at most (none where `cap` is reduced already), so that the
      // window never falls at once; only the room beyond them is for new rows, and leaves room
      // for what those will be made into. Reduced rings take all of `cap`: they keep their
      // slack free beside the rows.
      const bool to_rings = !no_rings_ && ring_rows(cap, step_part) > 0;
      const std::size_t surely =
          (reduced ? (to_rings ? cap : moved) : moved - moved / step_part) * row_bytes();
      granted = memory_->take(moved * row_bytes(), true);
      if (granted < surely) {
        memory_->take_anyway(surely - granted);
        granted = surely;
      }
    }
    if (granted == moved * row_bytes()) granted += memory_->take((cap - moved) * row_bytes());
    if (shared) {
      // Past the rows that stay shown while readers hold the current rings, the new ones keep
      // their slack free, even past the budget: the buffer then gives back a little at a time.
      // Whole units just large enough: rings that move on at their most rows keep their length,
      // and the memory does not creep past the budget with each move.
      const std::size_t slack = (moved + step_part - 2) / (step_part - 1);
      const std::size_t least_rows = (moved + slack + ring_unit() - 1) / ring_unit() * ring_unit();
      if (granted < least_rows * row_bytes()) {
        memory_->take_anyway(least_rows * row_bytes() - granted);
        granted = least_rows * row_bytes();
      }
    }
    cap = granted / row_bytes();
    // Room for a few rows whatever the memory has left: the newest must find a place.
    const std::size_t least = std::min(initial_rows, max_rows_);
    if (cap < least) {
      memory_->take_anyway((least - cap) * row_bytes());
      cap = least;
    }
    memory_->give_back(granted - std::min(granted, cap * row_bytes()));
    charged = cap * row_bytes();
  }
  std::size_t keep = std::min(end_ - begin_, cap);
  std::vector<platform::MirroredRing> rings;
  if (ring()) {
    // Rings made of rings hold the rows where they were within their pages.
    const std::size_t ring_cap = no_rings_ ? 0 : ring_rows(cap, step_part);
    if (ring_cap > 0) rings = rings_from(ring_cap, end_ - std::min(keep, ring_cap), own_rows);
  } else {
    rings = make_rings(cap);
  }
  if (!rings.empty()) {
    const std::size_t ring_cap = rings.front().size() / sizeof(double);
    if (memory_) {
      memory_->give_back((cap - ring_cap) * row_bytes());
      charged = ring_cap * row_bytes();
    }
    cap = ring_cap;
  }
  keep = std::min(keep, cap);
  const std::size_t from = end_ - keep;
  std::shared_ptr<Block> block;
  try {
    block = rings.empty() ? std::make_shared<Block>(cap, ncols() + 2, memory_, charged)
                          : std::make_shared<Block>(std::move(rings), memory_, charged);
  } catch (...) {
    if (block_) {  // the buffer keeps its arrays
      if (memory_) memory_->retired_gone(block_->charged - (shared ? moved * row_bytes() : 0));
      block_->retired = false;
    }
    throw;
  }
  const bool shares = block->ring() && block->rings.front().shared_bytes() > 0;
  if (shared && memory_) {
    // The rows the new rings copied after all: the current rings keep that memory.
    std::size_t shared_bytes = 0;
    if (block->ring())
      for (const platform::MirroredRing& ring : block->rings) shared_bytes += ring.shared_bytes();
    const std::size_t copied = moved * row_bytes() - std::min(moved * row_bytes(), shared_bytes);
    memory_->retire(copied);
    memory_->take_anyway(copied);
  }
  const std::size_t start = block_ && block_->ring() && block->ring() ? from % ring_unit() : 0;
  if (block_ && !(block_->ring() && block->ring()))
    for (std::size_t s = 0; s < ncols() + 2; ++s)
      std::copy_n(block_->slot(s) + from, keep, block->slot(s));
  // The readers of the current rings map back what they read: the shared pages count once.
  if (shares) forget_doubled_pages(0, 2 * block_->cap);
  dropped_for_budget += static_cast<std::int64_t>(from - begin_);
  block_ = std::move(block);
  if (shares)
    rows_shared_at(start, keep, from);
  else
    rows_at(start, keep);
}

void LiveBuffer::rows_at(std::size_t start, std::size_t keep) {
  ring_limit_ = std::numeric_limits<std::size_t>::max();
  holds_.clear();
  ring_base_ = 0;
  forgotten_front_ = 0;
  set_rows(start, start + keep);
}

void LiveBuffer::rows_shared_at(std::size_t start, std::size_t keep, std::size_t from) {
  // Windows still held of the rings before show the shared rows in the same memory: the new
  // rows go past them as before. Windows of none of them no longer hold the new rings back.
  const std::uint64_t first_kept = ring_base_ + from;
  std::erase_if(holds_,
                [&](const Hold& hold) { return hold.owner.expired() || hold.last <= first_kept; });
  for (Hold& hold : holds_) hold.first = std::max(hold.first, first_kept);
  ring_limit_ = std::numeric_limits<std::size_t>::max();
  ring_base_ = first_kept - start;
  forgotten_front_ = 0;
  set_rows(start, start + keep);
}

void LiveBuffer::grow_rings(std::size_t target) {
  // Growth by less than a small part of the rings does not pay for moving the window: at the
  // budget, the rings stay as they are.
  const std::size_t least = std::max(ring_unit(), cap() / step_part);
  if (target < cap() + least) return;
  std::size_t granted = (target - cap()) * row_bytes();
  if (memory_) granted = memory_->take(granted);
  const std::size_t added = ring_rows(granted / row_bytes(), 1);
  const std::size_t kept_bytes = added >= least ? added * row_bytes() : 0;
  if (memory_) memory_->give_back(granted - kept_bytes);
  if (kept_bytes == 0) return;
  // Rings that share their memory grow into new rings made of them; the readers keep these.
  if (arrays_held() || platform::MirroredRing::shares_memory()) {
    if (memory_) memory_->give_back(kept_bytes);
    move_to_new_arrays(cap() + added);
    return;
  }
  std::vector<platform::MirroredRing> rings = make_rings(cap() + added);
  if (rings.empty()) {
    if (memory_) memory_->give_back(kept_bytes);
    return;
  }
  // Slot by slot, each old ring going before the next slot moves: growing holds one slot
  // twice at most.
  const std::size_t kept = end_ - begin_;
  for (std::size_t s = 0; s < ncols() + 2; ++s) {
    std::copy_n(block_->slot(s) + begin_, kept, reinterpret_cast<double*>(rings[s].data()));
    platform::MirroredRing old = std::exchange(block_->rings[s], std::move(rings[s]));
  }
  block_->cap += added;
  if (memory_) block_->charged += kept_bytes;
  rows_at(0, kept);
}

std::vector<platform::MirroredRing> LiveBuffer::make_rings(std::size_t rows) {
  std::vector<platform::MirroredRing> rings;
  const std::size_t ring_cap = no_rings_ ? 0 : ring_rows(rows, step_part);
  if (ring_cap == 0) return rings;
  for (std::size_t s = 0; s < ncols() + 2; ++s) {
    auto ring = platform::MirroredRing::create(ring_cap * sizeof(double));
    if (!ring) {  // the system maps none: the arrays stay plain
      no_rings_ = true;
      return {};
    }
    rings.push_back(std::move(*ring));
  }
  return rings;
}

std::vector<platform::MirroredRing> LiveBuffer::rings_from(std::size_t ring_cap, std::size_t from,
                                                           std::size_t own_rows) {
  std::vector<platform::MirroredRing> rings;
  const std::size_t start = from % ring_unit();
  const std::size_t own_from = std::max(from, end_ - std::min(own_rows, end_));
  for (std::size_t s = 0; s < ncols() + 2; ++s) {
    auto ring = platform::MirroredRing::create_from(ring_cap * sizeof(double), block_->rings[s],
                                                    from * sizeof(double), start * sizeof(double),
                                                    (own_from - from) * sizeof(double));
    if (!ring) {  // the system maps none: the arrays become plain
      no_rings_ = true;
      return {};
    }
    std::copy_n(block_->slot(s) + own_from, end_ - own_from,
                reinterpret_cast<double*>(ring->data()) + start + (own_from - from));
    rings.push_back(std::move(*ring));
  }
  return rings;
}

std::size_t LiveBuffer::window_start() const {
  if (end_ == begin_) return begin_;
  const double* t = block_->t();
  const double cutoff = t[end_ - 1] - retention_s_.load();
  return static_cast<std::size_t>(std::lower_bound(t + begin_, t + end_, cutoff) - t);
}

void LiveBuffer::trim() { set_rows(window_start(), end_); }

void LiveBuffer::give_back_excess() {
  if (!memory_ || !memory_->over_budget()) {
    far_past_budget_ = false;
    return;
  }
  const std::size_t least = std::min(initial_rows, max_rows_);
  if (cap() <= least || end_ == begin_) return;
  const std::uint64_t charges = memory_->charges();
  if (charges < give_back_after_charges_) return;
  // The arrays give back the excess, a small part of their rows at most each time, so that the
  // window stays near the largest that fits instead of swinging; what is made of the rows
  // (lines) shrinks with them once it is made anew. Rings, whose rows free only their share of
  // the lines, and only a refresh later, give back an excess that stayed small at a pace of the
  // stream's own time, which the refreshes do not set; one that was large (more lines were
  // plotted) goes with each refresh until the memory is within its budget.
  const std::size_t held = memory_->held();
  const std::size_t excess = held - std::min(held, memory_->budget());
  far_past_budget_ = far_past_budget_ || excess > memory_->budget() / paced_excess_part;
  const bool paced = ring() && !far_past_budget_;
  const double now = block_->t()[end_ - 1];
  if (paced && gave_back_at_ && now >= *gave_back_at_ && now - *gave_back_at_ < paced_every_s)
    return;
  give_back_after_charges_ = charges + memory_->charges_held();
  gave_back_at_ = now;
  const std::size_t excess_rows = (excess + row_bytes() - 1) / row_bytes();
  const std::size_t part = paced ? paced_part : give_back_part;
  const std::size_t target = cap() - std::min(cap() - least, std::min(excess_rows, cap() / part));
  if (target >= cap()) return;
  trim();
  if (ring()) {
    // Rings keep fewer rows, so that less is made of them, instead of moving the window to
    // smaller rings; they move only once a quarter of them would stay unused.
    const std::size_t kept = end_ - begin_;
    ring_limit_ = kept - std::min(kept, cap() - target);
    keep_slack(0);
    if (ring_limit_ < cap() - cap() / 4)  // rings that keep at least as many rows
      move_to_new_arrays(ring_limit_ + ring_limit_ / (step_part - 1) + ring_unit(), true);
  } else if (arrays_held()) {
    move_to_new_arrays(target, true);
  } else {
    compact();
    shrink(target);
  }
}

std::size_t LiveBuffer::rows_that_fit() const {
  const std::size_t charged = memory_ ? memory_->charged() : 0;
  if (charged == 0 || shown_rows_ == 0) return std::numeric_limits<std::size_t>::max();
  const std::size_t held = memory_->held();
  const std::size_t left = memory_->budget() - std::min(held, memory_->budget());
  return shown_rows_ + left / ((charged + shown_rows_ - 1) / shown_rows_);
}

void LiveBuffer::grow_for(std::size_t rows) {
  const std::size_t wanted = end_ - begin_ + rows;
  if (ring() && wanted <= ring_rows_at_most()) return;
  // The arrays keep room for a quarter of the window beyond it, so that moving the window's
  // rows, which costs the whole window, comes once per quarter of a window of new rows, and the
  // arrays stay in proportion to the window.
  const std::size_t target = std::max(cap(), std::min(max_rows_, wanted + wanted / 4));
  if (ring()) {
    grow_rings(target);
    return;
  }
  if (!block_ || arrays_held()) {
    move_to_new_arrays(target);
    return;
  }
  compact();
  if (target > cap()) grow(target);
  // Arrays grown large enough go round rings from now on.
  if (!no_rings_ && ring_rows(cap(), step_part) > 0) move_to_new_arrays(cap());
}

void LiveBuffer::make_room(std::size_t rows) {
  give_back_excess();
  if (rows <= room()) return;
  trim();
  grow_for(rows);
  if (ring()) {
    // Within the budget, rings kept to fewer rows take the new ones, as far as the lines made of
    // them will fit: the window stays at the largest that fits instead of swinging about it.
    if (!memory_ || !memory_->over_budget())
      ring_limit_ = std::max(ring_limit_, std::min(end_ - begin_ + rows, rows_that_fit()));
    keep_slack(rows);
    if (std::min(rows, ring_rows_kept()) <= room()) return;
    // A reader still holds rows the new ones would overwrite: it keeps these rings, and the
    // rows move on to new ones (which no reader holds yet) or to arrays.
    move_to_new_arrays(cap());
    if (ring()) {
      keep_slack(rows);
      return;
    }
  }
  if (end_ + rows <= cap()) return;
  // At the budget: drop the oldest rows, a small part of the arrays, so that the window stays
  // near the largest that fits while moves stay rare. The arrays are the buffer's own here:
  // they are new, or nobody else held them.
  const std::size_t drop =
      std::min(end_ - begin_, std::max(end_ + rows - cap(), cap() / step_part));
  set_rows(begin_ + drop, end_);
  compact();
  dropped_for_budget += static_cast<std::int64_t>(drop);
}

void LiveBuffer::push(double t, std::optional<std::span<const double>> row) {
  make_room(1);
  if (!first_time_) first_time_ = t;
  const std::size_t n = end_;
  block_->t()[n] = t;
  block_->since_first()[n] = t - *first_time_;
  for (std::size_t c = 0; c < ncols(); ++c) block_->run(c)[n] = row ? (*row)[c] : NaN;
  ++stored_;
  set_rows(begin_, n + 1);
}

void LiveBuffer::notice(TimeNotice n) {
  notices_.push_back(n);
  has_notices_ = true;
}

std::vector<LiveBuffer::TimeNotice> LiveBuffer::take_time_notices() {
  std::lock_guard lock(lock_);
  has_notices_ = false;
  return std::exchange(notices_, {});
}

void LiveBuffer::set_aside(std::int64_t rows) {
  dropped_out_of_order += rows;
  unplaced_ += rows;
}

double LiveBuffer::gap_time(double before, double after) const {
  // Where the first missing frame was due, unless the stamps wandered closer than that.
  const double due = before + grid_period_;
  return due < after ? due : before + (after - before) / 2;
}

void LiveBuffer::break_where_missing(double t) {
  const double last = block_->t()[end_ - 1];
  const Missing missing = frames_missing_before(t, last);
  if (!missing.frames) return;
  if (missing.rows_back == 0 || !insert_gap_row(missing.rows_back))
    push(gap_time(last, t), std::nullopt);
  ++gaps;
}

bool LiveBuffer::insert_gap_row(std::size_t rows_back) {
  if (rows_back >= end_ - begin_) return false;
  // Rows a window handed out shows stay as they are while it is held: the buffer goes on in
  // new arrays, which nobody holds yet.
  if (stored_ - rows_back < shown_ && arrays_held()) move_to_new_arrays(cap(), false, rows_back);
  make_room(1);
  if (rows_back >= end_ - begin_) return false;  // the rows went for the budget meanwhile
  const std::size_t at = end_ - rows_back;
  for (std::size_t s = 0; s < ncols() + 2; ++s) {
    double* run = block_->slot(s);
    std::memmove(run + at + 1, run + at, rows_back * sizeof(double));
  }
  const double t = gap_time(block_->t()[at - 1], block_->t()[at + 1]);
  block_->t()[at] = t;
  block_->since_first()[at] = t - *first_time_;
  for (std::size_t c = 0; c < ncols(); ++c) block_->run(c)[at] = NaN;
  ++stored_;
  set_rows(begin_, end_ + 1);
  return true;
}

void LiveBuffer::store(double rel, std::optional<std::span<const double>> row) {
  if (end_ > begin_) break_where_missing(rel);
  push(rel, row);
  ++frames;
  ++version_;
}

void LiveBuffer::restart_rows() {
  set_rows(end_, end_);  // windows handed out keep their rows
  restart_grid();
  spacing_rows_ = 0;
  gapped_rows_ = 0;
  repeat_run_ = unplaced_ = 0;
}

std::optional<std::size_t> LiveBuffer::row_at(double rel) const {
  const double* t = block_->t();
  const double* at = std::lower_bound(t + begin_, t + end_, rel);
  if (at == t + end_ || *at != rel) return std::nullopt;
  return static_cast<std::size_t>(at - t);
}

bool LiveBuffer::row_holds(std::size_t i, std::optional<std::span<const double>> row) const {
  const std::size_t channels = ncols();
  if (!row) {
    for (std::size_t c = 0; c < channels; ++c)
      if (!std::isnan(block_->run(c)[i])) return false;
    return true;
  }
  const double* value = row->data();
  for (std::size_t c = 0; c < channels; ++c) {
    const double held = block_->run(c)[i];
    if (held != value[c] && !(std::isnan(held) && std::isnan(value[c]))) return false;
  }
  return true;
}

std::size_t LiveBuffer::end_of_copies(std::span<const double> t, std::span<const double> block,
                                      std::size_t row) const {
  const std::size_t count = t.size();
  std::size_t end = row + 1;
  while (end < count && t[end] == t[row]) ++end;
  for (std::size_t c = 0; c < ncols() && end > row + 1; ++c) {
    const double* run = block.data() + c * count;
    // Alike bits are alike values: each channel's run is checked whole, and only where its bits
    // differ (0 and -0, NaNs of other payloads, another value) value by value.
    if (std::memcmp(run + row, run + row + 1, (end - row - 1) * sizeof(double)) == 0) continue;
    const double value = run[row];
    std::size_t same = row + 1;
    while (same < end && (run[same] == value || (std::isnan(run[same]) && std::isnan(value))))
      ++same;
    end = same;
  }
  return end;
}

double LiveBuffer::far_ahead_after() const {
  return std::max(far_ahead_s, far_ahead_periods * stream_period());
}

void LiveBuffer::drop_new_time() {
  if (!new_time_) return;
  const NewTime run = std::move(*new_time_);
  new_time_.reset();
  const auto count = static_cast<std::int64_t>(run.rows.size());
  unplaced_ += count + run.unplaced;  // counted as dropped as they came
  if (run.ahead)
    notice({TimeNotice::Kind::lied_ahead, run.rows.front().t - block_->t()[end_ - 1], count});
}

void LiveBuffer::follow_new_time(double rel, std::optional<std::span<const double>> row,
                                 bool ahead) {
  if (new_time_ && ahead && new_time_->ahead) {
    // Frames ahead go on from those waiting; one out of order among them is dropped, one far
    // ahead of them is another time again.
    const double after = new_time_->rows.back().t;
    if (!(rel > after)) {
      ++dropped_out_of_order;
      ++new_time_->unplaced;
      return;
    }
    if (rel - after > far_ahead_after()) drop_new_time();
  } else if (new_time_ && new_time_->ahead != ahead) {
    drop_new_time();
  }
  if (!new_time_)
    new_time_ = NewTime{
        .ahead = ahead, .rows = {}, .unplaced = 0, .dropped_before = dropped_out_of_order.load()};
  // Counted as dropped while it waits: the rows go on from it only once the new time holds.
  ++dropped_out_of_order;
  new_time_->rows.push_back(
      {rel,
       row ? std::optional<std::vector<double>>(std::in_place, row->begin(), row->end())
           : std::nullopt,
       std::exchange(new_time_->unplaced, 0)});
  const auto& rows = new_time_->rows;
  if (static_cast<std::int64_t>(rows.size()) < restart_after ||
      rows.back().t - rows.front().t < restart_after_s)
    return;
  // The new time held: the rows go on from there.
  const NewTime run = std::move(*new_time_);
  new_time_.reset();
  const double last = block_->t()[end_ - 1];
  const double step = std::abs(run.rows.front().t - last);
  const auto count = static_cast<std::int64_t>(run.rows.size());
  dropped_out_of_order -= count;
  const std::int64_t set_aside_meanwhile = dropped_out_of_order.load() - run.dropped_before;
  tell_came_again();
  if (!run.ahead) {
    notice({TimeNotice::Kind::went_back, step, set_aside_meanwhile});
    restart_rows();
  } else if (step > retention_s_.load()) {
    notice({TimeNotice::Kind::went_ahead, step, set_aside_meanwhile});
  }
  for (const HeldRow& held : run.rows) {
    unplaced_ += held.came_before;
    store(held.t,
          held.values ? std::optional<std::span<const double>>(*held.values) : std::nullopt);
  }
  unplaced_ += run.unplaced;
}

bool LiveBuffer::follow_behind(double rel, std::optional<std::span<const double>> row) {
  const double last = block_->t()[end_ - 1];
  if (const auto held = row_at(rel)) {
    if (row_holds(*held, row)) {  // the same frame again
      ++dropped_out_of_order;
      return true;
    }
    // A frame at a time the table holds, with other values: the peer sent that time again
    // (its buffer re-sent, another status word), and the first values stay. At the last row's
    // time it is the end of such a stretch, else a time standing still. A row of no values
    // (a gap row) is a frame that did not come.
    if ((rel < last || came_again_ > 0) && !row_holds(*held, std::nullopt)) {
      ++dropped_out_of_order;
      ++came_again_;
      // Frames waiting at an earlier time that run into the table's times are the old time
      // coming back, not a new one.
      if (new_time_ && !new_time_->ahead) drop_new_time();
      return false;
    }
  }
  // Frames far behind those waiting at a new time are at yet another time.
  if (new_time_ && !new_time_->ahead && new_time_->rows.back().t - rel > far_ahead_after())
    drop_new_time();
  const bool goes_on =
      rel < last && (!new_time_ || new_time_->ahead || rel > new_time_->rows.back().t);
  if (!goes_on) {
    if (new_time_ && !new_time_->ahead && rel < last) {
      // Out of order among the frames waiting at the new time: it came all the same.
      ++dropped_out_of_order;
      ++new_time_->unplaced;
      return false;
    }
    set_aside(1);
    if (++repeat_run_ == restart_after && !told_repeats_) {
      told_repeats_ = true;
      notice({TimeNotice::Kind::stood_still, 0, repeat_run_});
    }
    return false;
  }
  follow_new_time(rel, row, false);
  return false;
}

void LiveBuffer::old_time_goes_on() {
  drop_new_time();
  repeat_run_ = 0;
  tell_came_again();
}

void LiveBuffer::tell_came_again() {
  if (came_again_ > 0) notice({TimeNotice::Kind::came_again, 0, std::exchange(came_again_, 0)});
}

bool LiveBuffer::take_row(double rel, std::optional<std::span<const double>> row) {
  if (end_ > begin_) {
    const double last = block_->t()[end_ - 1];
    if (!(rel > last)) return follow_behind(rel, row);
    // Far ahead of the stream's own clock, once its rows have shown one.
    if (spacings_seen_ > 0 && rel - last > far_ahead_after()) {
      follow_new_time(rel, row, true);
      return false;
    }
    old_time_goes_on();
  }
  store(rel, row);
  return false;
}

void LiveBuffer::append(double t, std::optional<std::span<const double>> row) {
  std::lock_guard lock(lock_);
  if (!std::isfinite(t)) {  // no time to place the row at
    set_aside(1);
    return;
  }
  if (!origin_) origin_ = static_cast<std::int64_t>(std::trunc(t));
  if (row && row->size() != ncols())
    throw std::invalid_argument("row has " + std::to_string(row->size()) + " values, expected " +
                                std::to_string(ncols()));
  take_row(t - static_cast<double>(*origin_), row);
}

void LiveBuffer::append_block(std::int64_t soc, std::span<const double> frac,
                              std::span<const double> block) {
  std::lock_guard lock(lock_);
  const std::size_t count = frac.size();
  if (!origin_) origin_ = soc;
  const double base = static_cast<double>(soc - *origin_);
  std::vector<double> t(count);
  for (std::size_t i = 0; i < count; ++i) t[i] = base + frac[i];
  if (block.size() != ncols() * count)
    throw std::invalid_argument("block has " + std::to_string(block.size()) + " values, expected " +
                                std::to_string(ncols() * count));
  if (count == 0) return;
  const bool follows_rows = end_ > begin_;
  const double last = follows_rows ? block_->t()[end_ - 1] : 0.0;
  if (follows_rows && !(t.front() > last && t.front() - last <= far_ahead_after())) {
    // Not simply after the last row: each row is taken as a frame of its own would be, and the
    // block changes the version once. Dropping a row the table holds changes no row, so the
    // copies of it that follow at its instant are dropped with it, unsought.
    const std::int64_t version = version_.load();
    std::vector<double> values(ncols());
    for (std::size_t i = 0; i < count;) {
      for (std::size_t c = 0; c < ncols(); ++c) values[c] = block[c * count + i];
      std::size_t next = i + 1;
      if (take_row(t[i], values)) {
        next = end_of_copies(t, block, i);
        dropped_out_of_order += static_cast<std::int64_t>(next - i - 1);
      }
      i = next;
    }
    if (version_.load() > version) version_ = version + 1;
    return;
  }
  if (follows_rows) old_time_goes_on();
  std::vector<std::size_t> kept;
  kept.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (!follows_rows || t[i] > last) kept.push_back(i);
  if (kept.size() < count) set_aside(static_cast<std::int64_t>(count - kept.size()));
  if (follows_rows) break_where_missing(t[kept.front()]);
  follow_block_rows(t, kept, follows_rows ? 1 : 0);
  if (kept.size() > max_rows_) {  // a block larger than the whole budget keeps its newest rows
    dropped_for_budget += static_cast<std::int64_t>(kept.size() - max_rows_);
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(max_rows_));
  }
  std::size_t m = kept.size();
  if (m == 0) return;
  make_room(m);
  if (m > room()) {  // the arrays could not grow to hold the block: its newest rows stay
    const std::size_t fit = room();
    dropped_for_budget += static_cast<std::int64_t>(m - fit);
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(fit));
    m = fit;
  }
  if (m == 0) return;
  if (!first_time_) first_time_ = t[kept.front()];
  const std::size_t n = end_;
  for (std::size_t j = 0; j < m; ++j) {
    block_->t()[n + j] = t[kept[j]];
    block_->since_first()[n + j] = t[kept[j]] - *first_time_;
  }
  for (std::size_t c = 0; c < ncols(); ++c) {
    double* run = block_->run(c) + n;
    const double* src = block.data() + c * count;
    for (std::size_t j = 0; j < m; ++j) run[j] = src[kept[j]];
  }
  stored_ += m;
  set_rows(begin_, n + m);
  frames += static_cast<std::int64_t>(m);
  ++version_;
}

double LiveBuffer::stream_period() const {
  const double claimed = frame_period.load();
  const std::size_t n = std::min(spacings_seen_, spacings_.size());
  if (!(claimed > 0) || n == 0) return usable_period(claimed);
  // The middle of the recent spacings: a few outages or wandering stamps leave it alone. It is
  // sought only where half of them are clearly longer than the claim.
  const auto longer =
      std::count_if(spacings_.begin(), spacings_.begin() + static_cast<std::ptrdiff_t>(n),
                    [&](double spacing) { return spacing >= slower_than_claim * claimed; });
  if (static_cast<std::size_t>(longer) <= n / 2) return claimed;
  std::array<double, spacing_count> recent = spacings_;
  const auto middle = recent.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(recent.begin(), middle, recent.begin() + static_cast<std::ptrdiff_t>(n));
  const double ratio = *middle / claimed;
  // A peer that sends every second (fourth, ...) frame of its claimed rate keeps that grid
  // exactly.
  const double whole = std::round(ratio);
  return std::abs(ratio - whole) < 0.05 * whole ? claimed * whole : *middle;
}

LiveBuffer::Missing LiveBuffer::frames_missing_before(double t, double last) {
  // The first spacing is judged by nothing: the rows have not shown their period yet.
  const bool period_known = spacings_seen_ > 0;
  if (!spacing_rows_) note_spacing_row(last);
  const double period = stream_period();
  if (period != grid_period_) {
    grid_period_ = period;
    restart_grid();
  }
  if (!grid_rows_) note_row(last, 0);
  // Frames that came since the last row but were set aside for their time came all the same.
  const std::int64_t came_between = std::exchange(unplaced_, 0);
  const std::int64_t last_frame = grid_[(grid_rows_ - 1) % grid_span].frame;
  Missing missing;
  if (period > 0 && period_known) {
    const double spacing = (t - last) / period - static_cast<double>(came_between);
    if (grid_rows_ >= settle_rows) {
      // Where the recent rows lay on the grid, in periods from the last row's frame, newest
      // first; the row is late by how far it lies past the middle of them.
      std::array<double, grid_span> offsets{};
      const std::size_t placed = std::min(grid_rows_, grid_span);
      double lo = std::numeric_limits<double>::infinity();
      double hi = -lo;
      const double per_period = 1 / period;
      for (std::size_t back = 0; back < placed; ++back) {
        const GridRow& row = grid_[(grid_rows_ - 1 - back) % grid_span];
        offsets[back] = (row.t - last) * per_period - static_cast<double>(row.frame - last_frame);
        lo = std::min(lo, offsets[back]);
        hi = std::max(hi, offsets[back]);
      }
      const std::span<const double> recent(offsets.data(), placed);
      const double late = spacing - 1 - (lo + hi) / 2;
      // Frames missing among the first rows put the rows after them late on the grid too.
      if (grid_rows_ <= first_rows_judged && (late > late_limit || grid_rows_ == first_rows_judged))
        missing = missing_among_first_rows(recent, spacing - 1);
      if (late > late_limit && !missing.frames)
        missing = place_missing(recent, spacing - 1, late, t);
    } else if (spacing > sure_gap) {
      missing.frames = std::llround(spacing) - 1;
    }
  }
  if (missing.frames) {
    // A spacing is not measured across a gap, unless the rows keep no other: rows that each
    // came after a gap row, a run of them long enough to tell, keep a longer period than the
    // grid counts in (the peer slowed down), which their mean spacing tells.
    if (gapped_rows_++ == 0) gapped_from_ = last;
    spacing_rows_ = 0;
    if (gapped_rows_ == spacing_span) {
      spacings_seen_ = 0;
      spacings_[spacings_seen_++] = (t - gapped_from_) / static_cast<double>(spacing_span);
      gapped_rows_ = 0;
    }
  } else {
    gapped_rows_ = 0;
  }
  // The rows the missing frames went before are counted after them.
  for (std::size_t back = 0; back < missing.rows_back; ++back)
    grid_[(grid_rows_ - 1 - back) % grid_span].frame += missing.frames;
  note_spacing_row(t);
  note_row(t, last_frame + 1 + came_between + missing.frames);
  // A later NaN row may go before this row, unless it follows one; rows after a NaN row found
  // late may take another.
  movable_rows_ = missing.frames ? missing.rows_back : std::min(movable_rows_ + 1, grid_span - 1);
  return missing;
}

LiveBuffer::Missing LiveBuffer::place_missing(std::span<const double> offsets, double row_offset,
                                              double late, double t) const {
  // Each count of frames near the one told, and each place they may have gone missing: the
  // count is the one that leaves the rows closest together on the grid. Places where the rows
  // then lie as close together as the rows before them do fit alike, since stamps wander that
  // far anyway: of those, the frames went missing in the widest spacing.
  const std::int64_t told = std::max<std::int64_t>(1, std::llround(late));
  const std::size_t most_back = std::min({movable_rows_, late_rows, offsets.size() - settle_rows});
  const auto [before_lo, before_hi] = std::minmax_element(
      offsets.begin() + static_cast<std::ptrdiff_t>(most_back) + 1, offsets.end());
  const double wander = *before_hi - *before_lo;
  std::array<double, 3 * grid_span> spreads{};
  std::array<std::int64_t, 3> counts{told, told - 1, told + 1};
  std::size_t best = 0;
  for (std::size_t n = 0; n < counts.size(); ++n) {
    const auto shift = static_cast<double>(counts[n]);
    for (std::size_t back = 0; back <= most_back; ++back) {
      double lo = row_offset - shift;
      double hi = lo;
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        const double offset = i < back ? offsets[i] - shift : offsets[i];
        lo = std::min(lo, offset);
        hi = std::max(hi, offset);
      }
      const std::size_t at = n * grid_span + back;
      spreads[at] = counts[n] >= 1 ? hi - lo : std::numeric_limits<double>::infinity();
      if (spreads[at] < spreads[best]) best = at;
    }
  }
  const std::size_t count = best / grid_span;
  const double fits = std::max(spreads[best], wander) + fit_tolerance;
  Missing found{counts[count], best % grid_span};
  double widest = 0;
  for (std::size_t back = 0; back <= most_back; ++back) {
    if (spreads[count * grid_span + back] > fits) continue;
    const double width = (back ? grid_time(back - 1) : t) - grid_time(back);
    if (width > widest) {
      found.rows_back = back;
      widest = width;
    }
  }
  return found;
}

LiveBuffer::Missing LiveBuffer::missing_among_first_rows(std::span<const double> offsets,
                                                         double row_offset) const {
  // Frames went missing after the first rows where those lie before all the rows after them
  // and the two lie most of a period apart: the place where they lie furthest apart.
  const std::size_t most_back = std::min(movable_rows_, offsets.size() - 1);
  Missing best;
  double best_apart = fit_tolerance;
  for (std::size_t back = 1; back <= most_back; ++back) {
    const auto split = offsets.begin() + static_cast<std::ptrdiff_t>(back);
    const auto [after_lo, after_hi] = std::minmax_element(offsets.begin(), split);
    const auto [before_lo, before_hi] = std::minmax_element(split, offsets.end());
    const double lo = std::min(*after_lo, row_offset);
    const double late = (lo + std::max(*after_hi, row_offset) - *before_lo - *before_hi) / 2;
    const double apart = lo - *before_hi;
    if (apart > best_apart && late > 0.5) {
      best = {std::max<std::int64_t>(1, std::llround(late)), back};
      best_apart = apart;
    }
  }
  return best;
}

void LiveBuffer::follow_block_rows(const std::vector<double>& t,
                                   const std::vector<std::size_t>& kept, std::size_t from) {
  // No gap row goes inside a block: its rows are counted one frame after another.
  for (std::size_t j = from; j < kept.size(); ++j) {
    const double tj = t[kept[j]];
    note_spacing_row(tj);
    note_row(tj, grid_rows_ ? grid_[(grid_rows_ - 1) % grid_span].frame + 1 : 0);
  }
  if (kept.size() > from) movable_rows_ = 0;
}

void LiveBuffer::note_row(double t, std::int64_t frame) {
  grid_[grid_rows_++ % grid_span] = {t, frame};
}

void LiveBuffer::note_spacing_row(double t) {
  if (spacing_rows_) {
    const std::size_t span = std::min(spacing_rows_, spacing_span);
    spacings_[spacings_seen_++ % spacings_.size()] =
        (t - spacing_times_[(spacing_rows_ - span) % spacing_times_.size()]) /
        static_cast<double>(span);
  }
  spacing_times_[spacing_rows_++ % spacing_times_.size()] = t;
}

void LiveBuffer::set_retention(double retention_s) {
  std::lock_guard lock(lock_);
  retention_s_ = retention_s;
  trim();
  ++version_;
}

void LiveBuffer::release() {
  std::lock_guard lock(lock_);
  if (block_) block_->retire();
  block_.reset();
  set_rows(0, 0);
  ++version_;
}

LiveBuffer::Snapshot LiveBuffer::snapshot() const {
  std::lock_guard lock(lock_);
  Snapshot s;
  s.version = version_.load();
  if (end_ == begin_) return s;
  const std::size_t start = window_start();
  const std::size_t k = end_ - start;
  s.t.assign(block_->t() + start, block_->t() + end_);
  s.data.resize(ncols() * k);
  for (std::size_t c = 0; c < ncols(); ++c)
    std::copy_n(block_->run(c) + start, k, s.data.begin() + static_cast<std::ptrdiff_t>(c * k));
  return s;
}

LiveBuffer::Window LiveBuffer::window() const {
  std::lock_guard lock(lock_);
  Window out;
  out.version = version_.load();
  out.values.resize(ncols());
  if (end_ == begin_) return out;
  const std::size_t start = window_start();
  const std::size_t k = end_ - start;
  shown_ = stored_;
  shown_rows_ = k;
  if (ring()) {
    // Later rows go round the ring past these only once the window is let go of.
    forget_let_go_windows();
    auto owner = std::make_shared<const std::shared_ptr<Block>>(block_);
    holds_.push_back({ring_base_ + start, ring_base_ + end_, owner});
    out.owner = std::move(owner);
  } else {
    out.owner = block_;
  }
  out.t = {block_->t() + start, k};
  out.since_first = {block_->since_first() + start, k};
  for (std::size_t c = 0; c < ncols(); ++c) out.values[c] = {block_->run(c) + start, k};
  return out;
}

}  // namespace trazzo::live
