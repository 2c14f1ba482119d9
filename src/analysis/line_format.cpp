#include "analysis/line_format.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "core/strings.hpp"

namespace trazzo::analysis {

namespace {

using nlohmann::json;

constexpr int default_decimals = 3;

// Python's int(text): blanks around, an optional sign, decimal digits with single
// underscores between them. Values beyond the clamp range saturate.
std::optional<long long> parse_int(std::string_view text) {
  text = core::trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  long long value = 0;
  char previous = 0;
  for (char c : text) {
    if (c == '_') {
      if (previous == '_') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      value = std::min<long long>(value * 10 + (c - '0'), 1'000'000);
    } else {
      return std::nullopt;
    }
    previous = c;
  }
  return negative ? -value : value;
}

std::optional<long long> integer_form(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned())
    return static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 1'000'000));
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<long long>(std::clamp(std::trunc(d), -1e6, 1e6));
  }
  if (value.is_string()) return parse_int(value.get<std::string>());
  return std::nullopt;
}

// Python's truth value of a setting.
bool truthy(const json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
  return true;
}

// Python's str() of a setting as far as the sub-second choice needs it.
std::string text_form(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// How many sub-second digits a choice stands for; an unknown one shows none.
std::size_t subsecond_rank(std::string_view choice) {
  const auto* found = std::find(SUBSECOND_CHOICES.begin(), SUBSECOND_CHOICES.end(), choice);
  return found == SUBSECOND_CHOICES.end()
             ? 0
             : static_cast<std::size_t>(found - SUBSECOND_CHOICES.begin());
}

std::string format_x(double epoch_seconds, const SettingReader& settings, std::string_view date_key,
                     std::string_view subseconds_key, bool default_date,
                     std::string_view at_least_subseconds = "none") {
  const bool show_date = truthy(settings(date_key, default_date));
  std::string subseconds = text_form(settings(subseconds_key, "none"));
  if (subsecond_rank(at_least_subseconds) > subsecond_rank(subseconds))
    subseconds = at_least_subseconds;
  if (auto text = format_timestamp(epoch_seconds, show_date, subseconds)) return *text;
  return format_number(epoch_seconds, settings);
}

}  // namespace

std::string_view subsecond_label(std::string_view choice) {
  if (choice == "ms") return "Milliseconds";
  if (choice == "us") return "Microseconds";
  return "Seconds";
}

int decimal_places(const SettingReader& settings) {
  const auto value = integer_form(settings("line_decimal_places", default_decimals));
  if (!value) return default_decimals;
  return static_cast<int>(std::max<long long>(0, std::min<long long>(10, *value)));
}

std::string format_number(double value, const SettingReader& settings) {
  return format_number(value, decimal_places(settings));
}

std::string format_vline_x(double x_value, bool time_scale, const SettingReader& settings,
                           std::string_view axis_subseconds) {
  if (!time_scale) return format_number(x_value, settings);
  return format_x(x_value, settings, "vline_show_date", "vline_subseconds", false, axis_subseconds);
}

std::string format_hline_x(double x_value, bool time_scale, const SettingReader& settings) {
  if (!time_scale) return "t=" + format_number(x_value, settings) + "s";
  return format_x(x_value, settings, "hline_show_date", "hline_subseconds", true);
}

std::string format_zoom_x(double x_value, bool time_scale, const SettingReader& settings) {
  if (time_scale) {
    const std::string subseconds = text_form(settings("vline_subseconds", "none"));
    if (auto text = format_timestamp(x_value, false, subseconds)) return *text;
  }
  return format_number(x_value, 2);
}

}  // namespace trazzo::analysis
