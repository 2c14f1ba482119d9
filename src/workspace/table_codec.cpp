#include "workspace/table_codec.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "formats/parquet/frame.hpp"
#include "formats/parquet/writer.hpp"

namespace trazzo::workspace {

namespace pq = formats::parquet;

namespace {

using Json = nlohmann::ordered_json;
using Of = data::TimeKind::Of;
using Unit = data::TimeKind::Unit;

// The Parquet stores a channel of seconds as its numbers; what they are (a date-time, a date, a
// time of day, a duration, or seconds alone) is kept beside them under this key, one entry per
// such column by name, so that a reopened workspace exports them as what they are. An entry of
// an older workspace has none: its columns are numbers.
constexpr std::string_view seconds_key = "trazzo.seconds";

constexpr std::array<std::pair<Of, std::string_view>, 5> kinds{{{Of::None, "seconds"},
                                                                {Of::DateTime, "date-time"},
                                                                {Of::Date, "date"},
                                                                {Of::TimeOfDay, "time of day"},
                                                                {Of::Duration, "duration"}}};
constexpr std::array<std::pair<Unit, std::string_view>, 3> units{
    {{Unit::Millis, "ms"}, {Unit::Micros, "us"}, {Unit::Nanos, "ns"}}};

template <class Value, std::size_t N>
std::string_view name_of(const std::array<std::pair<Value, std::string_view>, N>& names,
                         Value value) {
  for (const auto& [v, name] : names)
    if (v == value) return name;
  return names.front().second;
}

template <class Value, std::size_t N>
std::optional<Value> value_of(const std::array<std::pair<Value, std::string_view>, N>& names,
                              const Json& text) {
  if (!text.is_string()) return std::nullopt;
  for (const auto& [value, name] : names)
    if (name == text.get_ref<const std::string&>()) return value;
  return std::nullopt;
}

bool holds_seconds(const data::Column& column) {
  return column.type() == data::DataType::Float64 && column.measure() == data::Measure::Seconds;
}

// What the table's columns of seconds are, as stored under seconds_key; none where it has none.
std::optional<std::string> seconds_of(const data::Dataset& table) {
  Json stored = Json::object();
  for (const auto& field : table.fields()) {
    if (!holds_seconds(*field.column)) continue;
    const data::TimeKind kind = field.column->time_kind();
    stored[field.name] = {{"kind", name_of(kinds, kind.of)},
                          {"unit", name_of(units, kind.unit)},
                          {"zoned", kind.zoned}};
  }
  if (stored.empty()) return std::nullopt;
  return stored.dump();
}

// `table` with the columns that `stored` (seconds_of) names as seconds of their kind. What does
// not read (a stored workspace is untrusted) leaves its column a number.
data::Dataset with_seconds(data::Dataset table, const std::string& stored) {
  const Json read = Json::parse(stored, nullptr, false);
  if (!read.is_object()) return table;
  for (const auto& [name, entry] : read.items()) {
    const data::Column* column = table.find(name) ? &table.column(name) : nullptr;
    if (!column || column->type() != data::DataType::Float64 || !entry.is_object()) continue;
    const auto of = value_of(kinds, entry.value("kind", Json()));
    const auto unit = value_of(units, entry.value("unit", Json()));
    const Json zoned = entry.value("zoned", Json());
    if (!of || !unit || !zoned.is_boolean()) continue;
    data::ColumnPtr seconds = std::make_shared<const data::Column>(
        std::vector<double>(column->float64().begin(), column->float64().end()), column->validity(),
        data::Measure::Seconds,
        data::TimeKind{.of = *of, .unit = *unit, .zoned = zoned.get<bool>()});
    table = table.with_column(name, std::move(seconds));
  }
  return table;
}

pq::Column to_parquet(const std::string& name, const data::Column& column) {
  pq::Column out{.name = name};
  out.validity = column.validity();
  column.visit_values([&](const auto& values) {
    using T = std::decay_t<decltype(values)>;
    if constexpr (std::is_same_v<T, std::span<const float>>) {
      out.physical_type = pq::PhysicalType::Float;
      out.data = std::vector<float>(values.begin(), values.end());
    } else if constexpr (std::is_same_v<T, std::span<const double>>) {
      out.physical_type = pq::PhysicalType::Double;
      out.data = std::vector<double>(values.begin(), values.end());
    } else if constexpr (std::is_same_v<T, data::StringValues>) {
      out.physical_type = pq::PhysicalType::ByteArray;
      out.logical_type.kind = pq::LogicalType::Kind::String;
      pq::Strings strings;
      strings.bytes = values.chars;
      strings.offsets = values.offsets;
      out.data = std::move(strings);
    } else {
      out.physical_type = pq::PhysicalType::Int64;
      out.logical_type.kind = pq::LogicalType::Kind::Timestamp;
      out.logical_type.unit = pq::TimeUnit::Micros;
      out.logical_type.adjusted_to_utc = true;
      out.data = values.micros;
    }
  });
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_dataset(const data::Dataset& table) {
  pq::Table out;
  out.num_rows = static_cast<std::int64_t>(table.row_count());
  out.columns.reserve(table.column_count());
  for (const auto& field : table.fields())
    out.columns.push_back(to_parquet(field.name, *field.column));
  pq::WriteOptions options;
  if (auto seconds = seconds_of(table))
    options.key_value_metadata.push_back({std::string(seconds_key), std::move(seconds)});
  return pq::write_parquet(out, options);
}

data::Dataset decode_dataset(std::vector<std::uint8_t> bytes) {
  pq::ParquetFile file = pq::ParquetFile::from_bytes(std::move(bytes));
  std::optional<std::string> seconds;
  for (const pq::KeyValue& entry : file.metadata().key_value_metadata)
    if (entry.key == seconds_key && entry.value) seconds = *entry.value;
  data::Dataset table = pq::ParquetFrame(std::move(file)).collect();
  return seconds ? with_seconds(std::move(table), *seconds) : table;
}

}  // namespace trazzo::workspace
