#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/parquet/error.hpp"
#include "formats/parquet/values.hpp"

namespace trazzo::formats::parquet {
namespace {

LogicalType decimal(int32_t scale, int32_t precision) {
  return {.kind = LogicalType::Kind::Decimal, .scale = scale, .precision = precision};
}
LogicalType unsigned_integer(int bits) {
  return {.kind = LogicalType::Kind::Integer, .bit_width = bits, .is_signed = false};
}

// Big-endian two's complement of `value` in `width` bytes.
std::string big_endian(__int128 value, size_t width) {
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i)
    out[width - 1 - i] = static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

Strings byte_values(std::vector<std::string> values) {
  Strings s;
  for (const auto& v : values) s.push_back(v);
  return s;
}

TEST(Values, NumbersByWhatTheyStandFor) {
  struct Case {
    const char* what;
    Column column;
    std::vector<double> expected;
  };
  const __int128 big = static_cast<__int128>(1) << 70;
  std::vector<Case> cases{
      {"INT32 decimal divided by 10^scale",
       {.name = "v",
        .physical_type = PhysicalType::Int32,
        .logical_type = decimal(1, 9),
        .data = std::vector<int32_t>{3, -7, 123456789}},
       {0.3, -0.7, 12345678.9}},
      {"INT64 decimal",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = decimal(2, 18),
        .data = std::vector<int64_t>{12345, -1}},
       {123.45, -0.01}},
      {"FIXED_LEN_BYTE_ARRAY decimal(21,1)",
       {.name = "v",
        .physical_type = PhysicalType::FixedLenByteArray,
        .logical_type = decimal(1, 21),
        .type_length = 9,
        .data = byte_values({big_endian(12345, 9), big_endian(-1, 9), big_endian(big, 9)})},
       {1234.5, -0.1, std::ldexp(1.0, 70) / 10}},
      {"BYTE_ARRAY decimal of any length",
       {.name = "v",
        .physical_type = PhysicalType::ByteArray,
        .logical_type = decimal(3, 40),
        .data = byte_values(
            {big_endian(-2500, 2), big_endian(7, 1), std::string(20, '\0') + '\x01', ""})},
       {-2.5, 0.007, 0.001, 0.0}},
      {"UINT_32 above 2^31",
       {.name = "v",
        .physical_type = PhysicalType::Int32,
        .logical_type = unsigned_integer(32),
        .data = std::vector<int32_t>{-1294967296, -1, 5}},
       {3000000000.0, 4294967295.0, 5.0}},
      {"UINT_64 above 2^63",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = unsigned_integer(64),
        .data = std::vector<int64_t>{-1, INT64_MIN}},
       {18446744073709551615.0, 9223372036854775808.0}},
      {"signed INT64",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .data = std::vector<int64_t>{-3, INT64_MAX}},
       {-3.0, 9223372036854775807.0}},
      {"TIME in milliseconds",
       {.name = "v",
        .physical_type = PhysicalType::Int32,
        .logical_type = LogicalType::time(TimeUnit::Millis, true),
        .data = std::vector<int32_t>{28800000, 100}},
       {28800.0, 0.1}},
      {"TIME in microseconds",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = LogicalType::time(TimeUnit::Micros, false),
        .data = std::vector<int64_t>{28800000000, 86399999999}},
       {28800.0, 86399.999999}},
      {"TIME in nanoseconds",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = LogicalType::time(TimeUnit::Nanos, true),
        .data = std::vector<int64_t>{28800000000000, 1}},
       {28800.0, 1e-9}},
      {"half floats",
       {.name = "v",
        .physical_type = PhysicalType::FixedLenByteArray,
        .logical_type = {.kind = LogicalType::Kind::Float16},
        .type_length = 2,
        .data = byte_values(
            {std::string("\x00\x3c", 2), std::string("\x00\xc0", 2), std::string("\x01\x00", 2)})},
       {1.0, -2.0, std::ldexp(1.0, -24)}},
      {"booleans",
       {.name = "v", .physical_type = PhysicalType::Boolean, .data = std::vector<uint8_t>{1, 0}},
       {1.0, 0.0}},
      {"floats widen",
       {.name = "v", .physical_type = PhysicalType::Float, .data = std::vector<float>{0.1f}},
       {static_cast<double>(0.1f)}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(value_kind(c.column.physical_type, c.column.logical_type), ValueKind::Number);
    EXPECT_EQ(take_numbers(std::move(c.column)), c.expected);
  }
}

