#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/column.hpp"

namespace trazzo::data {

// The name of the time axis: 64-bit float seconds, the first column of a loaded dataset.
inline constexpr std::string_view index_column_name = "__index__";

struct ColumnNotFound : std::out_of_range {
  explicit ColumnNotFound(std::string_view name);
};

struct Field {
  std::string name;
  ColumnPtr column;
};

// A columnar table: named columns of equal length. A Dataset never changes once built;
// every operation returns a new Dataset that shares the columns it keeps unchanged.
class Dataset {
 public:
  Dataset() = default;
  // Throws std::invalid_argument on columns of different lengths, repeated names or a null column.
  explicit Dataset(std::vector<Field> fields);

  std::size_t row_count() const { return fields_.empty() ? 0 : fields_.front().column->size(); }
  std::size_t column_count() const { return fields_.size(); }
  const std::vector<Field>& fields() const { return fields_; }
  std::vector<std::string> names() const;

  std::optional<std::size_t> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }
  // Throws ColumnNotFound.
  const Column& column(std::string_view name) const { return *column_ptr(name); }
  const ColumnPtr& column_ptr(std::string_view name) const;

  // The named columns in the order given. Throws ColumnNotFound.
  Dataset select(std::span<const std::string> names) const;
  Dataset head(std::size_t n) const;
  // Rows 0, n, 2n, ... (n at least 1).
  Dataset every_nth(std::size_t n) const;
  // Renames by an old-to-new map; names not in the map stay. Throws ColumnNotFound for an
  // old name the dataset lacks and std::invalid_argument when names collide.
  Dataset rename(const std::map<std::string, std::string>& old_to_new) const;
  // Adds the column at the end, or replaces the column of the same name in place.
  Dataset with_column(std::string name, ColumnPtr column) const;
  Dataset drop(std::string_view name) const;

 private:
  Dataset slice(std::size_t first, std::size_t count, std::size_t stride) const;

  std::vector<Field> fields_;
};

using DatasetPtr = std::shared_ptr<const Dataset>;

}  // namespace trazzo::data
