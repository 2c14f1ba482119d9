#pragma once

#include <array>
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
// together. A buffer takes its part as its arrays grow; arrays give it back when the buffer and
// every table showing them let go of them. Arrays a buffer has left to the tables that show
// them are "retiring": they go once those tables are replaced, so the budget bounds what stays
// held (`held`), and a buffer may take their room for the arrays that replace them. A buffer
// that finds no more room keeps the arrays it has and drops its oldest rows instead; one that
// finds the memory past its budget (plotted lines grew) gives back the excess at once.
// Growth leaves room for what its rows will be made into, in the proportion the buffers' rows
// are made into lines now.
class LiveMemory {
 public:
  explicit LiveMemory(std::size_t budget_bytes) : budget_(budget_bytes) {}
  std::size_t budget() const { return budget_; }
  // Everything counted, retiring arrays too.
  std::size_t used() const { return used_.load(); }
  // What stays counted once the tables that hold retiring arrays are replaced.
  std::size_t held() const {
    const std::size_t used = used_.load();
    return used - std::min(used, retiring_.load());
  }
  void retire(std::size_t bytes) { retiring_ += bytes; }
  void retired_gone(std::size_t bytes) { retiring_ -= bytes; }
  // Takes `wanted` bytes of arrays, or as many as leave room for what they will be made into
  // (possibly none); returns how many it took.
  std::size_t take(std::size_t wanted);
  // Takes `bytes` even past the budget: a buffer's first few rows.
  void take_anyway(std::size_t bytes) { used_ += bytes; }
  void give_back(std::size_t bytes) {
    used_ -= bytes;
    released_ += bytes;
  }
  // Every byte given back so far: what the holders of live data have freed.
  std::size_t released() const { return released_.load(); }
  bool over_budget() const { return held() > budget_; }
  // Counts `bytes` of what is made of the buffers' rows elsewhere (a plotted line's points and
  // pyramid) for as long as the returned token is held.
  static std::shared_ptr<const void> charge(const std::shared_ptr<LiveMemory>& memory,
                                            std::size_t bytes);
  // How many charges were made so far.
  std::uint64_t charges() const { return charges_.load(); }

 private:
  const std::size_t budget_;
  std::atomic<std::size_t> used_{0};
  std::atomic<std::size_t> derived_{0};   // the part of used_ that charges hold
  std::atomic<std::size_t> retiring_{0};  // the part of used_ that retiring arrays hold
  std::atomic<std::size_t> released_{0};
  std::atomic<std::uint64_t> charges_{0};
};

