#include "formats/parquet/frame.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <unordered_map>

#include <tbb/parallel_for.h>

#include "data/cast.hpp"
#include "formats/parquet/values.hpp"

namespace trazzo::formats::parquet {
namespace {

data::DataType parquet_type(PhysicalType physical, const LogicalType& logical) {
  switch (value_kind(physical, logical)) {
    case ValueKind::Instant:
      return data::DataType::Datetime;
    case ValueKind::Text:
      return data::DataType::String;
    case ValueKind::Number:
      break;
  }
  return physical == PhysicalType::Float ? data::DataType::Float32 : data::DataType::Float64;
}

// What a column's instants or seconds are, read from its stored types, for an export to write
// them so again.
data::TimeKind time_kind(PhysicalType physical, const LogicalType& logical) {
  using Of = data::TimeKind::Of;
  using Unit = data::TimeKind::Unit;
  const auto unit = [](TimeUnit stored) {
    return stored == TimeUnit::Millis   ? Unit::Millis
           : stored == TimeUnit::Micros ? Unit::Micros
                                        : Unit::Nanos;
  };
  if (physical == PhysicalType::Int96) return {.of = Of::DateTime, .unit = Unit::Nanos};
  switch (logical.kind) {
    case LogicalType::Kind::Date:
      return {.of = Of::Date};
    case LogicalType::Kind::Timestamp:
      return {.of = Of::DateTime, .unit = unit(logical.unit), .zoned = logical.adjusted_to_utc};
    case LogicalType::Kind::Time:
      return {.of = Of::TimeOfDay, .unit = unit(logical.unit), .zoned = logical.adjusted_to_utc};
    case LogicalType::Kind::Interval:
      return {.of = Of::Duration, .unit = Unit::Millis};
    case LogicalType::Kind::Duration:
      return {.of = Of::Duration,
              .unit = logical.scale <= 3   ? Unit::Millis
                      : logical.scale <= 6 ? Unit::Micros
                                           : Unit::Nanos};
    default:
      return {};
  }
}

// Takes the column's storage: values already in their final form are moved, not copied.
// `read_as_seconds`: the reader has turned the column's instants into seconds. `kind`: what the
// stored column holds (time_kind).
data::ColumnPtr from_parquet(Column column, bool read_as_seconds, data::TimeKind kind) {
  data::Validity validity = std::move(column.validity);
  const data::Measure measure =
      read_as_seconds || holds_seconds(column.physical_type, column.logical_type)
          ? data::Measure::Seconds
          : data::Measure::Number;
  switch (value_kind(column.physical_type, column.logical_type)) {
    case ValueKind::Text: {
      auto& bytes = std::get<Strings>(column.data);
      data::StringValues text;
      text.chars = std::move(bytes.bytes);
      text.offsets = std::move(bytes.offsets);
      return data::make_column(std::move(text), std::move(validity));
    }
    case ValueKind::Instant: {
      Instants instants = take_instants(std::move(column));
      return data::make_column(
          data::DatetimeValues{std::move(instants.micros), std::move(instants.nanos)},
          std::move(validity), data::Measure::Number, kind);
    }
    case ValueKind::Number:
      break;
  }
  if (auto* floats = std::get_if<std::vector<float>>(&column.data))
    return data::make_column(std::move(*floats), std::move(validity));
  return data::make_column(take_numbers(std::move(column)), std::move(validity), measure, kind);
}

// Null rows of a FLOAT column hold NaN, as numbers taken in double precision do.
void nulls_as_nan(Column& column) {
  auto& values = std::get<std::vector<float>>(column.data);
  for (std::size_t i = 0; i < column.validity.size(); ++i)
    if (column.validity[i] == 0) values[i] = NAN;
}

// Where the read of a Parquet file's columns that starts at `first` ends, for columns of `rows`
// rows each: it takes enough chunks to keep every core decoding, and more while the columns
// converted after it take less than 128 MiB, as memory holds those in the file's form beside
// their converted forms for a moment. Columns kept as read count nothing.
std::size_t read_end(const ParquetFile& file, std::size_t rows,
                     const std::vector<bool>& kept_as_read, std::size_t first) {
  constexpr std::size_t budget = std::size_t{128} << 20;
  const std::size_t chunks_wanted = 2 * std::max(1u, std::thread::hardware_concurrency());
  const std::size_t groups = std::max<std::size_t>(1, file.num_row_groups());
  const std::size_t for_cores = (chunks_wanted + groups - 1) / groups;
  std::size_t end = first;
  std::size_t converted = 0;
  for (; end < kept_as_read.size(); ++end) {
    const std::size_t bytes = kept_as_read[end] ? 0 : rows * sizeof(double);
    if (end - first >= std::max<std::size_t>(1, for_cores) && converted + bytes > budget) break;
    converted += bytes;
  }
  return end;
}

}  // namespace

data::Schema ParquetFrame::collect_schema() const {
  data::Schema schema;
  for (const auto& column : file_.columns())
    schema.fields.emplace_back(column.name,
                               parquet_type(column.physical_type, column.logical_type));
  return schema;
}

bool ParquetFrame::holds_seconds(const std::string& name) const {
  const ColumnInfo* info = file_.find_column(name);
  return info && parquet::holds_seconds(info->physical_type, info->logical_type);
}

bool ParquetFrame::holds_times_of_day(const std::string& name) const {
  const ColumnInfo* info = file_.find_column(name);
  return info && parquet::holds_seconds(info->physical_type, info->logical_type) &&
         info->logical_type.kind == LogicalType::Kind::Time;
}

bool ParquetFrame::holds_instants(const std::string& name) const {
  const ColumnInfo* info = file_.find_column(name);
  return info && info->logical_type.kind == LogicalType::Kind::Timestamp &&
         info->logical_type.adjusted_to_utc;
}

bool ParquetFrame::holds_no_value(const std::string& name) const {
  const ColumnInfo* info = file_.find_column(name);
  if (!info || !info->nullable) return false;
  const auto index = static_cast<std::size_t>(info - file_.columns().data());
  for (std::size_t group = 0; group < file_.num_row_groups(); ++group) {
    const std::optional<std::int64_t> nulls = file_.statistics(group, index).null_count;
    if (nulls && *nulls < file_.row_group_rows(group)) return false;
  }
  // Null throughout by every count the file gives, or not counted: the values tell.
  ReadOptions options;
  options.columns = {name};
  const Table read = file_.read(options);
  const Column& column = read.columns.at(0);
  return std::all_of(column.validity.begin(), column.validity.end(),
                     [](std::uint8_t valid) { return valid == 0; }) &&
         (column.size() == 0 || !column.validity.empty());
}

data::Dataset ParquetFrame::read(
    const data::LazyQuery& query,
    const std::vector<std::optional<data::Instant>>& seconds_since) const {
  std::vector<data::ColumnExpr> wanted;
  if (query.columns) {
    wanted = *query.columns;
  } else {
    for (const auto& column : file_.columns()) wanted.push_back(data::col(column.name));
  }
  if (wanted.empty()) return data::Dataset();
  // The file's columns in the order first wanted, each with the entries of `wanted` it serves
  // and whether it is read as floats: numbers stored as doubles that every use wants as
  // Float32 are narrowed as they are decoded. A column wanted as seconds is read for that use
  // alone.
  std::vector<std::string> names;
  std::vector<const ColumnInfo*> infos;
  std::vector<std::vector<std::size_t>> uses;
  std::vector<bool> as_floats;
  std::vector<std::optional<data::Instant>> as_seconds;
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const ColumnInfo* info = file_.find_column(wanted[i].name);
    if (!info) throw data::ColumnNotFound(wanted[i].name);
    const std::optional<data::Instant> since =
        i < seconds_since.size() ? seconds_since[i] : std::nullopt;
    std::size_t entry = names.size();
    if (since) {
      names.push_back(wanted[i].name);
      infos.push_back(info);
      uses.emplace_back();
      as_floats.push_back(false);
      as_seconds.push_back(since);
    } else {
      const auto [it, inserted] = position.try_emplace(wanted[i].name, names.size());
      entry = it->second;
      if (inserted) {
        names.push_back(wanted[i].name);
        infos.push_back(info);
        uses.emplace_back();
        as_floats.push_back(info->physical_type == PhysicalType::Double &&
                            value_kind(info->physical_type, info->logical_type) ==
                                ValueKind::Number);
        as_seconds.emplace_back();
      }
      if (wanted[i].cast != data::DataType::Float32) as_floats[entry] = false;
    }
    uses[entry].push_back(i);
  }
  ReadOptions options;
  const auto every = static_cast<std::int64_t>(std::max<std::size_t>(1, query.every));
  options.every_nth = every;
  if (query.head) options.limit = static_cast<std::int64_t>(*query.head) * every;
  std::vector<data::Field> fields(wanted.size());
  // A few columns at a time, each converted as soon as it is read. Columns read in their final
  // form (floats and doubles wanted as stored, doubles narrowed, instants as seconds) need no
  // conversion.
  std::vector<bool> kept_as_read(names.size());
  for (std::size_t e = 0; e < names.size(); ++e) {
    const ColumnInfo& info = *infos[e];
    const data::DataType stored = parquet_type(info.physical_type, info.logical_type);
    const bool plain_number =
        (info.physical_type == PhysicalType::Float || info.physical_type == PhysicalType::Double) &&
        value_kind(info.physical_type, info.logical_type) == ValueKind::Number;
    kept_as_read[e] =
        as_floats[e] || as_seconds[e] ||
        (plain_number && std::all_of(uses[e].begin(), uses[e].end(), [&](std::size_t i) {
           return wanted[i].cast.value_or(stored) == stored;
         }));
  }
  auto rows = static_cast<std::size_t>(std::max<std::int64_t>(0, file_.num_rows()));
  if (query.head) rows = std::min(rows, *query.head * static_cast<std::size_t>(every));
  for (std::size_t first = 0, last = 0; first < names.size(); first = last) {
    last = read_end(file_, rows / static_cast<std::size_t>(every), kept_as_read, first);
    const auto begin = static_cast<std::ptrdiff_t>(first);
    const auto end = static_cast<std::ptrdiff_t>(last);
    options.columns.assign(names.begin() + begin, names.begin() + end);
    options.doubles_as_floats.assign(as_floats.begin() + begin, as_floats.begin() + end);
    options.instants_as_seconds.clear();
    if (std::any_of(as_seconds.begin() + begin, as_seconds.begin() + end,
                    [](const auto& since) { return since.has_value(); }))
      options.instants_as_seconds.assign(as_seconds.begin() + begin, as_seconds.begin() + end);
    Table table = file_.read(options);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (options.doubles_as_floats[c]) nulls_as_nan(table.columns[c]);
      const ColumnInfo& info = *infos[first + c];
      data::ColumnPtr converted =
          from_parquet(std::move(table.columns[c]), as_seconds[first + c].has_value(),
                       time_kind(info.physical_type, info.logical_type));
      if (query.head && converted->size() > *query.head)
        converted = converted->slice(0, *query.head);
      for (std::size_t i : uses[first + c]) {
        const data::ColumnExpr& expr = wanted[i];
        fields[i] = {expr.name,
                     expr.cast ? data::cast(converted, *expr.cast, expr.mode).column : converted};
      }
    }
  }
  return data::Dataset(std::move(fields));
}

