#pragma once
// The smooth slide of a following plot tab's X range between two data refreshes. A glide
// thread "live_glide" ticks up to 120 times a second while some tab glides; each tick moves
// the views on the UI thread at the measured speed of the data, trailing the newest sample by
// about one refresh period, and pauses a tab whose view the user changed.

#include <optional>

#include "plotting/live/live_lines.hpp"

namespace trazzo::plotting::live::glide {

inline constexpr double STEP_S = 1.0 / 120.0;
inline constexpr double LAG_PERIODS = 1.25;
inline constexpr double GAIN = 3.0;
inline constexpr double STALE_S = 2.0;
inline constexpr double REL_EPS = 1e-06;

// One gliding tab (all fields in X units or monotonic seconds).
struct Glide {
  std::weak_ptr<PlotTab> subplot;
  double width = 0.0;
  bool show_all = false;
  double display = 0.0;
  double first = 0.0;
  double edge = 0.0;
  double t = 0.0;
  std::optional<double> rate;
  std::optional<double> period;
  Span written{0.0, 0.0};
  double last_step = 0.0;
};

// All of these run on the UI thread.
void start(PlotTab& subplot, const Span& span, bool show_all = false,
           std::optional<double> old_edge = {}, std::optional<double> dt = {});
void update(const PlotTab& subplot, const Span& span);
void stop(const PlotTab& subplot);
void stop_all();
bool active(const PlotTab& subplot);
// The cell's X range is the one the glide last wrote.
bool owns_view(const PlotCell& plot);
// The record of a gliding tab (tests read it); none when it does not glide.
std::optional<Glide> record_of(const PlotTab& subplot);

// One move of one record at `now`; true when the view moved. Exposed for tests.
bool step(Glide& st, double now);
// One tick over every record: steps them unless a mouse button is held. Returns whether any
// view moved. The glide thread runs it through the UI queue; tests call it directly.
bool tick(double now, bool mouse_down);
// Monotonic seconds.
double now_s();

}  // namespace trazzo::plotting::live::glide
