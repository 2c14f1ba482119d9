#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/power_systems_calcs.hpp"  // NER_233, NER_234_PLUS

namespace trazzo::analysis {

// Which optional items the query readout shows: one switch per readout item, for
// the whole running program, in memory only. Read and written on the UI thread.
class QuerySettings {
 public:
  bool show_min = false;
  bool show_max = false;
  bool show_mean = true;
  bool show_std = false;
  bool show_count = false;
  bool show_delta = true;
  bool show_window_width = true;
  bool show_frequency = false;
  bool show_ramp_rate = false;
  bool show_rms = false;
  bool show_rise_time_ner233 = false;
  bool show_rise_time_ner234 = false;
  bool show_recovery_time = false;
  bool show_settling_time_ner233 = false;
  bool show_settling_time_ner234 = false;
  bool show_damping_ratio = false;
  bool show_fft = false;

  // Every display label with its switch's current value, in menu order (a snapshot).
  std::vector<std::pair<std::string, bool>> get_settings_dict() const;

  // Stores value into the switch with that display label; any other name changes nothing.
  void set_setting(std::string_view setting_name, bool value);

  // The one instance of the program.
  static QuerySettings& instance();

 private:
  QuerySettings() = default;
};

// What the readout item with that display label shows, for the menu's tooltips; empty for
// any other name.
std::string_view query_setting_help(std::string_view setting_name);

// The program's readout switches.
inline QuerySettings& query_settings() { return QuerySettings::instance(); }

}  // namespace trazzo::analysis
