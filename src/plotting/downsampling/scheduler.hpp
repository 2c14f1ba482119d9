#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"

namespace trazzo::plotting::downsampling {

using core::Clock;

// One axis of a view: its limits and, when known, its data units per pixel.
struct AxisView {
  double min = 0.0;
  double max = 0.0;
  std::optional<double> scale;
};

// A view change of one plot cell of the tab: what a pass serves.
struct ViewRequest {
  AxisView x;
  AxisView y;
  std::uint64_t plot_id = 0;
  bool follows_live = false;  // the view moved with a live stream, not by the user's hand
  // Given by the scheduler as the request comes: later requests have higher numbers.
  std::uint64_t number = 0;
};

// Set by whoever wants a pass to stop early; passes test it between steps. An interactive
// pass also reads as cancelled once the final pass of its tab is due, so that the final
// pass never waits behind it.
class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const Clock* clock, std::shared_ptr<const std::atomic<double>> final_due)
      : clock_(clock), final_due_(std::move(final_due)) {}

  bool cancelled() const;
  void cancel() { flag_.store(true); }

 private:
  std::atomic<bool> flag_{false};
  const Clock* clock_ = nullptr;
  std::shared_ptr<const std::atomic<double>> final_due_;
};

// One pass to run: the view (with the number of the newest request it serves), whether it is
// the final (settled) pass, its number (later passes have higher numbers; their results
// overtake those of earlier ones), its token, and whether it redraws series whose data changed
// under the view.
struct PassTicket {
  ViewRequest view;
  bool final = false;
  std::uint64_t seq = 0;
  std::shared_ptr<CancelToken> cancel;
  bool new_data = false;
};

// Which of a scheduler's passes a pool thread runs: the settled ones (final passes and redraws
// for new data), which the next picture the user waits for is made of, or the interactive ones
// while the view moves, which newer views soon replace.
enum class PassLane { settled, moving };

// When each lane of a scheduler next has work; absent: none waits.
struct DueWork {
  std::optional<double> settled;
  std::optional<double> moving;
};

// Turns a plot tab's stream of view changes into downsampling passes: interactive passes
// one at a time, each for the newest view (requests that arrive meanwhile collapse into the
// last), started at least `throttle_seconds` apart; and one final pass `final_delay_seconds`
// after the last request, for the view as it is then, which cancels the interactive pass
// in flight. A new request cancels a final pass in flight: its view is already stale.
// Besides, a redraw for new data (a live refresh) runs as a final pass at once, apart from
// the debounce: neither requests nor their passes postpone or cancel it.
//
// The scheduler owns no thread: run_due() runs the work that is due on the caller's thread
// (a thread of the DownsamplePool, or a test with a hand-moved clock).
class DownsampleScheduler {
 public:
  struct Settings {
    double throttle_seconds = 0.05;
    double final_delay_seconds = 0.15;
  };
  using RunPass = std::function<void(const PassTicket&)>;
  // The view for the final pass, re-read from the plot cell; the latest request is passed
  // in (its pixel scales stay, an axis carries none). Absent: the latest request as it is.
  using ReadView = std::function<ViewRequest(const ViewRequest& latest)>;

  DownsampleScheduler(const Clock& clock, RunPass run_pass, ReadView read_view = {},
                      std::function<void()> on_request = {});
  DownsampleScheduler(const Clock& clock, RunPass run_pass, ReadView read_view,
                      std::function<void()> on_request, Settings settings);

  // Each way of asking returns the number the request was given (its view's `number`): the
  // final pass that serves it, or a later one, carries it in its ticket's view.
  //
  // Hands one request over; never waits for a pass. `on_request` (the raster-at-rest hold)
  // runs first.
  std::uint64_t request(const ViewRequest& view);
  // Hands over a view that code has set and that stays (series were added to it): its final
  // pass runs at once, with no interactive pass before it. A request after it stales it as it
  // stales any final pass. `on_request` runs first.
  std::uint64_t request_final(const ViewRequest& view);
  // Asks for a final pass of `view` as soon as the pass in flight, if any, has ended, for
  // series whose data changed while the view stayed. Redraws asked for while one waits
  // collapse into the newest; the interactive request waiting when it starts is served by it.
  // `on_request` runs first, as for a request.
  std::uint64_t request_redraw(const ViewRequest& view);
  // Cancels the pass in flight and forgets what waits (the tab closes or resets).
  void cancel();
  // No pass waits (not even the final one) and none runs.
  bool at_rest() const;