data::Dataset ParquetFrame::read_row_group(const std::vector<std::string>& columns,
                                           std::size_t group) const {
  ReadOptions options;
  options.columns = columns;
  options.row_groups = {group};
  options.threads = 1;
  Table table = file_.read(options);
  std::vector<data::Field> fields;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    Column& column = table.columns[c];
    const data::TimeKind kind = time_kind(column.physical_type, column.logical_type);
    fields.push_back({columns[c], from_parquet(std::move(column), false, kind)});
  }
  return data::Dataset(std::move(fields));
}

std::optional<data::CodedTexts> ParquetFrame::read_row_group_codes(const std::string& column,
                                                                   std::size_t group) const {
  const ColumnInfo* info = file_.find_column(column);
  if (!info) throw data::ColumnNotFound(column);
  if (value_kind(info->physical_type, info->logical_type) != ValueKind::Text) return std::nullopt;
  ReadOptions options;
  options.columns = {column};
  options.row_groups = {group};
  options.threads = 1;
  options.texts_as_codes = {true};
  Column read = std::move(file_.read(options).columns.at(0));
  auto& texts = std::get<Strings>(read.data);
  data::CodedTexts coded;
  coded.texts.chars = std::move(texts.bytes);
  coded.texts.offsets = std::move(texts.offsets);
  coded.codes = std::move(read.codes);
  coded.validity = std::move(read.validity);
  return coded;
}

