#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/label_text.hpp"

// Texts of line labels and of the zoom readout, shaped by the label settings:
// decimals of numbers, and on a time axis the UTC time of day on a 12-hour clock
// with an optional date and sub-second digits.
namespace trazzo::analysis {

// Reads a setting: the stored value, else the store's default, else the fallback.
using SettingReader =
    std::function<nlohmann::json(std::string_view key, const nlohmann::json& fallback)>;

inline constexpr std::array<std::string_view, 3> SUBSECOND_CHOICES{"none", "ms", "us"};

// Display label of a sub-second choice: "Seconds", "Milliseconds", "Microseconds".
std::string_view subsecond_label(std::string_view choice);

// Decimals of numeric labels from "line_decimal_places": 0 to 10, 3 when unusable.
int decimal_places(const SettingReader& settings);

// Fixed-point (core/label_text.hpp), with exactly `decimals` digits or as many as the settings
// give.
using core::format_number;
std::string format_number(double value, const SettingReader& settings);

// A time of day (core/label_text.hpp).
using core::format_timestamp;

// The axis tag of a vertical line (settings "vline_show_date", "vline_subseconds"). On a time
// axis it shows at least the sub-second digits ("none", "ms", "us") that the axis's own labels
// show, so that the tag never reads coarser than the axis under it.
std::string format_vline_x(double x_value, bool time_scale, const SettingReader& settings,
                           std::string_view axis_subseconds = "none");

// The x shown in a horizontal line's label: "t=<number>s" off a time axis
// (settings "hline_show_date", "hline_subseconds" on one).
std::string format_hline_x(double x_value, bool time_scale, const SettingReader& settings);

// An x value of the zoom readout: 2 decimals off a time axis, the time of day
// without date (sub-seconds as for vertical lines) on one.
std::string format_zoom_x(double x_value, bool time_scale, const SettingReader& settings);

}  // namespace trazzo::analysis
