#include "preferences/setting_rules.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "analysis/line_format.hpp"
#include "core/strings.hpp"
#include "core/utf8_path.hpp"
#include "loaders/base.hpp"
#include "loaders/datetime_text.hpp"

namespace trazzo::preferences {
namespace {

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; });
}

using Problem = std::optional<std::string>;
using Check = std::function<Problem(const Json&)>;

Check boolean() {
  return [](const Json& v) -> Problem {
    if (v.is_boolean()) return std::nullopt;
    return "must be on or off";
  };
}

Check number_between(double low, double high, bool whole) {
  return [=](const Json& v) -> Problem {
    const bool ok = v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= low &&
                    v.get<double>() <= high &&
                    (!whole || std::floor(v.get<double>()) == v.get<double>());
    if (ok) return std::nullopt;
    return fmt::format("must be a {} from {:g} to {:g}", whole ? "whole number" : "number", low,
                       high);
  };
}

Check one_of(const Choices& choices) {
  return [&choices](const Json& v) -> Problem {
    if (v.is_string() && std::any_of(choices.begin(), choices.end(), [&](const auto& c) {
          return c.first == v.get_ref<const std::string&>();
        }))
      return std::nullopt;
    std::string labels;
    for (const auto& [id, label] : choices)
      labels += (labels.empty() ? "\"" : ", \"") + label + "\"";
    return "must be one of " + labels;
  };
}

Check plain_text() {
  return [](const Json& v) -> Problem {
    if (!v.is_string()) return "must be text";
    if (has_control_character(v.get_ref<const std::string&>()))
      return "must not contain control characters";
    return std::nullopt;
  };
}

// A folder given by its full path, or no value for the default one.
Check folder_or_default() {
  return [](const Json& v) -> Problem {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string() || v.get_ref<const std::string&>().empty())
      return "must be a folder or the default";
    const std::filesystem::path folder = core::path_from_utf8(v.get_ref<const std::string&>());
    if (!folder.is_absolute()) return "must be a full path";
    std::error_code ec;
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec))
      return "names a file, not a folder";
    return std::nullopt;
  };
}

struct Rule {
  std::string_view section;
  std::string_view field;
  Check check;
};

// The rules that need nothing but the value.
const std::map<std::string, Rule, std::less<>>& fixed_rules() {
  static const std::map<std::string, Rule, std::less<>> rules = {
      {"query_decimal_places", {"General", "Query Decimal Places", number_between(0, 10, true)}},
      {"screenshot_folder", {"General", "Screenshot folder", folder_or_default()}},
      {"addons_python_folder", {"Misc", "Python for add-ons", folder_or_default()}},
      {"datetime_formats",
       {"Files", "Date/Time formats",
        [](const Json& v) -> Problem {
          if (v.is_null()) return std::nullopt;
          if (!v.is_array()) return "must be a list of formats";
          for (const auto& entry : v) {
            if (!entry.is_string()) return "must be a list of formats";
            if (auto problem = datetime_format_problem(entry.get<std::string>()))
              return fmt::format("\"{}\" {}", entry.get<std::string>(), *problem);
          }
          return std::nullopt;
        }}},
      {"lazy_load_threshold_mb",
       {"Files", "Lazy load threshold", number_between(10, 10000, false)}},
      {"file_naming_mode", {"Files", "Name new files after", one_of(file_naming_choices())}},
      {"sidebar_view", {"Files", "File list view", one_of(sidebar_view_choices())}},
      {"downsample_multiplier",
       {"Plotting", "Downsample multiplier", number_between(0.1, 4.0, false)}},
      {"interaction_points", {"Plotting", "Points while panning", number_between(0, 4000, true)}},
      {"raster_at_rest", {"Plotting", "Freeze idle plots", boolean()}},
      {"frame_rate",
       {"Plotting", "Frame rate",
        [](const Json& v) -> Problem {
          if (v.is_number_integer() &&
              std::find(FRAME_RATES.begin(), FRAME_RATES.end(), v.get<int>()) != FRAME_RATES.end())
            return std::nullopt;
          return "must be 30, 60 or 120 frames per second";
        }}},
      {"live_mode", {"Plotting", "On file change", one_of(live_mode_choices())}},
      {"line_decimal_places", {"Plotting", "Decimal places", number_between(0, 10, true)}},
      {"vline_show_date", {"Plotting", "Vertical line tag date", boolean()}},
      {"vline_subseconds", {"Plotting", "Vertical line tag", one_of(subsecond_choices())}},
      {"hline_show_date", {"Plotting", "Horizontal line label date", boolean()}},
      {"hline_subseconds", {"Plotting", "Horizontal line label", one_of(subsecond_choices())}},
      {"proxy_url",
       {"Network", "Proxy URL",
        [](const Json& v) -> Problem {
          if (!v.is_string()) return "must be text";
          return proxy_url_problem(v.get<std::string>());
        }}},
      {"proxy_auth", {"Network", "Authentication", boolean()}},
      {"proxy_user", {"Network", "Username", plain_text()}},
      {"proxy_pass", {"Network", "Password", plain_text()}},
      {"log_rotation_mb", {"Misc", "Log file max size", number_between(1, 500, false)}},
      {"crash_logging_enabled", {"Misc", "Enable crash logging", boolean()}},
      {"perf_overlay", {"Misc", "Show performance readout", boolean()}},
      {"auto_update_silent", {"Misc", "Background auto-update", boolean()}},
      {"experimental_features_enabled", {"Misc", "Enable experimental features", boolean()}},
  };
  return rules;
}

