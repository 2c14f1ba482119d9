#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trazzo::live {

// The memory that the live buffers sharing it, and what is made of their rows, may hold
// together. A buffer takes its part as its arrays grow and gives it back when it ends; a
// buffer that finds no more room keeps the arrays it has and drops its oldest rows instead.
// Growth leaves room for what its rows will be made into, in the proportion the buffers' rows
// are made into tables and lines now.
class LiveMemory {
 public:
  explicit LiveMemory(std::size_t budget_bytes) : budget_(budget_bytes) {}
  std::size_t budget() const { return budget_; }
  std::size_t used() const { return used_.load(); }
  // Takes `wanted` bytes of arrays, or as many as leave room for what they will be made into
  // (possibly none); returns how many it took.
  std::size_t take(std::size_t wanted);
  // Takes `bytes` even past the budget: a buffer's first few rows.
  void take_anyway(std::size_t bytes) { used_ += bytes; }
  void give_back(std::size_t bytes) { used_ -= bytes; }
  bool over_budget() const { return used_.load() > budget_; }
  // Counts `bytes` of what is made of the buffers' rows elsewhere (a table published from
  // them, a plotted line's points and pyramid) for as long as the returned token is held.
  static std::shared_ptr<const void> charge(const std::shared_ptr<LiveMemory>& memory,
                                            std::size_t bytes);

 private:
  const std::size_t budget_;
  std::atomic<std::size_t> used_{0};
  std::atomic<std::size_t> derived_{0};  // the part of used_ that charges hold
};

// The rolling column store of one live device stream. Times are kept relative to a
// whole-second origin; each channel is one contiguous run. Rows older than the retention
// window are dropped by a copy-down that runs only when the arrays are full. A missing
// frame (a jump of more than 1.5 frame periods) gets one row of NaN.
// The arrays start small and grow with the rows that arrive, never from the rate a peer
// claims, up to `byte_budget` and what `memory` (when given) has left; a buffer at its budget
// drops its oldest rows to make room.
// What is made of the rows elsewhere counts against the same memory: while the memory is over
// its budget, a buffer whose arrays are full gives back a quarter of them instead of growing.
// Growth resizes each array in place (realloc, which moves large blocks by remapping their
// pages) instead of copying into a second array, so the buffer never holds more than its budget.
class LiveBuffer {
 public:
  static constexpr std::size_t default_byte_budget = 1024u << 20;
  static constexpr std::size_t initial_rows = 64;  // per device: a peer may claim many devices

  LiveBuffer(std::vector<std::string> columns, double retention_s, double frame_period,
             std::size_t byte_budget = default_byte_budget,
             std::shared_ptr<LiveMemory> memory = nullptr);
  // A buffer of the program's live streams: its budget is what `memory` allows them together.
  LiveBuffer(std::vector<std::string> columns, double retention_s, double frame_period,
             std::shared_ptr<LiveMemory> memory)
      : LiveBuffer(std::move(columns), retention_s, frame_period, memory->budget(), memory) {}
  ~LiveBuffer();
  LiveBuffer(const LiveBuffer&) = delete;
  LiveBuffer& operator=(const LiveBuffer&) = delete;

  struct Snapshot {
    std::vector<double> t;     // relative to origin
    std::vector<double> data;  // channel-major, ncols x t.size()
    std::int64_t version = 0;
    std::size_t rows() const { return t.size(); }
  };

  const std::vector<std::string>& columns() const { return columns_; }
  double retention_s() const { return retention_s_.load(); }
  void set_retention(double retention_s);

  // One row at epoch time `t`; no row stores NaN in every channel. Throws
  // std::invalid_argument when the row does not have one value per channel.
  void append(double t, std::optional<std::span<const double>> row);
  // Rows at soc + frac[i]; `block` is channel-major (ncols x frac.size()).
  void append_block(std::int64_t soc, std::span<const double> frac, std::span<const double> block);

  Snapshot snapshot() const;
  // The same window as one array per channel, which a table takes over without a second copy.
  struct Channels {
    std::vector<double> t;                    // relative to origin
    std::vector<std::vector<double>> values;  // one per channel
    std::int64_t version = 0;
    std::size_t rows() const { return t.size(); }
  };
  Channels channels() const;
  // Lets go of every row and of the arrays' memory: a stream that gets no more rows.
  void release();
  std::size_t size() const { return static_cast<std::size_t>(n_.load()); }
  std::size_t capacity() const;
  std::size_t max_rows() const { return max_rows_; }
  const std::shared_ptr<LiveMemory>& memory() const { return memory_; }
  std::size_t memory_budget() const {
    return memory_ ? memory_->budget() : max_rows_ * row_bytes();
  }

  // Whole seconds of the first row; none until a row arrived. Read it after a snapshot.
  std::optional<std::int64_t> origin() const;
  std::int64_t version() const { return version_.load(); }

  std::atomic<double> frame_period;  // seconds; 0 means unset
  std::atomic<std::int64_t> frames{0};
  std::atomic<std::int64_t> gaps{0};
  std::atomic<std::int64_t> dropped_out_of_order{0};
  std::atomic<std::int64_t> dropped_for_budget{
      0};  // rows inside the window dropped to stay in budget

 private:
  void grow(std::size_t cap);
  // Keeps the newest rows that fit in `cap` rows and gives the rest of the arrays back.
  void shrink(std::size_t cap);
  void trim();
  // Room for `rows` more rows: the window trimmed, the arrays grown within the budget, else the
  // oldest rows dropped. Where the arrays cannot grow to `rows`, all rows go and the room is
  // the arrays' capacity.
  void make_room(std::size_t rows);
  void push(double t, std::optional<std::span<const double>> row);
  std::size_t window_start(std::size_t n) const;
  std::size_t ncols() const { return columns_.size(); }

  std::size_t row_bytes() const { return (ncols() + 1) * sizeof(double); }

  const std::vector<std::string> columns_;
  const std::size_t max_rows_;
  const std::shared_ptr<LiveMemory> memory_;
  mutable std::mutex lock_;
  std::atomic<double> retention_s_;
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  using Array = std::unique_ptr<double[], Free>;

  std::size_t cap_ = 0;
  Array t_;
  Array data_;  // channel-major, ncols x cap_
  std::atomic<std::int64_t> n_{0};
  std::optional<std::int64_t> origin_;
  std::atomic<std::int64_t> version_{0};
};

}  // namespace trazzo::live
