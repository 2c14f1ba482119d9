#include "plot/ticks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace trazzo::plot {

namespace {

// Passes of a locator's main loop; far above what a sane axis needs, so it only ends loops
// whose step no longer advances the value.
constexpr int kPassCap = 10000;
// Minor steps of the time locator over all divisions: bounds the tick count when labels are
// tiny against a very long axis.
constexpr int kMinorStepCap = 100000;

// Time axes cover 0001-01-01 to 9999-12-31 UTC, where every platform calendar converts.
constexpr double kEarliestTime = -62135596800.0;
constexpr double kLatestTime = 253402300799.0;

// 2888-12-22 12:58:58.888888: the date whose labels are the widest of every format.
constexpr CalendarTime kWidestDate{2888, 12, 22, 12, 58, 58};
constexpr std::int64_t kWidestMicros = 888888;

class DefaultTickAdder {
 public:
  DefaultTickAdder(const TextMeasurer& font, std::vector<Tick>& ticks)
      : font_(font), ticks_(ticks) {}
  void add(double v, bool major) {
    std::string label = fmt_g(v);
    const Size size = font_.size_of(label);
    ticks_.push_back({v, major, 0, true, std::move(label), size, 0.0});
    total_.w += size.w;
    total_.h += size.h;
  }
  Size total() const { return total_; }

 private:
  const TextMeasurer& font_;
  std::vector<Tick>& ticks_;
  Size total_;
};

class TimeTickAdder {
 public:
  TimeTickAdder(const TextMeasurer& font, const TimeFmt& tf, std::vector<Tick>& ticks)
      : font_(font), tf_(tf), ticks_(ticks) {}

  Tick& add(TimeValue t, bool major, int level, bool show, const LabelFormat& format) {
    std::string label = show ? tf_.fmt(t.s, t.us, format) : std::string();
    const Size size = show ? font_.size_of(label) : Size{};
    ticks_.push_back({TimeFmt::to_double(t), major, level, show, std::move(label), size, 0.0});
    return ticks_.back();
  }

  // Nominal width of every label of a format: that of the widest date.
  double width_of(const LabelFormat& format) const {
    return font_.width(tf_.fmt(tf_.mk(kWidestDate), kWidestMicros, format));
  }

 private:
  const TextMeasurer& font_;
  const TimeFmt& tf_;
  std::vector<Tick>& ticks_;
};

void place_divisions(TimeValue t_min, TimeValue t_max, double span, double pixels, TimeUnit unit0,
                     const TimeFmt& tf, TimeTickAdder& adder) {
  const TimeUnit unit1 = coarser(unit0);
  const LabelFormat& fmt0 = kLabelLevel0[static_cast<std::size_t>(unit0)];
  const LabelFormat& fmt1 = kLabelLevel1[static_cast<std::size_t>(unit1)];
  const LabelFormat& fmtf = kLabelLevel1First[static_cast<std::size_t>(unit1)];

  const double pix_per_major_div = pixels / (span / kTimeSpans[static_cast<std::size_t>(unit1)]);
  const double fmt0_w = adder.width_of(fmt0);
  const double fmt1_w = adder.width_of(fmt1);
  const double fmtf_w = adder.width_of(fmtf);
  // Capped before the conversion: the step tables end at 1000 divisions.
  const int minor_per_major =
      fmt0_w > 0 ? static_cast<int>(std::min(1e6, std::trunc(0.5 * pix_per_major_div / fmt0_w)))
                 : 0;
  const int step = time_step(minor_per_major, unit0);

  std::optional<std::string> last_major;
  int minor_steps = 0;
  TimeValue t1 = tf.floor(t_min, unit1);
  for (int guard = 0; t1 < t_max && guard < kPassCap; ++guard) {
    const TimeValue t2 = tf.add(t1, unit1, 1);
    if (t_min <= t1 && t1 <= t_max) {
      adder.add(t1, true, 0, true, fmt0);
      Tick& tk = adder.add(t1, true, 1, true, last_major ? fmt1 : fmtf);
      if (last_major && time_label_same(*last_major, tk.label)) tk.show_label = false;
      last_major = tk.label;
    }
    if (minor_per_major > 1 && step > 0 && t_min <= t2 && t1 <= t_max) {
      for (TimeValue t12 = tf.add(t1, unit0, step); t12 < t2 && minor_steps < kMinorStepCap;
           t12 = tf.add(t12, unit0, step), ++minor_steps) {
        const double px_to_t2 = (TimeFmt::to_double(t2) - TimeFmt::to_double(t12)) / span * pixels;
        if (!(t_min <= t12 && t12 <= t_max)) continue;
        adder.add(t12, false, 0, px_to_t2 >= fmt0_w, fmt0);
        if (!last_major && px_to_t2 >= fmt0_w && px_to_t2 >= (fmt1_w + fmtf_w) / 2) {
          last_major = adder.add(t12, true, 1, true, fmtf).label;
        }
      }
    }
    t1 = t2;
  }
}

void place_years(TimeValue t_min, TimeValue t_max, double pixels, const TimeFmt& tf,
                 TimeTickAdder& adder) {
  const LabelFormat& format = kLabelLevel0[static_cast<std::size_t>(TimeUnit::YR)];
  const double label_w = adder.width_of(format);
  if (!(label_w > 0)) return;
  const double max_labels = std::trunc(0.5 * pixels / label_w);
  const int year_min = tf.tm(t_min.s).year;
  const int year_max = tf.tm(tf.add(tf.floor(t_max, TimeUnit::YR), TimeUnit::YR, 1).s).year;
  const double nice_range =
      year_max > year_min ? nice_num((year_max - year_min) * 0.99, false) : 1.0;
  const double interval = nice_num(nice_range / std::max(1.0, max_labels - 1), true);
  if (!(interval > 0)) return;
  const auto graphmin = static_cast<int>(std::floor(year_min / interval) * interval);
  const auto graphmax = static_cast<int>(std::ceil(year_max / interval) * interval);
  const int step = std::max(1, static_cast<int>(interval));
  int passes = 0;
  for (int y = graphmin; y < graphmax && passes < kPassCap; y += step, ++passes) {
    const TimeValue t{tf.mk({std::max(y, 1970), 1, 1, 0, 0, 0}), 0};
    if (t_min <= t && t <= t_max) adder.add(t, true, 0, true, format);
  }
}

}  // namespace

