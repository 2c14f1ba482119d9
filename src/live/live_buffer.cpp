#include "live/live_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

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
}  // namespace

std::size_t LiveMemory::take(std::size_t wanted) {
  std::size_t used = used_.load();
  std::size_t granted = 0;
  do {
    const std::size_t derived = std::min(derived_.load(), used);
    const std::size_t held = used - std::min(used, retiring_.load());
    const double arrays = static_cast<double>(std::max<std::size_t>(used - derived, 1));
    const double cost_per_byte = 1.0 + static_cast<double>(derived) / arrays;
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
  return std::shared_ptr<const void>(nullptr, [memory, bytes](const void*) {
    memory->give_back(bytes);
    memory->derived_ -= bytes;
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
  ~Block() {
    if (!memory) return;
    if (retired) memory->retired_gone(charged);
    memory->give_back(charged);
  }
  // The buffer lets go of the arrays; tables that show them may hold them a while longer.
  void retire() {
    if (memory && !retired) memory->retire(charged);
    retired = true;
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  double* slot(std::size_t s) const { return values.get() + s * cap; }
  double* t() const { return slot(0); }
  double* since_first() const { return slot(1); }
  double* run(std::size_t channel) const { return slot(2 + channel); }

  std::size_t cap;
  Array values;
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
  begin_ = begin;
  end_ = end;
  size_ = end - begin;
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

void LiveBuffer::move_to_new_arrays(std::size_t cap) {
  // The current arrays' room goes to the new ones: the readers holding them let go soon.
  if (block_) block_->retire();
  std::size_t charged = 0;
  if (memory_) {
    const std::size_t granted = memory_->take(cap * row_bytes());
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
  std::shared_ptr<Block> block;
  try {
    block = std::make_shared<Block>(cap, ncols() + 2, memory_, charged);
  } catch (...) {
    if (block_) {  // the buffer keeps its arrays
      if (memory_) memory_->retired_gone(block_->charged);
      block_->retired = false;
    }
    throw;
  }
  const std::size_t keep = std::min(end_ - begin_, cap);
  const std::size_t from = end_ - keep;
  if (block_)
    for (std::size_t s = 0; s < ncols() + 2; ++s)
      std::copy_n(block_->slot(s) + from, keep, block->slot(s));
  dropped_for_budget += static_cast<std::int64_t>(from - begin_);
  block_ = std::move(block);
  set_rows(0, keep);
}

std::size_t LiveBuffer::window_start() const {
  if (end_ == begin_) return begin_;
  const double* t = block_->t();
  const double cutoff = t[end_ - 1] - retention_s_.load();
  return static_cast<std::size_t>(std::lower_bound(t + begin_, t + end_, cutoff) - t);
}

void LiveBuffer::trim() { set_rows(window_start(), end_); }

void LiveBuffer::give_back_excess() {
  const std::size_t least = std::min(initial_rows, max_rows_);
  if (!memory_ || !memory_->over_budget() || cap() <= least) return;
  if (gave_back_at_charges_ == memory_->charges()) return;
  gave_back_at_charges_ = memory_->charges();
  // What is made of the rows (lines) shrinks with them: the arrays shrink in the proportion
  // that brings everything back within the budget once it is made anew.
  const double share =
      static_cast<double>(memory_->budget()) / static_cast<double>(memory_->held());
  const auto target = std::max(least, static_cast<std::size_t>(static_cast<double>(cap()) * share));
  if (target >= cap()) return;
  trim();
  if (arrays_held()) {
    move_to_new_arrays(target);
  } else {
    compact();
    shrink(target);
  }
}

void LiveBuffer::make_room(std::size_t rows) {
  give_back_excess();
  if (end_ + rows <= cap()) return;
  trim();
  const std::size_t live = end_ - begin_;
  // The arrays keep room for a quarter of the window beyond it, so that moving the window's
  // rows, which costs the whole window, comes once per quarter of a window of new rows, and the
  // arrays stay in proportion to the window.
  const std::size_t wanted = live + rows;
  const std::size_t target = std::max(cap(), std::min(max_rows_, wanted + wanted / 4));
  if (!block_ || arrays_held()) {
    move_to_new_arrays(target);
  } else {
    compact();
    if (target > cap()) grow(target);
  }
  if (end_ + rows <= cap()) return;
  // At the budget: drop the oldest rows, a quarter of the arrays at least, so that moves stay
  // rare. The arrays are the buffer's own here: they are new, or nobody else held them.
  const std::size_t drop = std::min(end_ - begin_, std::max(end_ + rows - cap(), cap() / 4));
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
  set_rows(begin_, n + 1);
}

void LiveBuffer::append(double t, std::optional<std::span<const double>> row) {
  std::lock_guard lock(lock_);
  if (!std::isfinite(t)) {  // no time to place the row at
    ++dropped_out_of_order;
    return;
  }
  if (!origin_) origin_ = static_cast<std::int64_t>(std::trunc(t));
  const double rel = t - static_cast<double>(*origin_);
  if (end_ > begin_) {
    const double last = block_->t()[end_ - 1];
    if (!(rel > last)) {
      ++dropped_out_of_order;
      return;
    }
    const double period = stream_period();
    if (frames_missing_before(rel, last, period)) {
      push(last + period, std::nullopt);
      ++gaps;
    }
  }
  if (row && row->size() != ncols())
    throw std::invalid_argument("row has " + std::to_string(row->size()) + " values, expected " +
                                std::to_string(ncols()));
  push(rel, row);
  ++frames;
  ++version_;
}

void LiveBuffer::append_block(std::int64_t soc, std::span<const double> frac,
                              std::span<const double> block) {
  std::lock_guard lock(lock_);
  const std::size_t count = frac.size();
  if (!origin_) origin_ = soc;
  const double base = static_cast<double>(soc - *origin_);
  std::vector<double> t(count);
  for (std::size_t i = 0; i < count; ++i) t[i] = base + frac[i];
  std::vector<std::size_t> kept;
  kept.reserve(count);
  const double last =
      end_ > begin_ ? block_->t()[end_ - 1] : -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < count; ++i)
    if (t[i] > last) kept.push_back(i);
  if (kept.size() < count) dropped_out_of_order += static_cast<std::int64_t>(count - kept.size());
  if (block.size() != ncols() * count)
    throw std::invalid_argument("block has " + std::to_string(block.size()) + " values, expected " +
                                std::to_string(ncols() * count));
  if (!kept.empty()) {
    const double period = stream_period();
    const bool follows_rows = end_ > begin_;
    if (follows_rows && frames_missing_before(t[kept.front()], last, period)) {
      push(last + period, std::nullopt);
      ++gaps;
    }
    follow_block_rows(t, kept, follows_rows ? 1 : 0);
  }
  if (kept.size() > max_rows_) {  // a block larger than the whole budget keeps its newest rows
    dropped_for_budget += static_cast<std::int64_t>(kept.size() - max_rows_);
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(max_rows_));
  }
  std::size_t m = kept.size();
  if (m == 0) return;
  make_room(m);
  if (m > cap() - end_) {  // the arrays could not grow to hold the block: its newest rows stay
    const std::size_t fit = cap() - end_;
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
  set_rows(begin_, n + m);
  frames += static_cast<std::int64_t>(m);
  ++version_;
}

double LiveBuffer::stream_period() const {
  const double claimed = frame_period.load();
  const std::size_t n = std::min(spacings_seen_, spacings_.size());
  if (!(claimed > 0) || n == 0) return usable_period(claimed);
  // The upper quartile: a few outages leave it alone, and above the spacings' middle it keeps
  // the grid of a slower stream from falling behind its rows.
  // Most streams keep to their claim: the quartile is sought only where a quarter of the
  // spacings are longer than the claim and its stamps' rounding.
  const std::size_t rank = 3 * n / 4;
  const auto longer =
      std::count_if(spacings_.begin(), spacings_.begin() + static_cast<std::ptrdiff_t>(n),
                    [&](double s) { return s > claimed * (1 + claim_slack); });
  if (static_cast<std::size_t>(longer) < n - rank) return claimed;
  std::array<double, spacing_count> recent = spacings_;
  const auto quartile = recent.begin() + static_cast<std::ptrdiff_t>(rank);
  std::nth_element(recent.begin(), quartile, recent.begin() + static_cast<std::ptrdiff_t>(n));
  return std::max(claimed, *quartile);
}

bool LiveBuffer::frames_missing_before(double t, double last, double period) {
  if (!run_rows_) note_run_row(last);
  if (!(period > 0)) {
    note_run_row(t);
    return false;
  }
  // Rows ahead of the grid move it to them. A frame is missing where the spacing holds one
  // (more than one and a half periods) and the row is behind the grid by most of a period: a
  // long spacing after an early row, or stamps that wander without a grid, miss none.
  lateness_ = std::max(0.0, lateness_ + (t - last) - period);
  const bool missing = t - last > 1.5 * period && lateness_ > late_limit * period;
  if (missing) {
    // The run starts again at this row; the missing time still tells a stream slower than it
    // claims.
    lateness_ = 0;
    note_spacing(t - last);
    run_rows_ = 0;
  }
  note_run_row(t);
  return missing;
}

void LiveBuffer::follow_block_rows(const std::vector<double>& t,
                                   const std::vector<std::size_t>& kept, std::size_t from) {
  // No gap row goes inside a block: its last rows tell the stream's spacing, and the grid
  // starts again at its last row.
  if (kept.size() - from > spacing_span + spacing_count) {
    from = kept.size() - (spacing_span + spacing_count);
    run_rows_ = 0;
  }
  for (std::size_t j = from; j < kept.size(); ++j) note_run_row(t[kept[j]]);
  lateness_ = 0;
}

void LiveBuffer::note_run_row(double t) {
  if (run_rows_) {
    const std::size_t span = std::min(run_rows_, spacing_span);
    note_spacing((t - run_times_[(run_rows_ - span) % run_times_.size()]) /
                 static_cast<double>(span));
  }
  run_times_[run_rows_++ % run_times_.size()] = t;
}

void LiveBuffer::note_spacing(double spacing) {
  spacings_[spacings_seen_++ % spacings_.size()] = spacing;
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
  out.owner = block_;
  out.t = {block_->t() + start, k};
  out.since_first = {block_->since_first() + start, k};
  for (std::size_t c = 0; c < ncols(); ++c) out.values[c] = {block_->run(c) + start, k};
  return out;
}

}  // namespace trazzo::live
