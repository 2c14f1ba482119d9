#include "data/column.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/kept_values.hpp"

namespace trazzo::data {

std::string_view to_string(DataType type) {
  switch (type) {
    case DataType::Float32:
      return "Float32";
    case DataType::Float64:
      return "Float64";
    case DataType::String:
      return "String";
    case DataType::Datetime:
      return "Datetime";
  }
  return "unknown";
}

bool is_numeric(DataType type) { return type == DataType::Float32 || type == DataType::Float64; }

namespace {

std::size_t value_count(const ColumnValues& values) {
  return std::visit([](const auto& v) { return v.size(); }, values);
}

template <class T>
void blank_nulls(std::vector<T>& values, const Validity& validity) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!validity[i]) values[i] = std::numeric_limits<T>::quiet_NaN();
  }
}

}  // namespace

Column::Column(ColumnValues values, Validity validity, Measure measure, TimeKind kind)
    : values_(std::move(values)),
      validity_(std::move(validity)),
      measure_(std::holds_alternative<std::vector<double>>(values_) ? measure : Measure::Number),
      time_kind_(measure_ == Measure::Seconds ? kind : TimeKind{}) {
  if (const auto* instants = std::get_if<DatetimeValues>(&values_))
    time_kind_ = holding_values(
        kind.of == TimeKind::Of::None ? TimeKind{.of = TimeKind::Of::DateTime} : kind,
        !instants->nanos.empty());
  if (!validity_.empty() && validity_.size() != value_count(values_)) {
    throw std::invalid_argument("null mask length differs from the column length");
  }
  if (const auto* instants = std::get_if<DatetimeValues>(&values_);
      instants && !instants->nanos.empty() && instants->nanos.size() != instants->micros.size()) {
    throw std::invalid_argument("nanoseconds differ in length from the date-times");
  }
  null_count_ = static_cast<std::size_t>(std::count(validity_.begin(), validity_.end(), 0));
  if (null_count_ == 0) {
    validity_.clear();
    validity_.shrink_to_fit();
  } else if (auto* f = std::get_if<std::vector<float>>(&values_)) {
    blank_nulls(*f, validity_);
  } else if (auto* d = std::get_if<std::vector<double>>(&values_)) {
    blank_nulls(*d, validity_);
  }
}

Column::Column(SharedFloat64 shared, Measure measure, TimeKind kind)
    : values_(std::vector<double>()),
      shared_(std::move(shared)),
      measure_(measure),
      time_kind_(measure == Measure::Seconds ? kind : TimeKind{}) {
  if (!shared_.owner) throw std::invalid_argument("shared values without an owner");
}

Column::~Column() {
  if (auto* f = std::get_if<std::vector<float>>(&values_)) keep_values(*f);
  if (auto* d = std::get_if<std::vector<double>>(&values_)) keep_values(*d);
}

DataType Column::type() const { return static_cast<DataType>(values_.index()); }

std::size_t Column::size() const {
  return shared_.owner ? shared_.values.size() : value_count(values_);
}

namespace {

template <class T>
const T& expect(const ColumnValues& values, DataType wanted) {
  if (const auto* v = std::get_if<T>(&values)) return *v;
  throw TypeError("column holds " + std::string(to_string(static_cast<DataType>(values.index()))) +
                  ", not " + std::string(to_string(wanted)));
}

}  // namespace

std::span<const float> Column::float32() const {
  return expect<std::vector<float>>(values_, DataType::Float32);
}
std::span<const double> Column::float64() const {
  if (shared_.owner) return shared_.values;
  return expect<std::vector<double>>(values_, DataType::Float64);
}
const StringValues& Column::strings() const {
  return expect<StringValues>(values_, DataType::String);
}
std::span<const DatetimeMicros> Column::datetimes() const { return datetime_values().micros; }
const DatetimeValues& Column::datetime_values() const {
  return expect<DatetimeValues>(values_, DataType::Datetime);
}

ColumnPtr Column::slice(std::size_t first, std::size_t count, std::size_t stride) const {
  if (stride == 0) throw std::invalid_argument("stride must be at least 1");
  const std::size_t rows = size();
  const std::size_t available = first >= rows ? 0 : (rows - first + stride - 1) / stride;
  count = std::min(count, available);
  auto row = [&](std::size_t k) { return first + k * stride; };

  Validity validity;
  if (!validity_.empty()) {
    validity.resize(count);
    for (std::size_t k = 0; k < count; ++k) validity[k] = validity_[row(k)];
  }
  ColumnValues out = visit_values([&](const auto& src) -> ColumnValues {
    using T = std::decay_t<decltype(src)>;
    if constexpr (std::is_same_v<T, StringValues> || std::is_same_v<T, DatetimeValues>) {
      T dst;
      for (std::size_t k = 0; k < count; ++k) dst.push_back(src[row(k)]);
      return dst;
    } else {
      std::vector<typename T::value_type> dst(count);
      for (std::size_t k = 0; k < count; ++k) dst[k] = src[row(k)];
      return dst;
    }
  });
  return make_column(std::move(out), std::move(validity), measure_, time_kind_);
}

}  // namespace trazzo::data
