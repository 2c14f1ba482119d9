#pragma once
// What the Preferences dialog knows about the settings it edits: the sections, the choice
// tables of its drop-downs, lenient readers for stored values of any type, and the rules a
// value must keep before the dialog hands it to the settings store.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/preferences.hpp"

namespace trazzo::preferences {

using core::Json;

inline constexpr std::array<std::string_view, 7> SECTIONS = {
    "General", "Appearance", "Files", "Plotting", "Network", "Misc", "Debug"};

// (id, label) pairs in list order.
using Choices = std::vector<std::pair<std::string, std::string>>;
const Choices& sidebar_view_choices();  // tree "Tree", split "Split"
const Choices& live_mode_choices();     // replace "Replace lines", append "Append lines"
const Choices& subsecond_choices();     // none "Seconds", ms "Milliseconds", us "Microseconds"
const Choices& file_naming_choices();   // the loaders' naming modes with their labels
inline constexpr std::array<int, 3> FRAME_RATES = {30, 60, 120};

// The label of `id` in `choices`, or the label of the first choice when `id` is not one.
std::string label_of(const Choices& choices, std::string_view id);
// The id of `label`, or nothing when no choice has it (the last one wins on duplicates).
std::optional<std::string> id_of(const Choices& choices, std::string_view label);

// Lenient readers for stored values of any type (a hand-edited settings file may hold anything).
// Text: a string as it is, a number or truth value in JSON form, `fallback` for no value or others.
std::string text_of(const Json& value, std::string_view fallback = {});
// Truth as a truth test reads it: false, 0, empty text or list and no value are false.
bool truth_of(const Json& value);
// A number, a text that reads wholly as one, else `fallback`.
double number_of(const Json& value, double fallback);

// The built-in date and time formats and the effective list of a `datetime_formats` value:
// no value (or anything but a list) stands for the built-in list.
const std::vector<std::string>& default_datetime_formats();
std::vector<std::string> formats_of(const Json& value);

// Why `format` can't read dates: an unknown code, a lone "%", or no year, month or day; nothing
// when it can.
std::optional<std::string> datetime_format_problem(std::string_view format);
// Why a proxy address can't be used (bad scheme, blanks inside, no host, bad port); nothing for
// an empty address (a direct connection) or a usable one.
std::optional<std::string> proxy_url_problem(std::string_view address);

// A value the dialog refuses: the setting, the section that edits it and what is wrong.
struct FieldError {
  std::string key;
  std::string section;
  std::string message;  // a full sentence naming the field
};

// Checks one setting edited by the dialog; `themes` are the ids of the available themes.
// Settings the dialog does not edit pass.
std::optional<FieldError> validate_setting(std::string_view key, const Json& value,
                                           const std::vector<std::string>& themes);

}  // namespace trazzo::preferences
