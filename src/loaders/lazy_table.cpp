#include "loaders/lazy_table.hpp"

#include "core/strings.hpp"
#include "loaders/timing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/unique_names.hpp"
#include "data/cast.hpp"
#include "data/statistics.hpp"
#include "formats/parquet/values.hpp"
#include "loaders/datetime_text.hpp"

namespace trazzo::loaders {
namespace {

namespace csv = formats::csv;
namespace pq = formats::parquet;

data::DataType csv_type(csv::CellType type) {
  switch (type) {
    case csv::CellType::Float32:
      return data::DataType::Float32;
    case csv::CellType::Float64:
      return data::DataType::Float64;
    case csv::CellType::Instant:
      return data::DataType::Datetime;
    case csv::CellType::Text:
      break;
  }
  return data::DataType::String;
}

data::ColumnValues to_column_values(csv::CellValues&& values) {
  return std::visit(
      [](auto&& v) -> data::ColumnValues {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, csv::TextValues>) {
          data::StringValues s;
          s.chars = std::move(v.chars);
          s.offsets = std::move(v.offsets);
          return s;
        } else {
          return std::move(v);
        }
      },
      std::move(values));
}

data::DataType parquet_type(pq::PhysicalType physical, const pq::LogicalType& logical) {
  switch (pq::value_kind(physical, logical)) {
    case pq::ValueKind::Instant:
      return data::DataType::Datetime;
    case pq::ValueKind::Text:
      return data::DataType::String;
    case pq::ValueKind::Number:
      break;
  }
  return physical == pq::PhysicalType::Float ? data::DataType::Float32 : data::DataType::Float64;
}

// Takes the column's storage: values already in their final form are moved, not copied.
// `read_as_seconds`: the reader has turned the column's instants into seconds.
data::ColumnPtr from_parquet(pq::Column column, bool read_as_seconds) {
  data::Validity validity = std::move(column.validity);
  const data::Measure measure =
      read_as_seconds || pq::holds_seconds(column.physical_type, column.logical_type)
          ? data::Measure::Seconds
          : data::Measure::Number;
  switch (pq::value_kind(column.physical_type, column.logical_type)) {
    case pq::ValueKind::Text: {
      auto& bytes = std::get<pq::Strings>(column.data);
      data::StringValues text;
      text.chars = std::move(bytes.bytes);
      text.offsets = std::move(bytes.offsets);
      return data::make_column(std::move(text), std::move(validity));
    }
    case pq::ValueKind::Instant: {
      pq::Instants instants = pq::take_instants(std::move(column));
      return data::make_column(
          data::DatetimeValues{std::move(instants.micros), std::move(instants.nanos)},
          std::move(validity));
    }
    case pq::ValueKind::Number:
      break;
  }
  if (auto* floats = std::get_if<std::vector<float>>(&column.data))
    return data::make_column(std::move(*floats), std::move(validity));
  return data::make_column(pq::take_numbers(std::move(column)), std::move(validity), measure);
}

// Null rows of a FLOAT column hold NaN, as numbers taken in double precision do.
void nulls_as_nan(pq::Column& column) {
  auto& values = std::get<std::vector<float>>(column.data);
  for (std::size_t i = 0; i < column.validity.size(); ++i)
    if (column.validity[i] == 0) values[i] = NAN;
}

// Where the read of a Parquet file's columns that starts at `first` ends, for columns of `rows`
// rows each: it takes enough chunks to keep every core decoding, and more while the columns
// converted after it take less than 128 MiB, as memory holds those in the file's form beside
// their converted forms for a moment. Columns kept as read count nothing.
std::size_t read_end(const pq::ParquetFile& file, std::size_t rows,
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

std::optional<data::Instant> instant_of(const data::Column& column, std::size_t row,
                                        const std::optional<std::string>& format) {
  if (!column.is_valid(row)) return std::nullopt;
  if (column.type() == data::DataType::Datetime) return column.datetime_values()[row];
  std::string_view text = column.strings()[row];
  text = core::trim(text);
  return parse_datetime(text, format.value_or(""), true);
}

data::ColumnPtr convert_time(const data::Column& column,
                             const LazyColumn::TimeConversion& conversion) {
  std::vector<double> seconds(column.size());
  data::Validity validity(column.size(), 1);
  bool any_null = false;
  for (std::size_t i = 0; i < column.size(); ++i) {
    const auto instant = instant_of(column, i, conversion.format);
    if (instant) {
      seconds[i] = data::seconds_between(conversion.start, *instant);
    } else {
      seconds[i] = NAN;
      validity[i] = 0;
      any_null = true;
    }
  }
  if (!any_null) validity.clear();
  return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds);
}

}  // namespace

