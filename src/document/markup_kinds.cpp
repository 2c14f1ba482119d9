#include "document/markup_kinds.hpp"

#include <cmath>
#include <optional>
#include <string>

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

}  // namespace

bool owns_label_at(const Markup& record, double x, double y) {
  for (const OwnLabelPlace& label : own_label_places)
    if (label.kind == record.kind)
      return stands_at(record.fields, label.x, x) && stands_at(record.fields, label.y, y);
  return false;
}

}  // namespace trazzo::document