std::vector<std::uint8_t> ParquetFrame::groups_hold_text(
    const std::string& column, const std::vector<std::size_t>& groups,
    const std::function<bool(std::string_view)>& wanted, bool first_only) const {
  std::vector<std::uint8_t> holds(groups.size(), 0);
  std::atomic<bool> found = false;
  tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t i) {
    if (first_only && found) return;
    const data::StringValues texts = std::move(read_row_group_codes(column, groups[i])->texts);
    for (std::size_t t = 0; t < texts.size() && !(first_only && found); ++t)
      if (wanted(texts[t])) {
        holds[i] = 1;
        found = true;
      }
  });
  return holds;
}

bool ParquetFrame::holds_text(const std::string& column,
                              const std::function<bool(std::string_view)>& wanted) const {
  const ColumnInfo* info = file_.find_column(column);
  if (!info) throw data::ColumnNotFound(column);
  if (value_kind(info->physical_type, info->logical_type) != ValueKind::Text) return false;
  std::vector<std::size_t> uncoded;
  if (file_.find_in_dictionaries(column, wanted, uncoded)) return true;
  const std::vector<std::uint8_t> holds = groups_hold_text(column, uncoded, wanted, true);
  return std::find(holds.begin(), holds.end(), 1) != holds.end();
}

std::vector<std::size_t> ParquetFrame::row_groups_holding_text(
    const std::string& column, const std::function<bool(std::string_view)>& wanted) const {
  const ColumnInfo* info = file_.find_column(column);
  if (!info) throw data::ColumnNotFound(column);
  if (value_kind(info->physical_type, info->logical_type) != ValueKind::Text) return {};
  std::vector<std::size_t> uncoded, holding;
  file_.find_in_dictionaries(column, wanted, uncoded, &holding);
  const std::vector<std::uint8_t> holds = groups_hold_text(column, uncoded, wanted, false);
  for (std::size_t i = 0; i < uncoded.size(); ++i)
    if (holds[i]) holding.push_back(uncoded[i]);
  std::sort(holding.begin(), holding.end());
  return holding;
}

std::size_t ParquetFrame::row_group_rows(std::size_t group) const {
  return static_cast<std::size_t>(std::max<std::int64_t>(0, file_.row_group_rows(group)));
}

}  // namespace trazzo::formats::parquet
