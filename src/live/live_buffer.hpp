#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace trazzo::platform {
class MirroredRing;
}

namespace trazzo::live {

// The memory that the live buffers sharing it, and what is made of their rows, may hold
// together. A buffer takes its part as its arrays grow; arrays give it back when the buffer and
// every table showing them let go of them. Arrays a buffer has left to the tables that show
// them are "retiring": they go once those tables are replaced, so the budget bounds what stays
// held (`held`), and a buffer may take their room for the arrays that replace them. A buffer
// that finds no more room keeps the arrays it has and drops its oldest rows instead; one that
// finds the memory past its budget (plotted lines grew) gives back the excess, a little at a
// time.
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
  // (possibly none); returns how many it took. Rows made into lines already (`made`: rows that
  // move to new arrays) leave no such room.
  std::size_t take(std::size_t wanted, bool made = false);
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
  // The part of used() that charges hold.
  std::size_t charged() const { return derived_.load(); }
  // How many charges were made so far, and how many are held now.
  std::uint64_t charges() const { return charges_.load(); }
  std::size_t charges_held() const { return charges_held_.load(); }

 private:
  const std::size_t budget_;
  std::atomic<std::size_t> used_{0};
  std::atomic<std::size_t> derived_{0};   // the part of used_ that charges hold
  std::atomic<std::size_t> retiring_{0};  // the part of used_ that retiring arrays hold
  std::atomic<std::size_t> released_{0};
  std::atomic<std::uint64_t> charges_{0};
  std::atomic<std::size_t> charges_held_{0};
};

// The rolling column store of one live device stream. Times are kept relative to a
// whole-second origin; each channel is one contiguous run, beside the times and the seconds
// from the first row stored (the stream's time axis). A missing frame gets one row of NaN.
// Frames are counted on the stream's grid: each row takes the next frame number, and a row
// that lies most of a period behind the middle of where its recent rows lay on the grid
// counts the frames its stamp says should have come in between. Stamps that wander up to most
// of a period off the grid therefore break nothing. Where they wander, a lost frame is often
// told only by one of the next few rows: the NaN row then goes where the frames fit the grid
// best, between the rows whose stamps the missing frames lie between (the widest spacing where
// two places fit alike), and the rows after it move one place on. Rows no window handed out
// shows move in place; rows a window still held shows stay as they are for it, and the buffer
// goes on in new arrays. The rows first counted on a grid (after a start or a restart) are
// judged again once it has settled: rows that lie before all the rows after them, their
// middles more than half a period apart, had frames missing after them. The period is the
// one the configuration claims, or the longer one the rows keep (a peer that claims 240
// frames a second and sends 60 loses none); until the rows have shown it, only a spacing too
// long for any wandering breaks the line, and the first spacing breaks nothing.
// Rows that keep a longer period than the grid counts in (a peer that slowed down) are each
// after a gap row until a run of them shows their period; the grid then counts in that.
// A frame at a time the table already holds is dropped and counted, whatever its values: the
// first values stay (a peer re-sending what it sent, or its buffer with other values or status
// words); those with other values are told once the stream goes on after the last row, and
// they never make a new time. A stream whose time moves on is followed once the new time holds:
// frames far ahead of the stream, or going on behind its last row, wait while the frames
// after them go on from the old time; when a second of them has gone on at the new time and
// the old time has not come back, the rows go on from there (after a NaN row, or from the
// start where the time went back), else they are set aside as a lie. Frames out of order among
// those waiting still came; frames far behind them are at yet another time. Each such event is
// kept as a `TimeNotice` for the stream to tell.
// Rows that a window handed out shows are never changed: later rows go after them, rows that
// leave the window are skipped, and only when the arrays are full are the window's rows moved,
// in place when nobody holds a window of them, else into new arrays while the readers keep
// theirs. A table of the window therefore costs no copy, and what an update costs follows
// what arrived, not the window.
// Arrays of more than a few pages of rows are rings, each mapped twice back to back (where the
// system can), so that the window's rows stay one span as they go round: at the budget the
// oldest row goes as each new one comes, over rows no window still held shows. The rings keep
// a sixteenth of their rows free for the rows that arrive while a reader holds a window; only a
// reader that holds one longer makes the rows move to new rings. Rings that grow, shrink or
// move on are made of the current ones, and where the system can, the rows they keep stay in
// the memory they are in: only the rows that readers alone still show stay beside them, and
// no row is dropped for the move.
// The arrays start small and grow with the rows that arrive, never from the rate a peer
// claims, up to `byte_budget` and what `memory` (when given) has left; a buffer at its budget
// drops its oldest rows to make room. Arrays that readers still hold count against `memory`
// until the last reader lets go.
// What is made of the rows elsewhere counts against the same memory: while the memory is past
// its budget, a buffer gives back that share of its arrays (its oldest rows) with the next row,
// a small part of them at a time. Rings keep that many fewer rows instead, so that less is made
// of them, and move to smaller rings only once a quarter of them would stay unused; within the
// budget they take the new rows again.
// Growth of plain arrays nobody else holds resizes them in place (realloc, which moves large
// blocks by remapping their pages) instead of copying into a second array; rings that copy
// what they keep, where nobody else holds them, grow a slot at a time, so that growing holds
// no more than one slot twice.
class LiveBuffer {
 public:
  static constexpr std::size_t default_byte_budget = 1024u << 20;
  static constexpr std::size_t initial_rows = 64;  // per device: a peer may claim many devices
  // At the budget, the arrays drop at most this part of their rows at once, and rings keep it
  // free.
  static constexpr std::size_t step_part = 16;
  // Past the budget (what is made of the rows grew), the arrays give back at most this part of
  // their rows at once, each time what was made of them has been made anew.
  static constexpr std::size_t give_back_part = 32;
  // Past it by no more than this part of the budget since they were last within it, rings give
  // back at most `paced_part` of their rows each `paced_every_s` of the stream's time, however
  // often the lines are made anew: the window shown falls by a few per cent at most over
  // seconds, at any refresh rate.
  static constexpr std::size_t paced_excess_part = 8;
  static constexpr std::size_t paced_part = 128;
  static constexpr double paced_every_s = 1.0;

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

