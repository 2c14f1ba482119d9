#include "workspace/table_codec.hpp"

#include <variant>

#include "formats/parquet/frame.hpp"
#include "formats/parquet/writer.hpp"

namespace trazzo::workspace {

namespace pq = formats::parquet;

namespace {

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
  return pq::write_parquet(out);
}

data::Dataset decode_dataset(std::vector<std::uint8_t> bytes) {
  return pq::ParquetFrame(pq::ParquetFile::from_bytes(std::move(bytes))).collect();
}

}  // namespace trazzo::workspace
