#include "plotting/live/live_glide.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "core/clock.hpp"
#include "core/scope_guard.hpp"
#include "core/thread_guard.hpp"
#include "gui/ui_queue.hpp"
#include "platform/thread.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting::live::glide {

namespace {

// Records by tab id; touched on the UI thread only.
std::map<std::uint64_t, Glide>& states() {
  static std::map<std::uint64_t, Glide> table;
  return table;
}

plot::AxisState& x_axis(PlotCell& cell) { return cell.axis(plot::AxisSlot::X1); }

bool matches(PlotCell& plot, const Span& written) {
  const auto [lo, hi] = written;
  const double tol = std::max(std::abs(hi - lo), 1e-12) * REL_EPS;
  const auto& x = x_axis(plot);
  return std::abs(x.min() - lo) <= tol && std::abs(x.max() - hi) <= tol;
}

std::optional<double> target_width(const Glide& st, const PlotTab& subplot) {
  const FollowWindow window = follow_state(subplot).span;
  if (!window) return st.show_all ? std::nullopt : std::optional<double>(st.width);
  if (*window == FOLLOW_ALL) return std::nullopt;
  return window;
}

// The thread that asks the UI thread for a tick every STEP_S while some tab glides. It ends
// itself once nothing glides, and a start after that runs a new one, joining the ended one
// outside the lock: past the moment it counts as ended, a thread takes the lock no more.
class GlideThread {
 public:
  ~GlideThread() {
    stop_ = true;
    join(take_thread());
  }

  void ensure() {
    std::thread ended;
    {
      std::lock_guard lock(lock_);
      if (running_) return;
      running_ = true;
      ended = std::exchange(thread_, std::thread([this] {
                              core::run_thread_body("live_glide", [this] {
                                platform::set_current_thread_name("live_glide");
                                loop();
                              });
                            }));
    }
    join(std::move(ended));
  }

 private:
  static void join(std::thread thread) {
    if (thread.joinable()) thread.join();
  }
  std::thread take_thread() {
    std::lock_guard lock(lock_);
    return std::move(thread_);
  }

  void loop() {
    bool ended = false;  // by the tick that found nothing gliding
    // A stop or an escaping failure ends the thread too: a start after it runs a new one.
    const core::AtExit mark_ended([&] {
      if (ended) return;
      std::lock_guard lock(lock_);
      running_ = false;
    });
    try {
      ended = run();
    } catch (const gui::QueueStopped&) {
      // The program is ending: no more ticks.
    }
  }

  // Whether a tick ended the thread.
  bool run() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::duration<double>(STEP_S));
      auto pending = gui::ui::call(
          [this] {
            if (states().empty()) {
              // Ending is decided here, on the UI thread where every start runs, so that a
              // start after this tick finds the thread ended and runs a new one.
              std::lock_guard lock(lock_);
              running_ = false;
              return false;
            }
            if (tick(now_s(), mouse_button_down())) gui::ui::wake();
            return true;
          },
          "live_glide_tick");
      while (pending.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (stop_) return false;
      if (!pending.get()) return true;
    }
    return false;
  }

  std::mutex lock_;
  std::thread thread_;
  bool running_ = false;
  std::atomic<bool> stop_{false};
};

GlideThread& glide_thread() {
  static GlideThread thread;
  return thread;
}

}  // namespace

double now_s() { return core::monotonic_seconds(); }

void start(PlotTab& subplot, const Span& span, bool show_all, std::optional<double> old_edge,
           std::optional<double> dt) {
  const double now = now_s();
  auto& first = x_axis(*subplot.plot_list().front());
  Glide st;
  st.subplot = std::static_pointer_cast<PlotTab>(subplot.shared_from_this());
  st.width = first.max() - first.min();
  st.show_all = show_all;
  st.display = first.max();
  st.first = span.first;
  st.edge = span.second;
  st.t = now;
  st.written = {first.min(), first.max()};
  st.last_step = now;
  if (old_edge && dt && *dt > 0.0 && *dt <= 2.0 && st.edge > *old_edge) {
    st.rate = (st.edge - *old_edge) / *dt;
    st.period = *dt;
  }
  states()[subplot.uid()] = st;
  resume_follow(subplot);
  glide_thread().ensure();
}

void update(const PlotTab& subplot, const Span& span) {
  const auto it = states().find(subplot.uid());
  if (it == states().end()) return;
  Glide& st = it->second;
  const double now = now_s();
  const auto [first, edge] = span;
  const double dt = now - st.t;
  if (edge > st.edge && dt > 0.0) {
    const double inst = (edge - st.edge) / dt;
    st.rate = st.rate ? 0.8 * *st.rate + 0.2 * inst : inst;
    st.period = st.period ? 0.8 * *st.period + 0.2 * std::min(dt, 2.0) : dt;
    st.edge = edge;
    st.t = now;
  }
  st.first = first;
}

void stop(const PlotTab& subplot) { states().erase(subplot.uid()); }

void stop_all() { states().clear(); }

bool active(const PlotTab& subplot) { return states().contains(subplot.uid()); }

bool owns_view(const PlotCell& plot) {
  for (const auto& [id, st] : states()) {
    const auto subplot = st.subplot.lock();
    if (!subplot) continue;
    const auto& cells = subplot->plot_list();
    const auto it =
        std::find_if(cells.begin(), cells.end(), [&](const auto& c) { return c.get() == &plot; });
    if (it != cells.end()) return matches(**it, st.written);
  }
  return false;
}

std::optional<Glide> record_of(const PlotTab& subplot) {
  const auto it = states().find(subplot.uid());
  if (it == states().end()) return std::nullopt;
  return it->second;
}

bool step(Glide& st, double now) {
  const auto subplot = st.subplot.lock();
  if (!subplot) return false;  // the tick drops records of closed tabs
  if (subplot->plot_list().empty() || !subplot->plot_list().front()->parent()) {
    stop(*subplot);
    return false;
  }
  const auto cells = subplot->plot_list();
  if (!matches(*cells.front(), st.written)) {
    const Span written = st.written;
    const bool show_all = st.show_all;
    stop(*subplot);  // `st` is gone from here on
    pause_follow(*subplot, written.second - written.first, show_all);
    return false;
  }
  const double dt = now - st.last_step;
  st.last_step = now;
  if (!st.rate || !st.period || now - st.t > STALE_S) return false;
  const double target = st.edge + *st.rate * ((now - st.t) - LAG_PERIODS * *st.period);
  double candidate = st.display + *st.rate * dt + GAIN * (target - st.display) * dt;
  candidate = std::min(candidate, st.edge);
  if (candidate <= st.display) return false;
  const auto width = target_width(st, *subplot);
  const double new_min = width ? candidate - *width : st.first;
  if (new_min >= candidate) return false;
  st.display = candidate;
  st.written = {new_min, candidate};
  for (const auto& cell : cells) x_axis(*cell).set_range(new_min, candidate);
  return true;
}

bool tick(double now, bool mouse_down) {
  auto& table = states();
  if (mouse_down) {
    for (auto& [id, st] : table) st.last_step = now;
    return false;
  }
  bool moved = false;
  std::vector<std::uint64_t> ids;
  for (const auto& [id, st] : table) ids.push_back(id);
  for (const auto id : ids) {
    const auto it = table.find(id);
    if (it == table.end()) continue;
    if (it->second.subplot.expired()) {
      table.erase(it);
      continue;
    }
    try {
      moved = step(it->second, now) || moved;
    } catch (const std::exception&) {
      table.erase(id);
    }
  }
  return moved;
}

}  // namespace trazzo::plotting::live::glide
