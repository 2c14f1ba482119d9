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
    const double arrays = static_cast<double>(std::max<std::size_t>(used - derived, 1));
    const double cost_per_byte = 1.0 + static_cast<double>(derived) / arrays;
    const auto room = used < budget_ ? static_cast<double>(budget_ - used) / cost_per_byte : 0.0;
    granted = std::min(wanted, static_cast<std::size_t>(room));
  } while (granted > 0 && !used_.compare_exchange_weak(used, used + granted));
  return granted;
}

std::shared_ptr<const void> LiveMemory::charge(const std::shared_ptr<LiveMemory>& memory,
                                               std::size_t bytes) {
  if (!memory) return nullptr;
  memory->derived_ += bytes;
  memory->take_anyway(bytes);
  return std::shared_ptr<const void>(nullptr, [memory, bytes](const void*) {
    memory->give_back(bytes);
    memory->derived_ -= bytes;
  });
}

LiveBuffer::LiveBuffer(std::vector<std::string> columns, double retention_s, double period,
                       std::size_t byte_budget, std::shared_ptr<LiveMemory> memory)
    : frame_period(usable_period(period)),
      columns_(std::move(columns)),
      max_rows_(std::max<std::size_t>(1, byte_budget / ((columns_.size() + 1) * sizeof(double)))),
      memory_(std::move(memory)),
      retention_s_(retention_s) {
  const std::size_t first = std::min(initial_rows, max_rows_);
  if (memory_) memory_->take_anyway(first * row_bytes());
  resize(t_, first);
  resize(data_, ncols() * first);
  cap_ = first;
}

LiveBuffer::~LiveBuffer() {
  if (memory_) memory_->give_back(cap_ * row_bytes());
}

std::size_t LiveBuffer::capacity() const {
  std::lock_guard lock(lock_);
  return cap_;
}

std::optional<std::int64_t> LiveBuffer::origin() const {
  std::lock_guard lock(lock_);
  return origin_;
}

void LiveBuffer::grow(std::size_t cap) {
  if (memory_) {
    const std::size_t granted = memory_->take((cap - cap_) * row_bytes());
    const std::size_t rows = granted / row_bytes();
    memory_->give_back(granted - rows * row_bytes());
    if (rows == 0) return;
    cap = cap_ + rows;
  }
  const auto n = static_cast<std::size_t>(n_.load());
  try {
    resize(t_, cap);
    resize(data_, ncols() * cap);
  } catch (...) {
    if (memory_) memory_->give_back((cap - cap_) * row_bytes());
    throw;
  }
  // Each channel's run moves up to its new stride, the last first, so no run is overwritten
  // before it moved.
  for (std::size_t c = ncols(); c-- > 1;)
    std::memmove(data_.get() + c * cap, data_.get() + c * cap_, n * sizeof(double));
  cap_ = cap;
}

void LiveBuffer::shrink(std::size_t cap) {
  const auto n = static_cast<std::size_t>(n_.load());
  const std::size_t keep = std::min(n, cap);
  const std::size_t from = n - keep;
  std::memmove(t_.get(), t_.get() + from, keep * sizeof(double));
  // Each channel's run moves down to its new stride, the first first: no run is overwritten
  // before it moved.
  for (std::size_t c = 0; c < ncols(); ++c)
    std::memmove(data_.get() + c * cap, data_.get() + c * cap_ + from, keep * sizeof(double));
  resize(t_, cap);
  resize(data_, ncols() * cap);
  if (memory_) memory_->give_back((cap_ - cap) * row_bytes());
  cap_ = cap;
  n_ = static_cast<std::int64_t>(keep);
  dropped_for_budget += static_cast<std::int64_t>(from);
}

std::size_t LiveBuffer::window_start(std::size_t n) const {
  const double cutoff = t_[n - 1] - retention_s_.load();
  return static_cast<std::size_t>(std::lower_bound(t_.get(), t_.get() + n, cutoff) - t_.get());
}

void LiveBuffer::trim() {
  const auto n = static_cast<std::size_t>(n_.load());
  if (n == 0) return;
  const std::size_t start = window_start(n);
  if (start == 0) return;
  const std::size_t keep = n - start;
  std::memmove(t_.get(), t_.get() + start, keep * sizeof(double));
  for (std::size_t c = 0; c < ncols(); ++c) {
    double* run = data_.get() + c * cap_;
    std::memmove(run, run + start, keep * sizeof(double));
  }
  n_ = static_cast<std::int64_t>(keep);
}

