#include "formats/parquet/values.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/parquet/error.hpp"

namespace trazzo::formats::parquet {

namespace {

using Kind = LogicalType::Kind;

// 10^scale, exact for the scales decimals use.
double power_of_ten(int32_t scale) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scale >= 0 && scale <= 22) return kExact[scale];
  return std::pow(10.0, scale);
}

// A big-endian two's-complement integer of any length, as the nearest double (exact up to
// 2^53; 16 bytes and fewer are rounded once).
double big_endian_integer(std::string_view bytes) {
  if (bytes.empty()) return 0.0;
  if (bytes.size() <= 16) {
    __int128 value = static_cast<int8_t>(bytes[0]);  // sign-extends the first byte
    for (size_t i = 1; i < bytes.size(); ++i) value = value * 256 + static_cast<uint8_t>(bytes[i]);
    return static_cast<double>(value);
  }
  double value = static_cast<int8_t>(bytes[0]);
  for (size_t i = 1; i < bytes.size(); ++i) value = value * 256.0 + static_cast<uint8_t>(bytes[i]);
  return value;
}

float half_to_float(uint16_t half) {
  const int exponent = (half >> 10) & 0x1f;
  const int mantissa = half & 0x3ff;
  const float sign = (half & 0x8000) != 0 ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa == 0 ? sign * std::numeric_limits<float>::infinity() : NAN;
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// Units of a time of day or timestamp in one second.
double units_per_second(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Millis:
      return 1e3;
    case TimeUnit::Micros:
      return 1e6;
    case TimeUnit::Nanos:
      return 1e9;
  }
  return 1.0;
}

template <class T>
std::vector<double> integers_as_numbers(const std::vector<T>& values, const LogicalType& logical) {
  using Unsigned = std::make_unsigned_t<T>;
  std::vector<double> out(values.size());
  if (logical.kind == Kind::Decimal || logical.kind == Kind::Duration) {
    const double divisor = power_of_ten(logical.scale);
    for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<double>(values[i]) / divisor;
  } else if (logical.kind == Kind::Time) {
    const double divisor = units_per_second(logical.unit);
    for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<double>(values[i]) / divisor;
  } else if (logical.kind == Kind::Integer && !logical.is_signed) {
    for (size_t i = 0; i < values.size(); ++i)
      out[i] = static_cast<double>(static_cast<Unsigned>(values[i]));
  } else {
    for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<double>(values[i]);
  }
  return out;
}

}  // namespace

double interval_seconds(std::string_view bytes) {
  if (bytes.size() != 12) return NAN;
  uint32_t counts[3];
  std::memcpy(counts, bytes.data(), sizeof counts);
  constexpr double seconds_per_day = 86400.0;
  return counts[0] * 30.0 * seconds_per_day + counts[1] * seconds_per_day + counts[2] / 1e3;
}

ValueKind value_kind(PhysicalType type, const LogicalType& logical) {
  switch (type) {
    case PhysicalType::Int96:
      return ValueKind::Instant;
    case PhysicalType::Int32:
    case PhysicalType::Int64:
      return logical.kind == Kind::Date || logical.kind == Kind::Timestamp ? ValueKind::Instant
                                                                           : ValueKind::Number;
    case PhysicalType::ByteArray:
    case PhysicalType::FixedLenByteArray:
      if (logical.kind == Kind::Decimal) return ValueKind::Number;
      if ((logical.kind == Kind::Float16 || logical.kind == Kind::Interval) &&
          type == PhysicalType::FixedLenByteArray)
        return ValueKind::Number;
      return ValueKind::Text;
    case PhysicalType::Boolean:
    case PhysicalType::Float:
    case PhysicalType::Double:
      return ValueKind::Number;
  }
  return ValueKind::Text;
}

bool holds_seconds(PhysicalType type, const LogicalType& logical) {
  return value_kind(type, logical) == ValueKind::Number &&
         (logical.kind == Kind::Time || logical.kind == Kind::Interval ||
          logical.kind == Kind::Duration);
}