  // Runs at most one pass of `lane` that is due. Returns when further work is due. A pass that
  // throws is logged ("Downsample failed: ...") and counts as run. An interactive pass does not
  // start while settled work is due: that work serves its view.
  DueWork run_due(PassLane lane);
  // The same for either lane, the settled one first; returns when the next work of either is
  // due.
  std::optional<double> run_due();

  // Called (without locks held) whenever a request may have made work due earlier.
  void set_wake(std::function<void()> wake);

 private:
  DueWork next_due_locked() const;
  // Whether settled work waits now: a redraw, or the final pass whose time has come.
  bool settled_due_locked(double now) const;
  DueWork run_due(std::optional<PassLane> lane);

  const Clock& clock_;
  RunPass run_pass_;
  ReadView read_view_;
  std::function<void()> on_request_;
  Settings settings_;

  mutable std::mutex mutex_;
  std::function<void()> wake_;
  std::optional<ViewRequest> pending_;
  std::optional<ViewRequest> latest_;
  std::optional<ViewRequest> redraw_;
  std::shared_ptr<std::atomic<double>> final_due_;  // +inf while no final pass waits
  double last_pass_start_;
  std::uint64_t seq_ = 0;
  std::uint64_t requests_ = 0;  // the number of the newest request
  std::shared_ptr<CancelToken> running_;
  bool running_final_ = false;
};

// Threads shared by every plot tab, each running, in turn, the passes of its lane that are due
// on the schedulers of its workers: one "final-pass" thread at the window's priority for the
// settled passes, so that a busy machine does not hold up the picture the user waits for, and a
// few "downsample" threads in the background for the interactive ones. A scheduler's passes
// never run on two threads at once. Thread and memory costs stay the same however many tabs are
// open; a tab that is not shown asks for no pass and costs nothing here but its entry.
class DownsamplePool {
 public:
  // The program's pool: as many interactive threads as cores, at most four.
  static DownsamplePool& shared();

  explicit DownsamplePool(std::size_t moving_threads);
  // Joins the threads; the workers of the pool are gone before.
  ~DownsamplePool();
  DownsamplePool(const DownsamplePool&) = delete;
  DownsamplePool& operator=(const DownsamplePool&) = delete;

  std::size_t thread_count() const { return threads_.size(); }

 private:
  friend class DownsampleWorker;
  struct Entry {
    DownsampleScheduler* scheduler = nullptr;
    const Clock* clock = nullptr;
    // Per lane, when its scheduler next has work there; -inf: ask it now, +inf: nothing.
    std::array<double, 2> due{};
    bool running = false;
  };
  using EntryPtr = std::shared_ptr<Entry>;

  EntryPtr add(DownsampleScheduler& scheduler, const Clock& clock);
  // Waits while a pass of the entry runs on a pool thread, then forgets it.
  void remove(const EntryPtr& entry);
  void wake(const EntryPtr& entry);
  void run(std::stop_token stop, PassLane lane);
  // The next entry with work of `lane` due now, marked running, or absent; `wait` gets the
  // seconds until one has.
  EntryPtr take_due_locked(PassLane lane, double& wait);

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<EntryPtr> entries_;
  std::uint64_t changes_ = 0;  // raised by every wake and every pass that ends
  std::size_t next_ = 0;       // where the next search starts: every tab gets its turn
  std::vector<std::jthread> threads_;
};

// A plot tab's place in the downsample pool: its scheduler's due passes run on a pool thread.
// Destroying it cancels the pass in flight and waits until it has returned.
class DownsampleWorker {
 public:
  DownsampleWorker(DownsampleScheduler& scheduler, const Clock& clock,
                   DownsamplePool& pool = DownsamplePool::shared());
  ~DownsampleWorker();
  DownsampleWorker(const DownsampleWorker&) = delete;
  DownsampleWorker& operator=(const DownsampleWorker&) = delete;

 private:
  DownsampleScheduler& scheduler_;
  DownsamplePool& pool_;
  DownsamplePool::EntryPtr entry_;
};

}  // namespace trazzo::plotting::downsampling
