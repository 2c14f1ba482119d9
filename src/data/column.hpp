#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trazzo::data {

enum class DataType { Float32, Float64, String, Datetime };

std::string_view to_string(DataType type);
bool is_numeric(DataType type);

// Text values stored back to back: value i is chars[offsets[i], offsets[i + 1]).
struct StringValues {
  std::string chars;
  std::vector<std::uint64_t> offsets{0};

  std::size_t size() const { return offsets.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(chars).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void push_back(std::string_view value) {
    chars.append(value);
    offsets.push_back(chars.size());
  }
};

// Microseconds since 1970-01-01 UTC.
using DatetimeMicros = std::int64_t;

// Seconds from `start` to `instant`, worked out in whole microseconds first so that a step of
// 0.1 s reads 0.1 however far from 1970 the instants lie.
inline double seconds_between(DatetimeMicros start, DatetimeMicros instant) {
  // Unsigned subtraction: only nonsense instants overflow, and they must not be undefined.
  return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(instant) -
                                                       static_cast<std::uint64_t>(start))) / 1e6;
}

// One validity byte per row, 1 for a present value; empty when the column has no nulls.
using Validity = std::vector<std::uint8_t>;

using ColumnValues = std::variant<std::vector<float>, std::vector<double>, StringValues,
                                  std::vector<DatetimeMicros>>;

struct TypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An immutable column of one type with an optional null mask. Numeric nulls hold NaN in
// the values so that kernels that ignore the mask see no stale numbers.
class Column {
 public:
  explicit Column(ColumnValues values, Validity validity = {});

  DataType type() const;
  std::size_t size() const;
  bool has_nulls() const { return null_count_ > 0; }
  std::size_t null_count() const { return null_count_; }
  bool is_valid(std::size_t row) const { return validity_.empty() || validity_[row] != 0; }
  const Validity& validity() const { return validity_; }

  // The values; each throws TypeError when the column holds another type.
  std::span<const float> float32() const;
  std::span<const double> float64() const;
  const StringValues& strings() const;
  std::span<const DatetimeMicros> datetimes() const;

  const ColumnValues& values() const { return values_; }

  // The rows first, first + stride, ... (at most count of them) as a new column.
  std::shared_ptr<const Column> slice(std::size_t first, std::size_t count,
                                      std::size_t stride = 1) const;

 private:
  ColumnValues values_;
  Validity validity_;
  std::size_t null_count_ = 0;
};

using ColumnPtr = std::shared_ptr<const Column>;

template <class... Args>
ColumnPtr make_column(Args&&... args) {
  return std::make_shared<const Column>(std::forward<Args>(args)...);
}

}  // namespace trazzo::data
