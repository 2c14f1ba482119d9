#include "document/markup_kinds.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "core/label_text.hpp"
#include "core/text.hpp"

namespace trazzo::document {

namespace {

// What a field places at, as the kind's item reads it: a number, or text that reads as one; 0
// when absent; none for any other value, which makes no item.
std::optional<double> place_of(const Json& fields, const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return 0.0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return core::parse_decimal<double>(it->get<std::string>());
  return std::nullopt;
}

bool stands_at(const Json& fields, const char* key, double value) {
  if (!key) return true;
  const auto place = place_of(fields, key);
  return place && std::abs(value - *place) < 0.001;
}

// Whether `text` is `value` in fixed-point as a line's label writes it, between `before` and
// `after`, with as many decimals as the text shows (the label settings give 0 to 10).
bool writes_number(std::string_view text, double value, const OwnLabelText& form) {
  if (text.size() < form.before.size() + form.after.size() || !text.starts_with(form.before) ||
      !text.ends_with(form.after))
    return false;
  text.remove_prefix(form.before.size());
  text.remove_suffix(form.after.size());
  const auto point = text.find('.');
  const std::size_t decimals = point == std::string_view::npos ? 0 : text.size() - point - 1;
  return decimals <= 10 && text == core::format_number(value, static_cast<int>(decimals));
}

// Whether `text` is `value` as a time of day in one of the forms the label settings give.
bool writes_time_of_day(std::string_view text, double value) {
  for (const bool date : {false, true})
    for (const std::string_view subseconds : {"none", "ms", "us"})
      if (core::format_timestamp(value, date, subseconds) == text) return true;
  return false;
}

bool reads_as(const OwnLabelPlace& label, const Json& fields, double x, double y,
              std::string_view text) {
  if (label.text.key) {
    const auto it = fields.find(label.text.key);
    if (it == fields.end() || it->is_null()) return false;
    return text == (it->is_string() ? it->get<std::string>() : it->dump());
  }
  const double along = label.x ? y : x;
  return writes_number(text, along, label.text) ||
         (label.text.time_of_day && writes_time_of_day(text, along));
}

}  // namespace

bool owns_label_at(const Markup& record, double x, double y, std::string_view text) {
  for (const OwnLabelPlace& label : own_label_places)
    if (label.kind == record.kind)
      return stands_at(record.fields, label.x, x) && stands_at(record.fields, label.y, y) &&
             reads_as(label, record.fields, x, y, text);
  return false;
}

}  // namespace trazzo::document