std::shared_ptr<const CsvFrame::Header> CsvFrame::read_header(const csv::CsvFile& file) {
  auto header = std::make_shared<CsvFrame::Header>();
  header->names = core::unique_names(file.column_names());
  header->position.reserve(header->names.size());
  for (std::size_t i = 0; i < header->names.size(); ++i)
    header->position.emplace(header->names[i], i);
  return header;
}

CsvFrame::CsvFrame(csv::CsvFile file, Options options)
    : CsvFrame(file, std::make_shared<const Options>(std::move(options)), read_header(file), {}) {}

CsvFrame::CsvFrame(csv::CsvFile file, std::shared_ptr<const Options> options,
                   std::shared_ptr<const Header> header,
                   std::map<std::string, InstantColumn> instant_columns)
    : file_(std::move(file)),
      options_(std::move(options)),
      instant_columns_(std::move(instant_columns)),
      header_(std::move(header)) {}

std::shared_ptr<const CsvFrame> CsvFrame::with_options(Options options) const {
  return std::shared_ptr<const CsvFrame>(new CsvFrame(
      file_, std::make_shared<const Options>(std::move(options)), header_, instant_columns_));
}

std::shared_ptr<const CsvFrame> CsvFrame::with_instant_columns(
    const std::map<std::string, InstantColumn>& columns) const {
  std::map<std::string, InstantColumn> all = instant_columns_;
  for (const auto& [name, column] : columns) all.insert_or_assign(name, column);
  return std::shared_ptr<const CsvFrame>(new CsvFrame(file_, options_, header_, std::move(all)));
}

csv::ColumnRequest CsvFrame::request_for(std::size_t position) const {
  const std::string& name = header_->names[position];
  if (instant_columns_.contains(name)) return {position, csv::CellType::Instant};
  const auto it = options_->types.find(name);
  return {position, it == options_->types.end() ? csv::CellType::Text : it->second};
}

void CsvFrame::add_instant_readers(csv::ReadRequest& request) const {
  if (instant_columns_.empty()) return;
  for (std::size_t i = 0; i < request.columns.size(); ++i) {
    const auto found = instant_columns_.find(header_->names[request.columns[i].column]);
    if (found == instant_columns_.end()) continue;
    const InstantColumn& column = found->second;
    const StampReading reading{column.format, column.fraction_dot};
    const auto parse = [reading, trimmed = column.unreadable_is_null](std::string_view cell) {
      return read_stamp(trimmed ? core::trim(cell) : cell, reading);
    };
    csv::InstantReader reader{parse, column.unreadable_is_null, {}};
    if (column.whole_stamp)
      reader.cut = [reading, whole = *column.whole_stamp](std::string_view cell) {
        return is_cut_stamp(cell, whole, reading);
      };
    request.instant_readers.emplace(i, std::move(reader));
  }
}

std::optional<std::string> CsvFrame::row_column() const {
  if (options_->mode == csv::ParseMode::Lenient && options_->drop_rows_with_bad)
    return options_->drop_rows_with_bad;
  for (const auto& [name, column] : instant_columns_)
    if (column.whole_stamp) return name;
  return std::nullopt;
}

data::Schema CsvFrame::collect_schema() const {
  data::Schema schema;
  for (std::size_t i = 0; i < header_->names.size(); ++i)
    schema.fields.emplace_back(header_->names[i], csv_type(request_for(i).type));
  return schema;
}