Choices make_subsecond_choices() {
  Choices choices;
  for (const auto choice : analysis::SUBSECOND_CHOICES)
    choices.emplace_back(std::string(choice), std::string(analysis::subsecond_label(choice)));
  return choices;
}

Choices make_file_naming_choices() {
  Choices choices;
  for (const auto& mode : loaders::file_naming_modes()) choices.emplace_back(mode.id, mode.label);
  return choices;
}

}  // namespace

const Choices& sidebar_view_choices() {
  static const Choices choices = {{"tree", "Tree"}, {"split", "Split"}};
  return choices;
}

const Choices& live_mode_choices() {
  static const Choices choices = {{"replace", "Replace lines"}, {"append", "Append lines"}};
  return choices;
}

const Choices& subsecond_choices() {
  static const Choices choices = make_subsecond_choices();
  return choices;
}

const Choices& file_naming_choices() {
  static const Choices choices = make_file_naming_choices();
  return choices;
}

std::string label_of(const Choices& choices, std::string_view id) {
  for (const auto& [choice, label] : choices)
    if (choice == id) return label;
  return choices.front().second;
}

std::optional<std::string> id_of(const Choices& choices, std::string_view label) {
  std::optional<std::string> found;
  for (const auto& [id, choice_label] : choices)
    if (choice_label == label) found = id;
  return found;
}

std::string text_of(const Json& value, std::string_view fallback) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::string(fallback);
}

bool truth_of(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

double number_of(const Json& value, double fallback) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    const std::string_view text = core::trim(value.get_ref<const std::string&>());
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() &&
        std::isfinite(number))
      return number;
  }
  return fallback;
}

const std::vector<std::string>& default_datetime_formats() {
  return loaders::builtin_datetime_formats();
}

std::vector<std::string> formats_of(const Json& value) {
  if (!value.is_array()) return default_datetime_formats();
  std::vector<std::string> formats;
  for (const auto& entry : value)
    if (entry.is_string()) formats.push_back(entry.get<std::string>());
  return formats;
}

std::optional<std::string> datetime_format_problem(std::string_view format) {
  // The codes the loaders' date reader understands.
  bool year = false, month = false, day = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i >= format.size()) return "ends with a lone \"%\"";
    const char code = format[i];
    switch (code) {
      case 'Y':
      case 'y':
        year = true;
        break;
      case 'm':
      case 'b':
      case 'B':
        month = true;
        break;
      case 'd':
        day = true;
        break;
      case 'H':
      case 'I':
      case 'M':
      case 'S':
      case 'p':
      case 'z':
      case '%':
        break;
      case '.':
      case '3':
      case '6':
      case '9':
        if (i + 1 < format.size() && format[i + 1] == 'f') {
          ++i;
          break;
        }
        return fmt::format("has the unknown code \"%{}\"", code);
      default:
        return fmt::format("has the unknown code \"%{}\"", code);
    }
  }
  if (!year || !month || !day)
    return "needs a year, a month and a day (%Y or %y, %m, %b or %B, %d)";
  return std::nullopt;
}

std::optional<std::string> proxy_url_problem(std::string_view address) {
  address = core::trim(address);
  if (address.empty()) return std::nullopt;
  if (std::any_of(address.begin(), address.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) ||
               std::iscntrl(static_cast<unsigned char>(c));
      }))
    return "must not contain blanks";
  std::string_view rest = address;
  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    const std::string scheme = core::to_lower(address.substr(0, scheme_end));
    static const std::array<std::string_view, 6> schemes = {"http",    "https",  "socks4",
                                                            "socks4a", "socks5", "socks5h"};
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end())
      return fmt::format(
          "the scheme \"{}\" is not one of http, https, socks4, socks4a, socks5, socks5h", scheme);
    rest = address.substr(scheme_end + 3);
  }
  std::string_view host_port = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  if (const auto at = host_port.rfind('@'); at != std::string_view::npos)
    host_port.remove_prefix(at + 1);
  std::string_view host = host_port, port;
  if (host_port.starts_with('[')) {
    const auto close = host_port.find(']');
    if (close == std::string_view::npos) return "has an unclosed \"[\" around its address";
    host = host_port.substr(0, close + 1);
    const auto after = host_port.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return "has text after its bracketed address";
    if (!after.empty()) port = after.substr(1);
  } else if (const auto colon = host_port.rfind(':'); colon != std::string_view::npos) {
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
    if (port.empty()) return "has a \":\" without a port number";
  }
  if (host.empty() || host == "[]") return "needs a host name";
  if (!port.empty()) {
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535)
      return "the port must be a number from 1 to 65535";
  }
  return std::nullopt;
}

std::optional<FieldError> validate_setting(std::string_view key, const Json& value,
                                           const std::vector<std::string>& themes) {
  const auto error = [&](std::string_view section, std::string_view field,
                         const std::string& problem) {
    return FieldError{std::string(key), std::string(section),
                      fmt::format("{}: {}.", field, problem)};
  };
  const auto is_theme = [&](const Json& v) {
    return v.is_string() &&
           std::find(themes.begin(), themes.end(), v.get<std::string>()) != themes.end();
  };
  if (key == "theme") {
    if (is_theme(value)) return std::nullopt;
    return error("Appearance", "Theme", "must be one of the available themes");
  }
  if (key == "screenshot_theme") {
    if (value == "" || is_theme(value)) return std::nullopt;
    return error("Appearance", "Screenshot theme",
                 "must be one of the available themes or the current theme");
  }
  const auto& rules = fixed_rules();
  const auto it = rules.find(key);
  if (it == rules.end()) return std::nullopt;
  if (auto problem = it->second.check(value))
    return error(it->second.section, it->second.field, *problem);
  return std::nullopt;
}

}  // namespace trazzo::preferences
