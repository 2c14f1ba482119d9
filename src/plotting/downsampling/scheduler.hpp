#pragma once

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

  // Runs at most one pass that is due. Returns when further work is due (absent: none
  // waits). A pass that throws is logged ("Downsample failed: ...") and counts as run.
  std::optional<double> run_due();

  // Called (without locks held) whenever a request may have made work due earlier.
  void set_wake(std::function<void()> wake);

 private:
  std::optional<double> next_due_locked() const;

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

// A few "downsample" threads shared by every plot tab: each runs, in turn, the passes that
// are due on the schedulers of its workers. A scheduler's passes never run on two threads at
// once. Thread and memory costs stay the same however many tabs are open; a tab that is not
// shown asks for no pass and costs nothing here but its entry.
class DownsamplePool {
 public:
  // The program's pool: as many threads as cores, at most four.
  static DownsamplePool& shared();

  explicit DownsamplePool(std::size_t thread_count);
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
    double due = 0.0;  // when its scheduler next has work; -inf: ask it now, +inf: nothing
    bool running = false;
  };
  using EntryPtr = std::shared_ptr<Entry>;

  EntryPtr add(DownsampleScheduler& scheduler, const Clock& clock);
  // Waits while a pass of the entry runs on a pool thread, then forgets it.
  void remove(const EntryPtr& entry);
  void wake(const EntryPtr& entry);
  void run(std::stop_token stop);
  // The next entry due now, marked running, or absent; `wait` gets the seconds until one is.
  EntryPtr take_due_locked(double& wait);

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