data::Dataset CsvFrame::run(const data::LazyQuery& query) const { return read(query, nullptr); }

namespace {
constexpr std::size_t scan_window = 1 << 20;  // rows of one read of a whole-file scan
}  // namespace

CsvFrame::ScanResult CsvFrame::scan() const {
  csv::ReadRequest request;
  request.mode = options_->mode;
  for (std::size_t i = 0; i < header_->names.size(); ++i) {
    request.columns.push_back(request_for(i));
    if (options_->mode == csv::ParseMode::Lenient &&
        options_->drop_rows_with_bad == header_->names[i])
      request.drop_rows_with_bad = i;
  }
  add_instant_readers(request);
  csv::ReadReport total;
  std::vector<bool> filled(header_->names.size(), false);
  const std::size_t rows = file_.row_count();
  for (std::size_t first = 0; first < rows; first += scan_window) {
    request.rows = {first, scan_window, 1};
    const csv::ReadResult result = file_.read(request);
    const csv::ReadReport& report = result.report;
    total.rows += report.rows;
    total.long_lines += report.long_lines;
    total.short_lines += report.short_lines;
    total.nulled_cells += report.nulled_cells;
    total.dropped_rows += report.dropped_rows;
    total.cut_rows += report.cut_rows;
    for (std::size_t i = 0; i < header_->names.size(); ++i) {
      const std::vector<std::uint8_t>& validity = result.columns[i].validity;
      if (report.rows > 0 &&
          (validity.empty() || std::find(validity.begin(), validity.end(), 1) != validity.end()))
        filled[i] = true;
    }
  }
  ScanResult scanned{total, {}};
  for (std::size_t i = 0; i < header_->names.size(); ++i)
    if (filled[i]) scanned.filled_columns.push_back(header_->names[i]);
  return scanned;
}

void CsvFrame::scan_column(const std::string& name,
                           const std::function<bool(const data::Column&)>& take) const {
  const auto it = header_->position.find(name);
  if (it == header_->position.end()) throw data::ColumnNotFound(name);
  csv::ReadRequest request;
  request.mode = csv::ParseMode::Lenient;
  request.columns.push_back(request_for(it->second));
  add_instant_readers(request);
  const std::size_t rows = file_.row_count();
  for (std::size_t first = 0; first < rows; first += scan_window) {
    request.rows = {first, scan_window, 1};
    csv::ReadResult result = file_.read(request);
    csv::ColumnData& cells = result.columns.front();
    const data::ColumnPtr column =
        data::make_column(to_column_values(std::move(cells.values)), std::move(cells.validity));
    if (!take(*column)) return;
  }
}

data::Dataset CsvFrame::read(const data::LazyQuery& query, csv::ReadReport* report) const {
  const auto& names = header_->names;
  const auto position = [&](const std::string& name) {
    const auto it = header_->position.find(name);
    if (it == header_->position.end()) throw data::ColumnNotFound(name);
    return it->second;
  };
  std::vector<data::ColumnExpr> wanted;
  csv::ReadRequest request;
  request.mode = options_->mode;
  if (query.columns) {
    wanted = *query.columns;
    for (const auto& expr : wanted) request.columns.push_back(request_for(position(expr.name)));
  } else {  // every column, in file order
    wanted.reserve(names.size());
    request.columns.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      wanted.push_back(data::col(names[i]));
      request.columns.push_back(request_for(i));
    }
  }
  bool extra_drop_column = false;
  if (const auto deciding = row_column()) {
    const std::size_t drop = position(*deciding);
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < request.columns.size(); ++i)
      if (request.columns[i].column == drop) at = i;
    if (!at) {
      request.columns.push_back(request_for(drop));
      at = request.columns.size() - 1;
      extra_drop_column = true;
    }
    if (options_->mode == csv::ParseMode::Lenient && options_->drop_rows_with_bad == deciding)
      request.drop_rows_with_bad = at;
  }
  add_instant_readers(request);
  request.rows.stride = std::max<std::size_t>(1, query.every);
  request.rows.count = query.head;
  csv::ReadResult result = file_.read(request);
  if (report) *report = result.report;
  if (extra_drop_column) result.columns.pop_back();
  std::vector<data::Field> fields;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    auto& read_column = result.columns[i];
    data::ColumnPtr column = data::make_column(to_column_values(std::move(read_column.values)),
                                               std::move(read_column.validity));
    if (wanted[i].cast) column = data::cast(column, *wanted[i].cast, wanted[i].mode).column;
    fields.push_back({wanted[i].name, std::move(column)});
  }
  return data::Dataset(std::move(fields));
}

