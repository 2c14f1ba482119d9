#include "analysis/query_settings.hpp"

#include <array>

namespace trazzo::analysis {

namespace {

struct Switch {
  std::string_view label;
  bool QuerySettings::*field;
};

constexpr std::array<Switch, 17> kSwitches{{
    {"Min", &QuerySettings::show_min},
    {"Max", &QuerySettings::show_max},
    {"Mean", &QuerySettings::show_mean},
    {"Std", &QuerySettings::show_std},
    {"Count", &QuerySettings::show_count},
    {"Delta", &QuerySettings::show_delta},
    {"Window Width", &QuerySettings::show_window_width},
    {"Window Frequency", &QuerySettings::show_frequency},
    {"Ramp Rate", &QuerySettings::show_ramp_rate},
    {"RMS", &QuerySettings::show_rms},
    {"Rise Time (NER 233)", &QuerySettings::show_rise_time_ner233},
    {"Rise Time (NER 234+)", &QuerySettings::show_rise_time_ner234},
    {"Recovery Time", &QuerySettings::show_recovery_time},
    {"Settling Time (NER 233)", &QuerySettings::show_settling_time_ner233},
    {"Settling Time (NER 234+)", &QuerySettings::show_settling_time_ner234},
    {"Damping Ratio", &QuerySettings::show_damping_ratio},
    {"FFT Dominant Frequency", &QuerySettings::show_fft},
}};

}  // namespace

std::vector<std::pair<std::string, bool>> QuerySettings::get_settings_dict() const {
  std::vector<std::pair<std::string, bool>> out;
  out.reserve(kSwitches.size());
  for (const auto& s : kSwitches) out.emplace_back(std::string(s.label), this->*s.field);
  return out;
}

void QuerySettings::set_setting(std::string_view setting_name, bool value) {
  for (const auto& s : kSwitches)
    if (s.label == setting_name) this->*s.field = value;
}

QuerySettings& QuerySettings::instance() {
  static QuerySettings settings;
  return settings;
}

}  // namespace trazzo::analysis
