#include "data/cast.hpp"

#include <cmath>
#include <limits>

#include "data/number_text.hpp"

namespace trazzo::data {

namespace {

template <class To, class From>
std::vector<To> convert_numbers(std::span<const From> from) {
  std::vector<To> out(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) out[i] = static_cast<To>(from[i]);
  return out;
}

template <class To>
CastResult parse_strings(const Column& column, CastMode mode) {
  const StringValues& text = column.strings();
  std::vector<To> out(text.size());
  Validity validity(text.size(), 1);
  CastResult result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!column.is_valid(i)) {
      validity[i] = 0;
      continue;
    }
    std::optional<To> value;
    if constexpr (std::is_same_v<To, float>) {
      value = parse_float32(text[i]);
    } else {
      value = parse_float64(text[i]);
    }
    if (value) {
      out[i] = *value;
    } else if (mode == CastMode::Strict) {
      throw CastError(i, "row " + std::to_string(i + 1) + ": \"" +
                             std::string(text[i].substr(0, 64)) + "\" is not a number");
    } else {
      validity[i] = 0;
      ++result.failed;
    }
  }
  result.column = make_column(std::move(out), std::move(validity));
  return result;
}

}  // namespace

CastResult cast(const ColumnPtr& column, DataType target, CastMode mode) {
  const DataType source = column->type();
  if (source == target) return {column, 0};
  if (source == DataType::String && target == DataType::Float32)
    return parse_strings<float>(*column, mode);
  if (source == DataType::String && target == DataType::Float64)
    return parse_strings<double>(*column, mode);
  if (source == DataType::Float32 && target == DataType::Float64) {
    return {make_column(convert_numbers<double>(column->float32()), column->validity()), 0};
  }
  if (source == DataType::Float64 && target == DataType::Float32) {
    return {make_column(convert_numbers<float>(column->float64()), column->validity()), 0};
  }
  if (source == DataType::Datetime && target == DataType::Float64) {
    const DatetimeValues& instants = column->datetime_values();
    std::vector<double> seconds(instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i) seconds[i] = unix_seconds(instants[i]);
    return {
        make_column(std::move(seconds), column->validity(), Measure::Seconds, column->time_kind()),
        0};
  }
  if (source == DataType::Datetime && target == DataType::Float32) {
    // Through the seconds as doubles, so that a value is rounded once the same way on every path.
    const DatetimeValues& instants = column->datetime_values();
    std::vector<float> seconds(instants.size());
    for (std::size_t i = 0; i < instants.size(); ++i)
      seconds[i] = static_cast<float>(unix_seconds(instants[i]));
    return {make_column(std::move(seconds), column->validity()), 0};
  }
  throw TypeError("cannot cast " + std::string(to_string(source)) + " to " +
                  std::string(to_string(target)));
}

}  // namespace trazzo::data
