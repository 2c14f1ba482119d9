#include "live/live_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace trazzo::live {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
double usable_period(double p) { return p > 0 ? p : 0.0; }
}  // namespace

LiveBuffer::LiveBuffer(std::vector<std::string> columns, double retention_s, double period)
    : frame_period(usable_period(period)), columns_(std::move(columns)), retention_s_(retention_s) {
  grow(capacity_for(retention_s));
}

std::size_t LiveBuffer::capacity_for(double retention_s) const {
  const double period = frame_period.load();
  const double rate = period > 0 ? 1.0 / period : 60.0;
  const double rows = retention_s * rate * 1.25;
  // A huge or broken window must not ask for an absurd allocation up front.
  constexpr double max_rows = 1e9;
  const auto wanted = static_cast<std::size_t>(std::isfinite(rows) ? std::clamp(rows, 0.0, max_rows) : 0.0) + 64;
  return std::max<std::size_t>(1024, wanted);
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
  const auto n = static_cast<std::size_t>(n_.load());
  std::vector<double> t(cap);
  std::vector<double> data(ncols() * cap);
  std::copy_n(t_.begin(), n, t.begin());
  for (std::size_t c = 0; c < ncols(); ++c) std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(c * cap_), n, data.begin() + static_cast<std::ptrdiff_t>(c * cap));
  t_ = std::move(t);
  data_ = std::move(data);
  cap_ = cap;
}

std::size_t LiveBuffer::window_start(std::size_t n) const {
  const double cutoff = t_[n - 1] - retention_s_.load();
  return static_cast<std::size_t>(std::lower_bound(t_.begin(), t_.begin() + static_cast<std::ptrdiff_t>(n), cutoff) - t_.begin());
}

void LiveBuffer::trim() {
  const auto n = static_cast<std::size_t>(n_.load());
  if (n == 0) return;
  const std::size_t start = window_start(n);
  if (start == 0) return;
  const std::size_t keep = n - start;
  std::memmove(t_.data(), t_.data() + start, keep * sizeof(double));
  for (std::size_t c = 0; c < ncols(); ++c) {
    double* run = data_.data() + c * cap_;
    std::memmove(run, run + start, keep * sizeof(double));
  }
  n_ = static_cast<std::int64_t>(keep);
}

void LiveBuffer::push(double t, std::optional<std::span<const double>> row) {
  if (static_cast<std::size_t>(n_.load()) >= cap_) {
    trim();
    if (static_cast<std::size_t>(n_.load()) >= cap_) grow(cap_ * 2);
  }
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
    throw std::invalid_argument("row has " + std::to_string(row->size()) + " values, expected " + std::to_string(ncols()));
  push(rel, row);
  ++frames;
  ++version_;
}

void LiveBuffer::append_block(std::int64_t soc, std::span<const double> frac, std::span<const double> block) {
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
  const std::size_t m = kept.size();
  if (m == 0) return;
  n = static_cast<std::size_t>(n_.load());
  if (n + m > cap_) {
    trim();
    n = static_cast<std::size_t>(n_.load());
    if (n + m > cap_) grow(std::max(cap_ * 2, n + m));
  }
  for (std::size_t j = 0; j < m; ++j) t_[n + j] = t[kept[j]];
  for (std::size_t c = 0; c < ncols(); ++c) {
    double* run = data_.data() + c * cap_ + n;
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
  const std::size_t cap = capacity_for(retention_s);
  if (cap > cap_) grow(cap);
  trim();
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
  s.t.assign(t_.begin() + static_cast<std::ptrdiff_t>(start), t_.begin() + static_cast<std::ptrdiff_t>(n));
  s.data.resize(ncols() * k);
  for (std::size_t c = 0; c < ncols(); ++c)
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(c * cap_ + start), k, s.data.begin() + static_cast<std::ptrdiff_t>(c * k));
  return s;
}

}  // namespace trazzo::live
