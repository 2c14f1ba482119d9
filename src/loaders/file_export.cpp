#include "loaders/file_export.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/strings.hpp"
#include "formats/csv/csv_writer.hpp"
#include "formats/parquet/writer.hpp"

namespace trazzo::loaders {

namespace {

// The times of a file on a date-time axis: its seconds after the first stamp plus the start, in
// whole microseconds since 1970. The start's whole seconds are kept apart from its fraction, so
// that the sum rounds once and to the microsecond also for times far from 1970.
std::vector<std::optional<std::int64_t>> absolute_microseconds(const data::Column& seconds,
                                                               double start) {
  const double whole_seconds = std::floor(start);
  const double start_fraction = start - whole_seconds;
  const auto base = static_cast<std::int64_t>(whole_seconds) * 1'000'000;
  std::vector<std::optional<std::int64_t>> micros(seconds.size());
  const auto fill = [&](auto values) {
    for (std::size_t row = 0; row < values.size(); ++row)
      if (std::isfinite(values[row]) && seconds.is_valid(row))
        micros[row] = base + std::llround((values[row] + start_fraction) * 1e6);
  };
  if (seconds.type() == data::DataType::Float32)
    fill(seconds.float32());
  else
    fill(seconds.float64());
  return micros;
}

formats::parquet::Column parquet_column(const std::string& name, const data::Column& column) {
  formats::parquet::Column c{.name = name};
  if (column.type() == data::DataType::Float32) {
    c.physical_type = formats::parquet::PhysicalType::Float;
    c.data = std::vector<float>(column.float32().begin(), column.float32().end());
  } else {
    c.physical_type = formats::parquet::PhysicalType::Double;
    c.data = std::vector<double>(column.float64().begin(), column.float64().end());
  }
  return c;
}

formats::parquet::Column parquet_timestamps(
    const std::vector<std::optional<std::int64_t>>& micros) {
  formats::parquet::Column c{.name = "time",
                             .physical_type = formats::parquet::PhysicalType::Int64,
                             .logical_type = formats::parquet::LogicalType::timestamp(
                                 formats::parquet::TimeUnit::Micros, false)};
  std::vector<std::int64_t> values(micros.size(), 0);
  const bool has_nulls = std::ranges::any_of(micros, [](const auto& t) { return !t; });
  if (has_nulls) c.validity.assign(micros.size(), 1);
  for (std::size_t row = 0; row < micros.size(); ++row) {
    if (micros[row])
      values[row] = *micros[row];
    else
      c.validity[row] = 0;
  }
  c.data = std::move(values);
  return c;
}

formats::csv::CsvColumn csv_column(const std::string& name, const data::Column& column) {
  if (column.type() == data::DataType::Float32) return {name, column.float32()};
  return {name, column.float64()};
}

}  // namespace

void export_file_data(const files::FileModel& model,
                      const std::vector<std::pair<std::string, std::string>>& columns,
                      const std::filesystem::path& path) {
  if (columns.empty()) throw std::runtime_error("the file has no series to export");
  // Columns are read through the model, so that a lazy file writes its whole data.
  const data::ColumnPtr seconds = model.time_seconds();
  std::vector<data::ColumnPtr> keep;
  std::vector<std::pair<std::string, const data::Column*>> series;
  for (const auto& [original, label] : columns) {
    keep.push_back(model.column(original));
    series.emplace_back(label, keep.back().get());
  }
  // A file on a date-time axis exports the recording's own times, not seconds from its start.
  std::optional<std::vector<std::optional<std::int64_t>>> times;
  if (model.metadata.is_datetime())
    times = absolute_microseconds(*seconds, model.metadata.start_time_or(0.0));

  const std::string ext = core::to_lower(path.extension().string());
  if (ext == ".parquet") {
    formats::parquet::Table parquet;
    parquet.num_rows = static_cast<int64_t>(seconds->size());
    parquet.columns.push_back(times ? parquet_timestamps(*times)
                                    : parquet_column("time", *seconds));
    for (const auto& [name, column] : series)
      parquet.columns.push_back(parquet_column(name, *column));
    formats::parquet::write_parquet_file(path, parquet);
    return;
  }
  std::vector<formats::csv::CsvColumn> csv;
  if (times)
    csv.push_back({"time", formats::csv::Microseconds(*times)});
  else
    csv.push_back(csv_column("time", *seconds));
  for (const auto& [name, column] : series) csv.push_back(csv_column(name, *column));
  formats::csv::write_csv_file(path, csv);
}

}  // namespace trazzo::loaders
