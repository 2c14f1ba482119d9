#include "preferences/working_copy.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/strings.hpp"

namespace trazzo::preferences {

WorkingCopy::WorkingCopy(Json snapshot) : opened_(std::move(snapshot)), working_(opened_) {
  if (!working_.is_object()) working_ = opened_ = Json::object();
}

Json WorkingCopy::get(std::string_view key, const Json& fallback) const {
  const auto it = working_.find(key);
  return it == working_.end() ? fallback : *it;
}

void WorkingCopy::set(std::string_view key, Json value) {
  working_[std::string(key)] = std::move(value);
}

std::vector<std::string> WorkingCopy::formats() const {
  return formats_of(get("datetime_formats"));
}

bool WorkingCopy::move_format(std::size_t index, int direction) {
  auto list = formats();
  const auto target = static_cast<long long>(index) + direction;
  if (index >= list.size() || target < 0 || target >= static_cast<long long>(list.size()))
    return false;
  std::swap(list[index], list[static_cast<std::size_t>(target)]);
  set("datetime_formats", list);
  return true;
}

bool WorkingCopy::remove_format(std::size_t index) {
  auto list = formats();
  if (list.size() <= 1 || index >= list.size()) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  set("datetime_formats", list);
  return true;
}

void WorkingCopy::restore_formats() { set("datetime_formats", nullptr); }

WorkingCopy::AddResult WorkingCopy::add_format(std::string_view format) {
  format = core::trim(format);
  if (format.empty()) return {AddOutcome::blank, {}};
  auto list = formats();
  if (std::find(list.begin(), list.end(), format) != list.end())
    return {AddOutcome::duplicate, fmt::format("\"{}\" is in the list already.", format)};
  if (auto problem = datetime_format_problem(format))
    return {AddOutcome::invalid, fmt::format("\"{}\" {}.", format, *problem)};
  list.emplace_back(format);
  set("datetime_formats", list);
  return {AddOutcome::added, {}};
}

std::vector<std::string> WorkingCopy::changed_keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : working_.items()) {
    const auto it = opened_.find(key);
    if (it == opened_.end() || *it != value) keys.push_back(key);
  }
  return keys;
}

std::optional<FieldError> WorkingCopy::validate(const std::vector<std::string>& themes) const {
  for (const auto& key : changed_keys())
    if (auto error = validate_setting(key, working_[key], themes)) return error;
  return std::nullopt;
}

}  // namespace trazzo::preferences