double nice_num(double x, bool round) {
  if (!(x > 0) || !std::isfinite(x)) return 0.0;
  const double expv = std::floor(std::log10(x));
  const double f = x / std::pow(10.0, expv);
  double nf = 10.0;
  if (round) {
    nf = f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0;
  } else {
    nf = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0;
  }
  return nf * std::pow(10.0, expv);
}

std::string fmt_g(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  std::string s(buf);
  return s == "-0" ? "0" : s;
}

std::vector<Tick> custom_ticks(const CustomTicks& custom, const TextMeasurer& font) {
  std::vector<Tick> ticks;
  const std::size_t n = std::min(custom.labels.size(), custom.coords.size());
  ticks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ticks.push_back(
        {custom.coords[i], false, 0, true, custom.labels[i], font.size_of(custom.labels[i]), 0.0});
  }
  return ticks;
}

std::vector<Tick> locator_default(double lo, double hi, double pixels, bool vertical,
                                  const TextMeasurer& font) {
  std::vector<Tick> ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return ticks;
  const double n_major = std::max(2.0, std::nearbyint(pixels / (vertical ? 300.0 : 400.0)));
  const double nice_range = nice_num((hi - lo) * 0.99, false);
  const double interval = nice_num(nice_range / (n_major - 1), true);
  if (!(interval > 0)) return ticks;
  const double graphmin = std::floor(lo / interval) * interval;
  const double graphmax = std::ceil(hi / interval) * interval;

  DefaultTickAdder adder(font, ticks);
  std::optional<std::size_t> first_major_idx;
  double major = graphmin;
  for (int pass = 0; major < graphmax + 0.5 * interval && pass < kPassCap; ++pass) {
    if (major - interval < 0 && 0 < major + interval) major = 0.0;
    if (lo <= major && major <= hi) {
      if (!first_major_idx) first_major_idx = ticks.size();
      adder.add(major, true);
    }
    for (int i = 1; i < 10; ++i) {
      const double minor = major + (i * interval) / 10;
      if (lo <= minor && minor <= hi) adder.add(minor, false);
    }
    major = major + interval;
  }

  const bool crowded = vertical ? adder.total().h > pixels * 1.0 : adder.total().w > pixels * 0.8;
  if (first_major_idx && crowded) {
    const auto first = static_cast<std::ptrdiff_t>(*first_major_idx);
    for (std::ptrdiff_t i = first - 1; i >= 0; i -= 2)
      ticks[static_cast<std::size_t>(i)].show_label = false;
    for (std::size_t i = *first_major_idx + 1; i < ticks.size(); i += 2)
      ticks[i].show_label = false;
  }
  return ticks;
}

std::vector<Tick> locator_time(double lo, double hi, double pixels, const TextMeasurer& font,
                               const TimeFmt& tf) {
  std::vector<Tick> ticks;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi) || !(pixels > 0)) return ticks;
  if (lo < kEarliestTime || hi > kLatestTime) return ticks;
  const double span = hi - lo;
  const TimeUnit unit0 = time_unit_for(span, pixels);
  const TimeValue t_min = TimeFmt::from_double(lo);
  const TimeValue t_max = TimeFmt::from_double(hi);
  TimeTickAdder adder(font, tf, ticks);
  if (unit0 != TimeUnit::YR) {
    place_divisions(t_min, t_max, span, pixels, unit0, tf, adder);
  } else {
    place_years(t_min, t_max, pixels, tf, adder);
  }
  return ticks;
}

AxisTicks compute_ticks(const AxisMapping& axis, bool vertical, const CustomTicks& custom,
                        double pixels, const TextMeasurer& font, const TimeFmt& tf, Size reserve) {
  AxisTicks out;
  out.ticks = custom_ticks(custom, font);
  if (out.ticks.empty() || custom.keep_default) {
    std::vector<Tick> located = axis.scale == AxisScale::Time && !vertical
                                    ? locator_time(axis.min, axis.max, pixels, font, tf)
                                    : locator_default(axis.min, axis.max, pixels, vertical, font);
    std::move(located.begin(), located.end(), std::back_inserter(out.ticks));
  }
  out.max_size = reserve;
  int top_level = 0;
  for (Tick& tick : out.ticks) {
    if (tick.show_label) {
      out.max_size.w = std::max(out.max_size.w, tick.size.w);
      out.max_size.h = std::max(out.max_size.h, tick.size.h);
    }
    top_level = std::max(top_level, tick.level);
    tick.pix = round_half_even(axis.to_px(tick.value));
  }
  out.levels = 1 + top_level;
  return out;
}

}  // namespace trazzo::plot