data::Schema ParquetFrame::collect_schema() const {
  data::Schema schema;
  for (const auto& column : file_.columns())
    schema.fields.emplace_back(column.name,
                               parquet_type(column.physical_type, column.logical_type));
  return schema;
}

bool ParquetFrame::holds_seconds(const std::string& name) const {
  const pq::ColumnInfo* info = file_.find_column(name);
  return info && pq::holds_seconds(info->physical_type, info->logical_type);
}

bool ParquetFrame::holds_no_value(const std::string& name) const {
  const pq::ColumnInfo* info = file_.find_column(name);
  if (!info || !info->nullable) return false;
  const auto index = static_cast<std::size_t>(info - file_.columns().data());
  for (std::size_t group = 0; group < file_.num_row_groups(); ++group) {
    const std::optional<std::int64_t> nulls = file_.statistics(group, index).null_count;
    if (nulls && *nulls < file_.row_group_rows(group)) return false;
  }
  // Null throughout by every count the file gives, or not counted: the values tell.
  pq::ReadOptions options;
  options.columns = {name};
  const pq::Table read = file_.read(options);
  const pq::Column& column = read.columns.at(0);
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
  std::vector<const pq::ColumnInfo*> infos;
  std::vector<std::vector<std::size_t>> uses;
  std::vector<bool> as_floats;
  std::vector<std::optional<data::Instant>> as_seconds;
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const pq::ColumnInfo* info = file_.find_column(wanted[i].name);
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
        as_floats.push_back(info->physical_type == pq::PhysicalType::Double &&
                            pq::value_kind(info->physical_type, info->logical_type) ==
                                pq::ValueKind::Number);
        as_seconds.emplace_back();
      }
      if (wanted[i].cast != data::DataType::Float32) as_floats[entry] = false;
    }
    uses[entry].push_back(i);
  }
  pq::ReadOptions options;
  const auto every = static_cast<std::int64_t>(std::max<std::size_t>(1, query.every));
  options.every_nth = every;
  if (query.head) options.limit = static_cast<std::int64_t>(*query.head) * every;
  std::vector<data::Field> fields(wanted.size());
  // A few columns at a time, each converted as soon as it is read. Columns read in their final
  // form (floats and doubles wanted as stored, doubles narrowed, instants as seconds) need no
  // conversion.
  std::vector<bool> kept_as_read(names.size());
  for (std::size_t e = 0; e < names.size(); ++e) {
    const pq::ColumnInfo& info = *infos[e];
    const data::DataType stored = parquet_type(info.physical_type, info.logical_type);
    const bool plain_number =
        (info.physical_type == pq::PhysicalType::Float ||
         info.physical_type == pq::PhysicalType::Double) &&
        pq::value_kind(info.physical_type, info.logical_type) == pq::ValueKind::Number;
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
    pq::Table table = file_.read(options);
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (options.doubles_as_floats[c]) nulls_as_nan(table.columns[c]);
      data::ColumnPtr converted =
          from_parquet(std::move(table.columns[c]), as_seconds[first + c].has_value());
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

LazyTable::LazyTable(data::LazyFramePtr source, std::vector<LazyColumn> columns)
    : source_(std::move(source)),
      columns_(std::move(columns)),
      source_schema_(source_->collect_schema()) {
  for (std::size_t i = 0; i < columns_.size(); ++i) positions_.emplace(columns_[i].name, i);
  for (const auto& [name, type] : source_schema_.fields) source_types_.emplace(name, type);
}

data::Schema LazyTable::collect_schema() const {
  data::Schema schema;
  for (const auto& column : columns_) {
    data::DataType type = data::DataType::Float64;
    if (column.source && !column.time) {
      const auto it = source_types_.find(*column.source);
      if (it == source_types_.end()) throw data::ColumnNotFound(*column.source);
      type = column.cast.value_or(it->second);
    }
    schema.fields.emplace_back(column.name, type);
  }
  return schema;
}

data::Dataset LazyTable::run(const data::LazyQuery& query) const {
  std::vector<data::ColumnExpr> wanted;
  if (query.columns) {
    wanted = *query.columns;
  } else {
    for (const auto& column : columns_) wanted.push_back(data::col(column.name));
  }
  std::vector<const LazyColumn*> plan;
  data::LazyQuery source_query{std::vector<data::ColumnExpr>{}, query.every, query.head};
  // A Parquet file turns date-times into seconds as it decodes them.
  const auto* parquet = dynamic_cast<const ParquetFrame*>(source_.get());
  const auto read_as_seconds = [&](const LazyColumn& column) {
    return parquet && column.time && !column.time->format;
  };
  std::vector<std::optional<data::Instant>> seconds_since;  // parallel to the source's columns
  for (const auto& expr : wanted) {
    const auto it = positions_.find(expr.name);
    if (it == positions_.end()) throw data::ColumnNotFound(expr.name);
    const LazyColumn& column = columns_[it->second];
    plan.push_back(&column);
    if (!column.source) continue;
    // The source converts the column as it reads it, so that memory never holds both forms
    // of every column.
    data::ColumnExpr read = data::col(*column.source);
    if (!column.time && column.cast) {
      read.cast = column.cast;
      read.mode = column.strict ? data::CastMode::Strict : data::CastMode::NonStrict;
    }
    source_query.columns->push_back(std::move(read));
    seconds_since.push_back(read_as_seconds(column) ? std::optional(column.time->start)
                                                    : std::nullopt);
  }
  std::optional<data::Dataset> read;
  if (!source_query.columns->empty())
    read = parquet ? parquet->read(source_query, seconds_since) : source_->run(source_query);
  std::size_t rows = read ? read->row_count() : 0;
  if (!read) {
    // Only row numbers: the row count comes from the first source column.
    const auto first =
        source_schema_.fields.empty() ? std::string() : source_schema_.fields.front().first;
    if (!first.empty())
      rows =
          source_->run({std::vector<data::ColumnExpr>{data::col(first)}, query.every, query.head})
              .row_count();
  }
  std::vector<data::Field> fields;
  std::size_t next_source = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const LazyColumn& column = *plan[i];
    data::ColumnPtr values;
    if (!column.source) {
      std::vector<double> numbers(rows);
      for (std::size_t r = 0; r < rows; ++r)
        numbers[r] = static_cast<double>(r * std::max<std::size_t>(1, query.every));
      values = data::make_column(std::move(numbers));
    } else {
      values = read->fields()[next_source++].column;
      if (column.time && !read_as_seconds(column)) values = convert_time(*values, *column.time);
    }
    if (wanted[i].cast) values = data::cast(values, *wanted[i].cast, wanted[i].mode).column;
    fields.push_back({wanted[i].name, std::move(values)});
  }
  return data::Dataset(std::move(fields));
}

