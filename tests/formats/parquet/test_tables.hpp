#pragma once

// Tables shared by the Parquet tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "formats/parquet/column.hpp"

namespace trazzo::formats::parquet::test_tables {

// One column of each type the writer takes, with nulls, NaN, infinities, empty and
// non-ASCII strings. Null rows hold zero or the empty string, as the reader gives them.
inline Table mixed(size_t rows) {
  std::vector<float> f32(rows);
  std::vector<double> f64(rows);
  std::vector<int64_t> i64(rows);
  std::vector<int64_t> stamp(rows);
  Strings names;
  std::vector<uint8_t> flags(rows);
  std::vector<int32_t> days(rows);
  std::vector<uint8_t> i64_valid(rows);
  std::vector<uint8_t> name_valid(rows);
  for (size_t i = 0; i < rows; ++i) {
    f32[i] = i % 97 == 5 ? std::numeric_limits<float>::quiet_NaN()
                         : static_cast<float>(i) * 0.25f - 3.0f;
    f64[i] =
        i == 7 ? -std::numeric_limits<double>::infinity() : std::sin(static_cast<double>(i)) * 1e6;
    i64_valid[i] = i % 3 != 0;
    i64[i] = i64_valid[i] ? static_cast<int64_t>(i * i) - 5000 : 0;
    stamp[i] = 1'700'000'000'000'000 + static_cast<int64_t>(i) * 1000;
    name_valid[i] = i % 5 != 2;
    names.push_back(!name_valid[i] ? ""
                    : i % 11 == 0  ? ""
                                   : "row " + std::to_string(i % 40) + (i % 2 ? " é" : ""));
    flags[i] = (i * 7) % 3 == 1;
    days[i] = 19000 + static_cast<int32_t>(i % 400);
  }
  Table table;
  table.num_rows = static_cast<int64_t>(rows);
  table.columns.push_back({.name = "f32", .data = std::move(f32)});
  table.columns.push_back({.name = "f64", .data = std::move(f64)});
  table.columns.push_back(
      {.name = "i64", .data = std::move(i64), .validity = std::move(i64_valid)});
  table.columns.push_back({.name = "stamp",
                           .logical_type = LogicalType::timestamp(TimeUnit::Micros, false),
                           .data = std::move(stamp)});
  table.columns.push_back({.name = "name",
                           .logical_type = LogicalType::string(),
                           .data = std::move(names),
                           .validity = std::move(name_valid)});
  table.columns.push_back({.name = "flag", .data = std::move(flags)});
  table.columns.push_back(
      {.name = "day", .logical_type = LogicalType::date(), .data = std::move(days)});
  return table;
}

// Values compared bit for bit, so that NaN equals NaN.
inline void expect_equal(const Table& expected, const Table& actual) {
  ASSERT_EQ(expected.columns.size(), actual.columns.size());
  EXPECT_EQ(expected.num_rows, actual.num_rows);
  for (size_t c = 0; c < expected.columns.size(); ++c) {
    const Column& e = expected.columns[c];
    const Column& a = actual.columns[c];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, a.name);
    EXPECT_EQ(e.logical_type, a.logical_type);
    ASSERT_EQ(e.data.index(), a.data.index());
    ASSERT_EQ(e.size(), a.size());
    EXPECT_EQ(e.validity, a.validity);
    std::visit(
        [&](const auto& values) {
          using Storage = std::decay_t<decltype(values)>;
          const auto& other = std::get<Storage>(a.data);
          if constexpr (std::is_same_v<Storage, Strings>) {
            for (size_t i = 0; i < values.size(); ++i)
              ASSERT_EQ(values[i], other[i]) << "row " << i;
          } else {
            for (size_t i = 0; i < values.size(); ++i) {
              ASSERT_EQ(std::memcmp(&values[i], &other[i], sizeof(values[i])), 0) << "row " << i;
            }
          }
        },
        e.data);
  }
}

}  // namespace trazzo::formats::parquet::test_tables