// The rolling column store of one live device stream. Times are kept relative to a
// whole-second origin; each channel is one contiguous run, beside the times and the seconds
// from the first row stored (the stream's time axis). A missing frame gets one row of NaN. A
// frame is missing where the spacing before a row holds one (over 1.5 periods) and the row
// lies most of a period behind the grid that the earliest-placed rows since the last break
// set: uneven stamps, whose long spacings follow early rows, break nothing. The period is the
// one the configuration claims, or the longer one the rows keep (a peer that claims 60 frames
// a second and sends 30 loses none).
// Rows that a window handed out shows are never changed: later rows go after them, rows that
// leave the window are skipped, and only when the arrays are full are the window's rows moved,
// in place when nobody holds a window of them, else into new arrays while the readers keep
// theirs. A table of the window therefore costs no copy, and what an update costs follows
// what arrived, not the window.
// The arrays start small and grow with the rows that arrive, never from the rate a peer
// claims, up to `byte_budget` and what `memory` (when given) has left; a buffer at its budget
// drops its oldest rows to make room. Arrays that readers still hold count against `memory`
// until the last reader lets go.
// What is made of the rows elsewhere counts against the same memory: while the memory is past
// its budget, a buffer gives back that share of its arrays (its oldest rows) with the next row.
// Growth of arrays nobody else holds resizes them in place (realloc, which moves large blocks
// by remapping their pages) instead of copying into a second array.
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

  // The bytes one row takes: each channel, its time and its place on the time axis.
  static std::size_t row_bytes(std::size_t channels) { return (channels + 2) * sizeof(double); }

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

  // A copy of the retention window.
  Snapshot snapshot() const;
  // The retention window without a copy: arrays that stay as they are for as long as `owner`
  // is held, whatever arrives meanwhile.
  struct Window {
    std::shared_ptr<const void> owner;
    std::span<const double> t;                    // relative to origin
    std::span<const double> since_first;          // seconds from the first row stored
    std::vector<std::span<const double>> values;  // one per channel
    std::int64_t version = 0;
    std::size_t rows() const { return t.size(); }
  };
  Window window() const;
  // Lets go of every row and of the arrays' memory: a stream that gets no more rows.
  void release();
  std::size_t size() const { return size_.load(); }
  std::size_t capacity() const;
  std::size_t max_rows() const { return max_rows_; }
  std::size_t memory_budget() const {
    return memory_ ? memory_->budget() : max_rows_ * row_bytes();
  }

  // Whole seconds of the first row; none until a row arrived. Read it after a snapshot.
  std::optional<std::int64_t> origin() const;
  // The time of the first row stored, relative to origin; none until a row arrived.
  std::optional<double> first_time() const;
  std::int64_t version() const { return version_.load(); }

  std::atomic<double> frame_period;  // seconds; 0 means unset
  std::atomic<std::int64_t> frames{0};
  std::atomic<std::int64_t> gaps{0};
  std::atomic<std::int64_t> dropped_out_of_order{0};
  std::atomic<std::int64_t> dropped_for_budget{
      0};  // rows inside the window dropped to stay in budget

 private:
  struct Block;  // the arrays: times, seconds from the first row, then each channel's run

  // Whether a window handed out still holds the arrays, which must then stay as they are.
  bool arrays_held() const;
  // Gives back, out of the oldest rows, the share of the arrays that what the memory holds is
  // past its budget.
  void give_back_excess();
  // Moves the kept rows to the arrays' start (arrays nobody else holds).
  void compact();
  // Resizes the arrays nobody else holds to about `cap` rows, as far as the memory allows when
  // growing, keeping the newest rows when shrinking.
  void grow(std::size_t cap);
  void shrink(std::size_t cap);
  // New arrays of about `cap` rows with the newest kept rows that fit, leaving the current ones
  // to the readers that hold them.
  void move_to_new_arrays(std::size_t cap);
  void trim();
  // Room for `rows` more rows: the window trimmed, the arrays grown within the budget, else the
  // oldest rows dropped. Where the arrays cannot grow to `rows`, all rows go and the room is
  // the arrays' capacity.
  void make_room(std::size_t rows);
  void push(double t, std::optional<std::span<const double>> row);
  // The period of the stream's frames: the claimed frame_period, or the spacing the recent rows
  // kept where that is longer; 0 while no period is claimed (lock_ held).
  double stream_period() const;
  // Whether frames are missing before a row at `t` after the last at `last`, which the row then
  // follows on the grid of its run (lock_ held).
  bool frames_missing_before(double t, double last, double period);
  // Follows the rows `kept`[from..] of a block on the run's grid (lock_ held).
  void follow_block_rows(const std::vector<double>& t, const std::vector<std::size_t>& kept,
                         std::size_t from);
  void note_run_row(double t);
  void note_spacing(double spacing);
  std::size_t window_start() const;
  std::size_t ncols() const { return columns_.size(); }
  std::size_t cap() const;
  void set_rows(std::size_t begin, std::size_t end);

  std::size_t row_bytes() const { return row_bytes(ncols()); }

  const std::vector<std::string> columns_;
  const std::size_t max_rows_;
  const std::shared_ptr<LiveMemory> memory_;
  mutable std::mutex lock_;
  std::atomic<double> retention_s_;

  std::shared_ptr<Block> block_;
  std::size_t begin_ = 0;  // rows [begin_, end_) of the arrays are kept
  std::size_t end_ = 0;
  std::atomic<std::size_t> size_{0};
  std::optional<std::int64_t> origin_;
  std::optional<double> first_time_;
  // The gap rule's state. A run is the rows since the last frames found missing; its grid steps
  // at the stream's period from its earliest-placed row.
  static constexpr std::size_t spacing_span = 8;    // rows a spacing is the mean over
  static constexpr std::size_t spacing_count = 16;  // spacings the stream's period comes from
  static constexpr double late_limit = 0.8;         // periods behind the grid that miss a frame
  static constexpr double claim_slack = 1e-3;       // spacings this much over the claim keep to it
  std::array<double, spacing_span + 1> run_times_{};  // the run's latest rows, round and round
  std::size_t run_rows_ = 0;
  std::array<double, spacing_count> spacings_{};  // the latest spacings, round and round
  std::size_t spacings_seen_ = 0;
  double lateness_ = 0;  // seconds the last row lies behind its run's grid
  std::atomic<std::int64_t> version_{0};
  // The memory's charges when the buffer last gave back a share: what was made of the rows
  // before that shrinks when it is made anew, so the buffer gives back again only after that.
  std::optional<std::uint64_t> gave_back_at_charges_;
};

}  // namespace trazzo::live