std::vector<LazyColumn> pass_through(const data::Schema& schema) {
  std::vector<LazyColumn> columns;
  for (const auto& [name, type] : schema.fields)
    columns.push_back({name, name, std::nullopt, false, std::nullopt});
  return columns;
}

std::vector<LazyColumn> move_time_first(std::vector<LazyColumn> columns, const TimeChoice& plan) {
  if (!plan.column) {
    std::vector<std::string> names;
    for (const auto& c : columns) names.push_back(c.name);
    columns.insert(
        columns.begin(),
        LazyColumn{row_number_name(names), std::nullopt, data::DataType::Float64, false, {}});
    return columns;
  }
  const auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const LazyColumn& c) { return c.name == *plan.column; });
  if (it == columns.end()) throw data::ColumnNotFound(*plan.column);
  std::rotate(columns.begin(), it, it + 1);
  return columns;
}

std::optional<data::DatasetMetadata> lazy_time_to_seconds(std::vector<LazyColumn>& columns,
                                                          const data::LazyFramePtr& source,
                                                          const std::optional<std::string>& fmt,
                                                          const data::DatasetPtr& first_rows) {
  LazyColumn& time = columns.front();
  if (!time.source) return std::nullopt;
  const data::DataType type = source->collect_schema().type_of(*time.source);
  const bool text_with_format = type == data::DataType::String && fmt && !fmt->empty();
  if (type != data::DataType::Datetime && !text_with_format) return std::nullopt;
  const data::ColumnPtr first =
      first_rows
          ? first_rows->column_ptr(*time.source)
          : source->select(data::col(*time.source)).head(1).collect().fields().front().column;
  data::Instant start;
  if (first->size() > 0) {
    // As the eager path: a time axis counts from its first instant, which must be there.
    const auto first_instant = instant_of(*first, 0, text_with_format ? fmt : std::nullopt);
    if (!first_instant) throw std::invalid_argument("the first time value is missing");
    start = *first_instant;
  }
  time.time = LazyColumn::TimeConversion{text_with_format ? fmt : std::nullopt, start};
  data::DatasetMetadata metadata;
  metadata.set_start_time(data::unix_seconds(start));
  metadata.set_is_datetime(true);
  return metadata;
}