TEST(Values, NullRowsAreNotANumber) {
  Column c{.name = "v",
           .physical_type = PhysicalType::Int32,
           .data = std::vector<int32_t>{1, 0},
           .validity = {1, 0}};
  const std::vector<double> numbers = take_numbers(std::move(c));
  EXPECT_EQ(numbers[0], 1.0);
  EXPECT_TRUE(std::isnan(numbers[1]));
}

// Nanoseconds go with the microseconds below them, also before 1970.
TEST(Values, InstantsAsMicrosecondsRoundedDownAndTheNanosecondsPast) {
  struct Case {
    const char* what;
    Column column;
    std::vector<int64_t> micros;
    std::vector<uint16_t> nanos;
  };
  constexpr int64_t day = int64_t{86400} * 1000000;
  // 2000-01-01 plus 5 ns, and the Julian day before 1970-01-01 at its last nanosecond.
  Int96 y2000{}, last_before_1970{};
  const int64_t y2000_nanos = 5, before_nanos = int64_t{86400} * 1000000000 - 1;
  const int32_t y2000_day = 2451545, before_day = 2440587;
  std::memcpy(y2000.data(), &y2000_nanos, 8);
  std::memcpy(y2000.data() + 8, &y2000_day, 4);
  std::memcpy(last_before_1970.data(), &before_nanos, 8);
  std::memcpy(last_before_1970.data() + 8, &before_day, 4);
  std::vector<Case> cases{
      {"DATE",
       {.name = "v",
        .physical_type = PhysicalType::Int32,
        .logical_type = LogicalType::date(),
        .data = std::vector<int32_t>{19000, -1}},
       {19000 * day, -day},
       {}},
      {"milliseconds",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = LogicalType::timestamp(TimeUnit::Millis, true),
        .data = std::vector<int64_t>{1700000000123, -1}},
       {1700000000123000, -1000},
       {}},
      {"microseconds",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = LogicalType::timestamp(TimeUnit::Micros, false),
        .data = std::vector<int64_t>{1700000000123456}},
       {1700000000123456},
       {}},
      {"nanoseconds, before 1970 toward the past",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = LogicalType::timestamp(TimeUnit::Nanos, true),
        .data = std::vector<int64_t>{-1, -1000, -1001, 1999, INT64_MIN, INT64_MAX}},
       {-1, -1, -2, 1, -9223372036854776, 9223372036854775},
       {999, 0, 999, 999, 192, 807}},
      {"nanoseconds in whole microseconds keep none",
       {.name = "v",
        .physical_type = PhysicalType::Int64,
        .logical_type = LogicalType::timestamp(TimeUnit::Nanos, true),
        .data = std::vector<int64_t>{-2000, 3000}},
       {-2, 3},
       {}},
      {"INT96",
       {.name = "v",
        .physical_type = PhysicalType::Int96,
        .logical_type = LogicalType::timestamp(TimeUnit::Nanos, false),
        .data = std::vector<Int96>{y2000, last_before_1970}},
       {int64_t{946684800} * 1000000, -1},
       {5, 999}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(value_kind(c.column.physical_type, c.column.logical_type), ValueKind::Instant);
    const Instants instants = take_instants(std::move(c.column));
    EXPECT_EQ(instants.micros, c.micros);
    EXPECT_EQ(instants.nanos, c.nanos);
  }
}

TEST(Values, TextIsNeitherNumbersNorInstants) {
  EXPECT_EQ(value_kind(PhysicalType::ByteArray, LogicalType::string()), ValueKind::Text);
  EXPECT_EQ(value_kind(PhysicalType::FixedLenByteArray, {.kind = LogicalType::Kind::Uuid}),
            ValueKind::Text);
  EXPECT_THROW(
      take_numbers(Column{
          .name = "v", .physical_type = PhysicalType::ByteArray, .data = byte_values({"a"})}),
      ParquetError);
  EXPECT_THROW(
      take_instants(Column{
          .name = "v", .physical_type = PhysicalType::Double, .data = std::vector<double>{1}}),
      ParquetError);
}

}  // namespace
}  // namespace trazzo::formats::parquet