std::vector<double> take_numbers(Column&& column) {
  Column taken = std::move(column);
  const LogicalType& logical = taken.logical_type;
  std::vector<double> out;
  if (auto* doubles = std::get_if<std::vector<double>>(&taken.data)) {
    out = std::move(*doubles);
  } else if (const auto* floats = std::get_if<std::vector<float>>(&taken.data)) {
    out.assign(floats->begin(), floats->end());
  } else if (const auto* bools = std::get_if<std::vector<uint8_t>>(&taken.data)) {
    out.assign(bools->begin(), bools->end());
  } else if (const auto* ints = std::get_if<std::vector<int32_t>>(&taken.data)) {
    out = integers_as_numbers(*ints, logical);
  } else if (const auto* longs = std::get_if<std::vector<int64_t>>(&taken.data)) {
    out = integers_as_numbers(*longs, logical);
  } else {
    const Strings& bytes = std::get<Strings>(taken.data);
    out.resize(bytes.size());
    if (logical.kind == Kind::Float16) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        uint16_t half = 0;
        if (bytes[i].size() == 2) std::memcpy(&half, bytes[i].data(), 2);
        out[i] = bytes[i].size() == 2 ? half_to_float(half) : NAN;
      }
    } else if (logical.kind == Kind::Decimal) {
      const double divisor = power_of_ten(logical.scale);
      for (size_t i = 0; i < bytes.size(); ++i) out[i] = big_endian_integer(bytes[i]) / divisor;
    } else if (logical.kind == Kind::Interval) {
      for (size_t i = 0; i < bytes.size(); ++i) out[i] = interval_seconds(bytes[i]);
    } else {
      throw ParquetError("column '" + taken.name + "' holds text, not numbers");
    }
  }
  if (!taken.validity.empty()) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (taken.validity[i] == 0) out[i] = NAN;
    }
  }
  return out;
}

Instants take_instants(Column&& column) {
  Column taken = std::move(column);
  const LogicalType& logical = taken.logical_type;
  Instants out;
  const auto put = [&out](size_t i, data::Instant value) {
    out.micros[i] = value.micros;
    if (!out.nanos.empty()) out.nanos[i] = value.nanos;
  };
  if (auto* days = std::get_if<std::vector<int32_t>>(&taken.data)) {
    if (logical.kind != Kind::Date)
      throw ParquetError("column '" + taken.name + "' holds no dates");
    out.micros.resize(days->size());
    for (size_t i = 0; i < days->size(); ++i) put(i, instant::from_days((*days)[i]));
  } else if (const auto* stamps96 = std::get_if<std::vector<Int96>>(&taken.data)) {
    out.micros.resize(stamps96->size());
    out.nanos.resize(stamps96->size());
    for (size_t i = 0; i < stamps96->size(); ++i) put(i, instant::from_int96((*stamps96)[i]));
  } else if (auto* stamps = std::get_if<std::vector<int64_t>>(&taken.data)) {
    // Converted in place; microseconds are kept as they are.
    out.micros = std::move(*stamps);
    const bool whole_micros = logical.kind == Kind::Timestamp && logical.unit == TimeUnit::Micros;
    if (logical.kind == Kind::Timestamp && logical.unit == TimeUnit::Nanos)
      out.nanos.resize(out.micros.size());
    if (!whole_micros) {
      for (size_t i = 0; i < out.micros.size(); ++i)
        put(i, instant::from_int64(out.micros[i], logical));
    }
  } else {
    throw ParquetError("column '" + taken.name + "' holds no instants");
  }
  if (!taken.validity.empty()) {
    for (size_t i = 0; i < out.micros.size(); ++i) {
      if (taken.validity[i] == 0) {
        out.micros[i] = 0;
        if (!out.nanos.empty()) out.nanos[i] = 0;
      }
    }
  }
  if (std::all_of(out.nanos.begin(), out.nanos.end(), [](uint16_t n) { return n == 0; })) {
    out.nanos.clear();
    out.nanos.shrink_to_fit();
  }
  return out;
}

}  // namespace trazzo::formats::parquet