void datetime_data_to_seconds(std::vector<LazyColumn>& columns, const data::Schema& schema) {
  const data::Instant zero =
      !columns.empty() && columns.front().time ? columns.front().time->start : data::Instant{};
  // Looked up by name once per column: a table may have a million of them.
  std::unordered_set<std::string_view> datetimes;
  for (const auto& [name, type] : schema.fields)
    if (type == data::DataType::Datetime) datetimes.insert(name);
  for (std::size_t i = 1; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    if (!column.source || column.time) continue;
    if (datetimes.contains(*column.source))
      column.time = LazyColumn::TimeConversion{std::nullopt, zero};
  }
}

void clean_column_names(std::vector<LazyColumn>& columns) {
  core::UniqueNames unique;
  for (auto& column : columns) column.name = unique.next(clean_name(column.name));
}

ProcessedDataset process_preview_df(const data::Dataset& raw,
                                    std::optional<double> original_start_time,
                                    const std::optional<data::DatasetMetadata>& time_metadata) {
  ProcessedDataset out;
  out.metadata.set_start_time(std::nullopt);
  out.metadata.set_is_datetime(false);
  const data::ColumnPtr& time = raw.fields().front().column;
  std::vector<double> seconds;
  bool parsed = false;
  if (time->type() == data::DataType::String) {
    try {
      const data::ColumnPtr instants = parse_datetime_series(*time);
      if (instants->size() == 0 || !instants->is_valid(0))
        throw TimeParseError("no first time value");
      const data::DatetimeValues& values = instants->datetime_values();
      // A later sample measures from the first preview's instant, kept as seconds. Every sample
      // starts at the file's first row, so its own first instant is that one, to the nanosecond,
      // when it gives the same seconds.
      data::Instant zero = values[0];
      if (original_start_time && data::unix_seconds(zero) != *original_start_time)
        zero = data::Instant{std::llround(*original_start_time * 1e6)};
      for (std::size_t i = 0; i < instants->size(); ++i)
        seconds.push_back(instants->is_valid(i) ? data::seconds_between(zero, values[i]) : NAN);
      out.metadata.set_start_time(original_start_time.value_or(data::unix_seconds(zero)));
      out.metadata.set_is_datetime(true);
      parsed = true;
    } catch (const std::exception&) {
      seconds.clear();
    }
  }
  if (!parsed) {
    const data::ColumnPtr numbers =
        data::cast(time, data::DataType::Float64, data::CastMode::Strict).column;
    const auto values = numbers->float64();
    seconds.assign(values.begin(), values.end());
    out.metadata.set_start_time(
        original_start_time.value_or(seconds.empty() ? 0.0 : seconds.front()));
  }
  std::vector<data::Field> fields{
      {std::string(data::index_column_name), data::make_column(std::move(seconds))}};
  for (std::size_t i = 1; i < raw.column_count(); ++i)
    if (raw.fields()[i].name != data::index_column_name) fields.push_back(raw.fields()[i]);
  out.table = std::make_shared<const data::Dataset>(std::move(fields));
  if (time_metadata && !time_metadata->to_json().empty()) out.metadata.merge(*time_metadata);
  return out;
}