  // Something that happened to the stream's time, for the user to hear of.
  struct TimeNotice {
    enum class Kind {
      went_back,    // the rows start again at an earlier time
      went_ahead,   // the rows go on at a time past the window, which no longer shows the old
      lied_ahead,   // frames stamped far ahead of the stream were set aside
      stood_still,  // frames in a row carried the time of the frame before them
      came_again,   // frames at times the rows hold came again with other values
    };
    Kind kind;
    double step_s = 0;           // how far the time went (seconds)
    std::int64_t set_aside = 0;  // frames dropped for their time meanwhile
  };
  // Frames in a row at a new time, over at least this many seconds of their own, before the
  // rows go on at their time (a burst of datagrams come late, or a glitch of a few frames
  // stamped ahead, does not); frames in a row repeating a time before that is told.
  static constexpr std::int64_t restart_after = 5;
  static constexpr double restart_after_s = 1.0;
  // A frame this far after the last row (and this many periods) is at a new time.
  static constexpr double far_ahead_s = 10.0;
  static constexpr double far_ahead_periods = 10.0;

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
  // What happened to the stream's time since the last call, oldest first.
  std::vector<TimeNotice> take_time_notices();
  bool has_time_notices() const { return has_notices_.load(); }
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
  // Whether the arrays are rings.
  bool ring() const;
  // How many rows may go after the last without changing a row kept or shown by a window
  // still held.
  std::size_t room() const;
  // Drops the windows whose owners were all let go of from those that hold rows of the rings.
  void forget_let_go_windows() const;
  // Takes rows [from, from + rows) of each ring's halves (whole units) out of the resident set.
  void forget_doubled_pages(std::size_t from, std::size_t rows);
  // The most rows rings hold: their slack stays free.
  std::size_t ring_rows_at_most() const { return cap() - cap() / step_part; }
  // The most rows rings keep: fewer where what is made of them took the memory for more.
  std::size_t ring_rows_kept() const { return std::min(ring_rows_at_most(), ring_limit_); }
  // Drops the oldest rows of rings so that `rows` more leave a small part of them free: the
  // rows that arrive while a reader holds a window.
  void keep_slack(std::size_t rows);
  // Rings of about `rows` rows, one per slot; none where the system maps none or they would
  // be too small to pay.
  std::vector<platform::MirroredRing> make_rings(std::size_t rows);
  // Gives back, out of the oldest rows, the share of the arrays that what the memory holds is
  // past its budget.
  void give_back_excess();
  // The most rows whose lines the memory has room for: the rows the latest window showed, and
  // as many more as what is left of the budget pays for at the share of it the lines take now.
  std::size_t rows_that_fit() const;
  // Moves the kept rows to the arrays' start (arrays nobody else holds).
  void compact();
  // Resizes the arrays nobody else holds to about `cap` rows, as far as the memory allows when
  // growing, keeping the newest rows when shrinking.
  void grow(std::size_t cap);
  void shrink(std::size_t cap);
  // New arrays of about `cap` rows with the newest kept rows that fit, leaving the current ones
  // to the readers that hold them; `reduced`: `cap` gives back all that is to be given back;
  // the newest `own_rows` rows are copied, never shared, as they are about to be rewritten.
  void move_to_new_arrays(std::size_t cap, bool reduced = false, std::size_t own_rows = 0);
  void trim();
  // Grows the arrays for `rows` more rows, as far as the budget allows; plain arrays large
  // enough become rings.
  void grow_for(std::size_t rows);
  // Grows rings nobody else holds to about `target` rows (else moves the rows to new ones),
  // where the memory gives enough to pay for it.
  void grow_rings(std::size_t target);
  // The arrays are new: `keep` rows from `start` on.
  void rows_at(std::size_t start, std::size_t keep);
  // The rings are new, made of the current ones: their `keep` rows from `start` on are the
  // same memory as the current rings' from `from` on.
  void rows_shared_at(std::size_t start, std::size_t keep, std::size_t from);
  // Rings of `ring_cap` rows, one per slot, made of the current ones with their rows from
  // `from` on, where they were within their pages, all but the newest `own_rows` shared where
  // the system can; none where the system maps none.
  std::vector<platform::MirroredRing> rings_from(std::size_t ring_cap, std::size_t from,
                                                 std::size_t own_rows);
  // Room for `rows` more rows: the window trimmed, the arrays grown within the budget, else the
  // oldest rows dropped. Where the arrays cannot grow to `rows`, all rows go and the room is
  // the arrays' capacity.
  void make_room(std::size_t rows);
  void push(double t, std::optional<std::span<const double>> row);
  // The period of the stream's frames: the claimed frame_period, or the spacing the recent rows
  // kept where that is clearly longer; 0 while no period is claimed (lock_ held).
  double stream_period() const;
  // Frames missing among the rows, and how many of the latest rows stored they went before
  // (0: before the next row).
  struct Missing {
    std::int64_t frames = 0;
    std::size_t rows_back = 0;
  };
  // The frames missing before a row at `t` after the last at `last`, or before one of the
  // latest rows, as the grid tells once this row is on it; counts the row on the grid (lock_
  // held).
  Missing frames_missing_before(double t, double last);
  // Where among the latest rows the frames go missing that a row at `t` tells of (`late`
  // periods past the grid; `row_offset` periods past the last row's place, counting none
  // missing): where they fit the grid best. `offsets` are the grid's rows', newest first.
  Missing place_missing(std::span<const double> offsets, double row_offset, double late,
                        double t) const;
  // Frames missing after the first rows of a grid that has just settled.
  Missing missing_among_first_rows(std::span<const double> offsets, double row_offset) const;
  // Where a NaN row goes between rows at `before` and `after`.
  double gap_time(double before, double after) const;
  // The time of the grid's row `back` rows before the newest.
  double grid_time(std::size_t back) const { return grid_[(grid_rows_ - 1 - back) % grid_span].t; }
  // Counts the rows `kept`[from..] of a block on the grid (lock_ held).
  void follow_block_rows(const std::vector<double>& t, const std::vector<std::size_t>& kept,
                         std::size_t from);
  void note_row(double t, std::int64_t frame);
  void note_spacing_row(double t);
  void restart_grid() {
    grid_rows_ = 0;
    movable_rows_ = 0;
  }
  // A NaN row where frames are missing before a row at `t` or before one of the latest rows
  // (rows stored).
  void break_where_missing(double t);
  // A NaN row before the latest `rows_back` rows stored, which move one place on; false where
  // the buffer keeps no row before them.
  bool insert_gap_row(std::size_t rows_back);
  // Stores a row after the last (or the first), with its NaN row where frames are missing.
  void store(double rel, std::optional<std::span<const double>> row);
  // One row at `rel`, wherever its time lies; true where it was dropped as a row the table
  // holds.
  bool take_row(double rel, std::optional<std::span<const double>> row);
  // A row that is not after the last: dropped where the table holds a row at its time (true
  // where with its values), else counted, and where it goes on from the frames behind the last
  // row before it, it waits at the new time.
  bool follow_behind(double rel, std::optional<std::span<const double>> row);
  // The kept row at `rel`, if any, and whether it holds these values.
  std::optional<std::size_t> row_at(double rel) const;
  bool row_holds(std::size_t i, std::optional<std::span<const double>> row) const;
  // After the block's `row` (times `t`, values channel-major), the end of the rows that follow
  // it at its time with its values.
  std::size_t end_of_copies(std::span<const double> t, std::span<const double> block,
                            std::size_t row) const;
  // A row at a new time (`ahead` of the last row, else behind it): it waits for the new time to
  // hold, and once it has, the rows go on from there.
  void follow_new_time(double rel, std::optional<std::span<const double>> row, bool ahead);
  // The frames waiting at a new time are set aside: the old time came back.
  void drop_new_time();
  // How far after the last row a frame is at a new time.
  double far_ahead_after() const;
  // A frame after the last row: the frames waiting at a new time are set aside, and those that
  // came again at held times are told.
  void old_time_goes_on();
  void tell_came_again();
  // Lets go of every row: the stream's time went back.
  void restart_rows();
  void notice(TimeNotice n);
  // Drops rows for their time; they still came, so the grid counts them.
  void set_aside(std::int64_t rows);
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
  // Rings: rows stored before index 0 (begin_ stays below a ring's length, end_ within two),
  // and the first row of each window handed out of them, while its owner is held.
  std::uint64_t ring_base_ = 0;
  struct Hold {
    std::uint64_t first;
    std::uint64_t last;  // after the last row it shows
    std::weak_ptr<const void> owner;
  };
  mutable std::vector<Hold> holds_;
  std::size_t forgotten_front_ = 0;  // the rings' first rows whose first-half pages went
  bool no_rings_ = false;            // the system mapped none
  std::size_t ring_limit_ = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> size_{0};
  std::optional<std::int64_t> origin_;
  std::optional<double> first_time_;
  // The frame grid. Its recent rows, with the frame number each was counted as, tell where on
  // the grid the stream's stamps lie.
  static constexpr std::size_t grid_span = 32;          // recent rows the grid is placed by
  static constexpr std::size_t settle_rows = 8;         // rows the grid needs before it is used
  static constexpr std::size_t late_rows = 8;           // rows back a NaN row found late may go
  static constexpr std::size_t first_rows_judged = 24;  // rows on the grid that judge its first
  static constexpr std::size_t spacing_span = 8;        // rows a spacing is the mean over
  static constexpr std::size_t spacing_count = 16;      // spacings the stream's period comes from
  static constexpr double late_limit = 0.8;             // periods behind the grid that miss a frame
  static constexpr double sure_gap = 2.5;               // periods apart that miss a frame anyway
  static constexpr double slower_than_claim = 1.25;     // spacings this much longer tell the period
  static constexpr double fit_tolerance = 0.05;         // periods rows may lie further apart alike
  struct GridRow {
    double t;
    std::int64_t frame;
  };
  std::array<GridRow, grid_span> grid_{};         // the latest rows, round and round
  std::size_t grid_rows_ = 0;                     // rows counted on the grid since it last started
  double grid_period_ = 0;                        // the period the grid's frames are counted in
  std::array<double, spacing_count> spacings_{};  // the latest spacings, round and round
  std::size_t spacings_seen_ = 0;
  std::size_t spacing_rows_ = 0;  // rows the spacings so far come from
  std::int64_t unplaced_ = 0;     // rows set aside since the last row stored
  std::array<double, spacing_span + 1> spacing_times_{};
  // Rows in a row that each came after a gap row, and the time of the row before the first.
  std::size_t gapped_rows_ = 0;
  double gapped_from_ = 0;
  // The latest rows counted on the grid that a NaN row found late may still go before: those
  // after the grid's first row, the last NaN row and the last block.
  std::size_t movable_rows_ = 0;
  // Rows stored so far, and how many of them the latest window handed out shows (at most).
  std::uint64_t stored_ = 0;
  mutable std::uint64_t shown_ = 0;
  mutable std::size_t shown_rows_ = 0;
  // The stream's time: frames in a row at a new time, waiting for it to hold, and the frames in
  // a row that repeated a time.
  struct HeldRow {
    double t;
    std::optional<std::vector<double>> values;
    std::int64_t came_before = 0;  // frames set aside for their time just before it
  };
  struct NewTime {
    bool ahead = false;
    std::vector<HeldRow> rows;
    std::int64_t unplaced = 0;        // frames set aside since its last row
    std::int64_t dropped_before = 0;  // dropped_out_of_order when its first row came
  };
  std::optional<NewTime> new_time_;
  std::int64_t repeat_run_ = 0;  // repeating a time
  bool told_repeats_ = false;
  // Frames at times the rows hold, with other values, since a frame last came after them.
  std::int64_t came_again_ = 0;
  std::vector<TimeNotice> notices_;
  std::atomic<bool> has_notices_{false};
  std::atomic<std::int64_t> version_{0};
  // The charges the memory is to have made before the buffer gives back a share again: what was
  // made of the rows before the last share shrinks only when each is made anew.
  std::uint64_t give_back_after_charges_ = 0;
  // The stream's time (relative to origin) of the newest row when the arrays last gave back,
  // and whether the memory was far past its budget since it was last within it.
  std::optional<double> gave_back_at_;
  bool far_past_budget_ = false;
};

}  // namespace trazzo::live