void LiveBuffer::make_room(std::size_t rows) {
  auto n = static_cast<std::size_t>(n_.load());
  if (n + rows <= cap_) return;
  trim();
  n = static_cast<std::size_t>(n_.load());
  if (n + rows <= cap_) return;
  if (memory_ && memory_->over_budget() && cap_ >= 2 * initial_rows) {
    shrink(cap_ - cap_ / 4);
    n = static_cast<std::size_t>(n_.load());
  }
  if (cap_ < max_rows_) grow(std::min(max_rows_, std::max(cap_ * 2, n + rows)));
  if (n + rows <= cap_) return;
  // At the budget: drop the oldest rows, a quarter of the arrays at least, so that copies stay
  // rare.
  const std::size_t drop = std::min(n, std::max(n + rows - cap_, cap_ / 4));
  const std::size_t keep = n - drop;
  std::memmove(t_.get(), t_.get() + drop, keep * sizeof(double));
  for (std::size_t c = 0; c < ncols(); ++c) {
    double* run = data_.get() + c * cap_;
    std::memmove(run, run + drop, keep * sizeof(double));
  }
  n_ = static_cast<std::int64_t>(keep);
  dropped_for_budget += static_cast<std::int64_t>(drop);
}

void LiveBuffer::push(double t, std::optional<std::span<const double>> row) {
  make_room(1);
  const auto n = static_cast<std::size_t>(n_.load());
  t_[n] = t;
  for (std::size_t c = 0; c < ncols(); ++c) data_[c * cap_ + n] = row ? (*row)[c] : NaN;
  n_ = static_cast<std::int64_t>(n + 1);
}

void LiveBuffer::append(double t, std::optional<std::span<const double>> row) {
  std::lock_guard lock(lock_);
  if (!std::isfinite(t)) {  // no time to place the row at
    ++dropped_out_of_order;
    return;
  }
  if (!origin_) origin_ = static_cast<std::int64_t>(std::trunc(t));
  const double rel = t - static_cast<double>(*origin_);
  const auto n = static_cast<std::size_t>(n_.load());
  if (n > 0) {
    const double last = t_[n - 1];
    if (!(rel > last)) {
      ++dropped_out_of_order;
      return;
    }
    const double period = frame_period.load();
    if (period > 0 && rel - last > 1.5 * period) {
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
  auto n = static_cast<std::size_t>(n_.load());
  const double last = n > 0 ? t_[n - 1] : -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < count; ++i)
    if (t[i] > last) kept.push_back(i);
  if (kept.size() < count) dropped_out_of_order += static_cast<std::int64_t>(count - kept.size());
  if (block.size() != ncols() * count)
    throw std::invalid_argument("block has " + std::to_string(block.size()) + " values, expected " +
                                std::to_string(ncols() * count));
  const double period = frame_period.load();
  if (n > 0 && !kept.empty() && period > 0 && t[kept.front()] - last > 1.5 * period) {
    push(last + period, std::nullopt);
    ++gaps;
  }
  if (kept.size() > max_rows_) {  // a block larger than the whole budget keeps its newest rows
    dropped_for_budget += static_cast<std::int64_t>(kept.size() - max_rows_);
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(max_rows_));
  }
  std::size_t m = kept.size();
  if (m == 0) return;
  make_room(m);
  n = static_cast<std::size_t>(n_.load());
  if (m > cap_ - n) {  // the arrays could not grow to hold the block: its newest rows stay
    const std::size_t fit = cap_ - n;
    dropped_for_budget += static_cast<std::int64_t>(m - fit);
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(fit));
    m = fit;
  }
  for (std::size_t j = 0; j < m; ++j) t_[n + j] = t[kept[j]];
  for (std::size_t c = 0; c < ncols(); ++c) {
    double* run = data_.get() + c * cap_ + n;
    const double* src = block.data() + c * count;
    for (std::size_t j = 0; j < m; ++j) run[j] = src[kept[j]];
  }
  n_ = static_cast<std::int64_t>(n + m);
  frames += static_cast<std::int64_t>(m);
  ++version_;
}

void LiveBuffer::set_retention(double retention_s) {
  std::lock_guard lock(lock_);
  retention_s_ = retention_s;
  trim();
  ++version_;
}

void LiveBuffer::release() {
  std::lock_guard lock(lock_);
  if (memory_) memory_->give_back(cap_ * row_bytes());
  t_.reset();
  data_.reset();
  cap_ = 0;
  n_ = 0;
  ++version_;
}

LiveBuffer::Snapshot LiveBuffer::snapshot() const {
  std::lock_guard lock(lock_);
  Snapshot s;
  s.version = version_.load();
  const auto n = static_cast<std::size_t>(n_.load());
  if (n == 0) return s;
  const std::size_t start = window_start(n);
  const std::size_t k = n - start;
  s.t.assign(t_.get() + start, t_.get() + n);
  s.data.resize(ncols() * k);
  for (std::size_t c = 0; c < ncols(); ++c)
    std::copy_n(data_.get() + c * cap_ + start, k,
                s.data.begin() + static_cast<std::ptrdiff_t>(c * k));
  return s;
}

LiveBuffer::Channels LiveBuffer::channels() const {
  std::lock_guard lock(lock_);
  Channels out;
  out.version = version_.load();
  const auto n = static_cast<std::size_t>(n_.load());
  out.values.resize(ncols());
  if (n == 0) return out;
  const std::size_t start = window_start(n);
  out.t.assign(t_.get() + start, t_.get() + n);
  for (std::size_t c = 0; c < ncols(); ++c)
    out.values[c].assign(data_.get() + c * cap_ + start, data_.get() + c * cap_ + n);
  return out;
}

}  // namespace trazzo::live