data::LoadResult finish_lazy_load(const LazyLoad& load, const std::filesystem::path& path,
                                  double file_size_mb, std::string display_name,
                                  double started_ms) {
  const core::Logger& perf = core::get_logger("PERFORMANCE");
  const auto clock_start = std::chrono::steady_clock::now();
  const data::Dataset raw_preview = load.table->head(200).collect();
  perf.debug("Collect 200 rows: {:.1f}ms", ms_since(clock_start));
  ProcessedDataset preview = process_preview_df(raw_preview, std::nullopt, load.time_metadata);

  const auto index = preview.table->column(data::index_column_name).float64();
  const std::unordered_set<double> distinct(index.begin(), index.end());
  if (distinct.size() < index.size())
    perf.debug("Preview has {} duplicate timestamps (will be removed in full load)",
               index.size() - distinct.size());

  const auto total_rows =
      std::max<std::int64_t>(1000, static_cast<std::int64_t>(file_size_mb * 1024 * 1024 / 100));
  const std::optional<double> initial_start_time = preview.metadata.start_time();
  const auto table = load.table;
  const auto time_metadata = load.time_metadata;
  preview.metadata.set_preview_builder(
      [table, time_metadata, initial_start_time](std::size_t target_rows) {
        const data::Schema schema = table->collect_schema();
        nlohmann::ordered_json column_stats = nlohmann::ordered_json::object();
        std::size_t exact_rows = 0;
        if (!schema.fields.empty())
          exact_rows = table->select(data::col(schema.fields.front().first)).collect().row_count();
        // One column at a time, so that memory holds a single column of the file.
        for (std::size_t i = 1; i < schema.fields.size(); ++i) {
          const auto& [name, type] = schema.fields[i];
          if (!data::is_numeric(type)) continue;
          const data::ColumnStatistics stats = data::column_statistics(
              *table->select(data::col(name)).collect().fields().front().column);
          const auto value = [](const std::optional<double>& v) {
            return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
          };
          column_stats[name] = {
              {"min", value(stats.min)}, {"max", value(stats.max)}, {"mean", value(stats.mean)}};
        }
        const std::size_t stride =
            std::max<std::size_t>(1, exact_rows / std::max<std::size_t>(1, target_rows));
        const data::Dataset sample = table->gather_every(stride).head(target_rows).collect();
        ProcessedDataset processed = process_preview_df(sample, initial_start_time, time_metadata);
        processed.metadata.set(data::DatasetMetadata::column_stats_key, std::move(column_stats));
        return data::PreviewSample{processed.table, std::move(processed.metadata)};
      });
  perf.info("TOTAL lazy load time: {:.1f}ms", started_ms + ms_since(clock_start));
  perf.debug("Preview sample: {} rows (first rows only - simple & fast)",
             core::group_thousands(preview.table->row_count()));

  data::LoadResult result;
  result.df_list.push_back(
      data::LazyDatasetItem{preview.table, load.table, path.string(), total_rows});
  result.filename_list.push_back(std::move(display_name));
  result.is_lazy = true;
  result.metadata_list =
      std::vector<std::optional<data::DatasetMetadata>>{std::move(preview.metadata)};
  return result;
}

}  // namespace trazzo::loaders
