#include "data/dataset.hpp"

#include <string_view>

#include "core/unique_names.hpp"

namespace trazzo::data {

ColumnNotFound::ColumnNotFound(std::string_view name)
    : std::out_of_range("no column named \"" + std::string(name) + "\"") {}

Dataset::Dataset(std::vector<Field> fields) : fields_(std::move(fields)) {
  for (const auto& field : fields_) {
    if (!field.column) throw std::invalid_argument("column \"" + field.name + "\" is missing");
    if (field.column->size() != fields_.front().column->size()) {
      throw std::invalid_argument("column \"" + field.name + "\" has " +
                                  std::to_string(field.column->size()) + " rows, expected " +
                                  std::to_string(fields_.front().column->size()));
    }
  }
  std::vector<std::string_view> names;
  names.reserve(fields_.size());
  for (const auto& field : fields_) names.push_back(field.name);
  if (const auto twice = core::repeated_name(std::move(names)))
    throw std::invalid_argument("column name \"" + std::string(*twice) + "\" appears twice");
}

std::vector<std::string> Dataset::names() const {
  std::vector<std::string> out;
  out.reserve(fields_.size());
  for (const auto& field : fields_) out.push_back(field.name);
  return out;
}

std::optional<std::size_t> Dataset::find(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name == name) return i;
  }
  return std::nullopt;
}

const ColumnPtr& Dataset::column_ptr(std::string_view name) const {
  const auto i = find(name);
  if (!i) throw ColumnNotFound(name);
  return fields_[*i].column;
}

Dataset Dataset::select(std::span<const std::string> names) const {
  std::vector<Field> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back({name, column_ptr(name)});
  return Dataset(std::move(out));
}

Dataset Dataset::slice(std::size_t first, std::size_t count, std::size_t stride) const {
  std::vector<Field> out;
  out.reserve(fields_.size());
  for (const auto& field : fields_)
    out.push_back({field.name, field.column->slice(first, count, stride)});
  return Dataset(std::move(out));
}

Dataset Dataset::head(std::size_t n) const {
  if (n >= row_count()) return *this;
  return slice(0, n, 1);
}

Dataset Dataset::every_nth(std::size_t n) const {
  if (n == 0) throw std::invalid_argument("every_nth needs a step of at least 1");
  if (n == 1) return *this;
  return slice(0, row_count(), n);
}

Dataset Dataset::rename(const std::map<std::string, std::string>& old_to_new) const {
  for (const auto& [old_name, new_name] : old_to_new) {
    if (!contains(old_name)) throw ColumnNotFound(old_name);
  }
  std::vector<Field> out = fields_;
  for (auto& field : out) {
    if (auto it = old_to_new.find(field.name); it != old_to_new.end()) field.name = it->second;
  }
  return Dataset(std::move(out));
}

Dataset Dataset::with_column(std::string name, ColumnPtr column) const {
  std::vector<Field> out = fields_;
  if (auto i = find(name)) {
    out[*i].column = std::move(column);
  } else {
    out.push_back({std::move(name), std::move(column)});
  }
  return Dataset(std::move(out));
}

Dataset Dataset::drop(std::string_view name) const {
  const auto i = find(name);
  if (!i) throw ColumnNotFound(name);
  std::vector<Field> out = fields_;
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(*i));
  return Dataset(std::move(out));
}

}  // namespace trazzo::data
