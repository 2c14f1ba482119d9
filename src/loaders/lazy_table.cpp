#include "loaders/lazy_table.hpp"

#include "core/strings.hpp"
#include "loaders/timing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/unique_names.hpp"
#include "data/cast.hpp"
#include "data/repeated_stamps.hpp"
#include "data/statistics.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/notifications.hpp"
#include "loaders/typical_year.hpp"

namespace trazzo::loaders {
namespace {

namespace csv = formats::csv;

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

std::optional<data::Instant> instant_of(const data::Column& column, std::size_t row,
                                        const StampReading& reading) {
  if (!column.is_valid(row)) return std::nullopt;
  if (column.type() == data::DataType::Datetime) return column.datetime_values()[row];
  return read_stamp(core::trim(column.strings()[row]), reading);
}
std::optional<data::Instant> instant_of(const data::Column& column, std::size_t row,
                                        const std::optional<std::string>& format,
                                        bool fraction_dot = false) {
  return instant_of(column, row, StampReading{format.value_or(""), fraction_dot});
}

// The values of a whole column that a part's values (Column::visit_values) come in.
template <class Part>
struct WholeValues {
  using type = Part;
};
template <class T>
struct WholeValues<std::span<const T>> {
  using type = std::vector<T>;
};

// The rows of `parts`, columns of one type, one after another as one column.
data::ColumnPtr joined(const std::vector<data::ColumnPtr>& parts) {
  if (parts.size() == 1) return parts.front();
  const data::Column& first = *parts.front();
  data::ColumnValues values = first.visit_values([&](const auto& head) -> data::ColumnValues {
    using Part = std::decay_t<decltype(head)>;
    using Whole = typename WholeValues<Part>::type;
    constexpr bool numbers = !std::is_same_v<Whole, Part>;
    Whole whole;
    for (const data::ColumnPtr& part : parts)
      part->visit_values([&](const auto& more) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(more)>, Part>)
          throw std::logic_error("the parts of a column differ in type");
        else if constexpr (numbers)
          whole.insert(whole.end(), more.begin(), more.end());
        else
          for (std::size_t i = 0; i < more.size(); ++i) whole.push_back(more[i]);
      });
    return whole;
  });
  data::Validity validity;
  const bool any_null = std::any_of(parts.begin(), parts.end(), [](const data::ColumnPtr& part) {
    return !part->validity().empty();
  });
  if (any_null)
    for (const data::ColumnPtr& part : parts) {
      if (part->validity().empty())
        validity.insert(validity.end(), part->size(), 1);
      else
        validity.insert(validity.end(), part->validity().begin(), part->validity().end());
    }
  // The whole column is zoned, or to the nanosecond, where a part is.
  data::TimeKind kind = first.time_kind();
  for (const data::ColumnPtr& part : parts) {
    kind.zoned = kind.zoned || part->time_kind().zoned;
    kind = data::holding_values(kind, part->time_kind().unit == data::TimeKind::Unit::Nanos);
  }
  return data::make_column(std::move(values), std::move(validity), first.measure(), kind);
}

}  // namespace

std::optional<std::string> CoveringForms::format() const {
  {
    std::lock_guard lock(mutex_);
    if (found_) return *found_;
  }
  // Found outside the lock, which a read asking meanwhile then never waits on while the whole
  // column is read (on workers that may be running that very read).
  std::optional<std::string> format = find_();
  std::lock_guard lock(mutex_);
  if (!found_) found_ = std::move(format);
  return *found_;
}

std::vector<double> seconds_values(const data::Column& instants, data::Instant zero) {
  const data::DatetimeValues& values = instants.datetime_values();
  std::vector<double> seconds(instants.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, seconds.size(), std::size_t{1} << 16),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      for (std::size_t i = rows.begin(); i < rows.end(); ++i) {
                        seconds[i] =
                            instants.is_valid(i) ? data::seconds_between(zero, values[i]) : NAN;
                      }
                    });
  return seconds;
}

data::ColumnPtr seconds_since(const data::Column& instants, data::Instant zero) {
  return data::make_column(seconds_values(instants, zero), instants.validity(),
                           data::Measure::Seconds, instants.time_kind());
}

data::ColumnPtr time_as_seconds(const data::Column& column,
                                const LazyColumn::TimeConversion& conversion, UnreadTexts* unread,
                                UnreadTexts* read_otherwise, data::StampZones* zones,
                                std::size_t first_row, std::size_t every) {
  // Instants read already: no cell to read nor count, and every row converted alike.
  if (column.type() == data::DataType::Datetime) {
    if (zones) *zones = {};
    return seconds_since(column, conversion.start);
  }
  const auto count = [&column](UnreadTexts* cells, std::size_t row) {
    if (cells && cells->count++ == 0) {
      cells->first_row = row;
      cells->first_text = std::string(column.strings()[row]);
    }
  };
  std::vector<double> seconds(column.size());
  data::Validity validity(column.size(), 1);
  bool any_null = false;
  std::optional<std::optional<std::string>> covering;  // asked for once a read
  const bool text = column.type() == data::DataType::String;
  bool finer_than_micros = false;  // a stamp read holds nanoseconds past its microsecond
  // The reading of the row at hand: where the column is read part by part, its part's.
  const StampReading whole_column{conversion.format.value_or(""), conversion.fraction_dot};
  const StampReading* reading = &whole_column;
  std::optional<DateOrderParts::Cursor> parts;
  if (conversion.date_order_parts) parts = conversion.date_order_parts->cursor();
  data::StampZones zones_read;
  // A cell's instant, and in `otherwise` whether the column's other order read it.
  const auto read = [&](std::size_t i, bool& otherwise) {
    auto instant = instant_of(column, i, *reading);
    otherwise = false;
    if (!instant && conversion.otherwise) {
      instant = instant_of(column, i, conversion.otherwise);
      otherwise = instant.has_value();
    }
    if (!instant && conversion.covering && column.is_valid(i)) {
      if (!covering) covering = conversion.covering->format();
      if (*covering) instant = instant_of(column, i, *covering, conversion.fraction_dot);
    }
    return instant;
  };
  data::RepeatedStamps repeated;  // a stamp as the one above it (a run of rows a day) read once
  bool kept_writes_zone = false;  // of the text that `repeated` keeps
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (parts) {
      // A stamp repeated across the change of parts reads in the later part's order.
      if (parts->move_to(first_row + i * every)) repeated.forget();
      reading = &parts->part().reading;
    }
    bool otherwise = false;
    const std::optional<data::Instant> instant =
        text && column.is_valid(i)
            ? repeated.read_either(column.strings()[i], true, otherwise,
                                   [&](std::string_view stamp, bool& read_otherwise) {
                                     kept_writes_zone = stamp_writes_zone(core::trim(stamp));
                                     return read(i, read_otherwise);
                                   })
            : read(i, otherwise);
    if (otherwise) count(read_otherwise, i);
    if (instant) {
      seconds[i] = data::seconds_between(conversion.start, *instant);
      finer_than_micros = finer_than_micros || instant->nanos != 0;
      if (text) zones_read.count(kept_writes_zone, column.strings()[i], i);
    } else {
      seconds[i] = NAN;
      validity[i] = 0;
      any_null = true;
      const bool counted = column.is_valid(i) && !(text && conversion.blanks_are_gaps &&
                                                   core::trim(column.strings()[i]).empty());
      if (counted) count(unread, i);
    }
  }
  if (!any_null) validity.clear();
  const data::TimeKind kind =
      zoned_where_read(data::holding_values(conversion.kind, finer_than_micros), zones_read);
  if (zones) *zones = std::move(zones_read);
  return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds, kind);
}

std::shared_ptr<const CsvFrame::Header> CsvFrame::read_header(const csv::CsvFile& file) {
  auto header = std::make_shared<CsvFrame::Header>();
  header->names = core::unique_names(file.column_names());
  header->position.reserve(header->names.size());
  for (std::size_t i = 0; i < header->names.size(); ++i)
    header->position.emplace(header->names[i], i);
  return header;
}

std::shared_ptr<const CsvFrame::ColumnTypes> CsvFrame::types_of(const Options& options,
                                                                const Header& header) {
  auto types = std::make_shared<ColumnTypes>(header.names.size(), csv::CellType::Text);
  for (const auto& [name, type] : options.types)
    if (const auto found = header.position.find(name); found != header.position.end())
      (*types)[found->second] = type;
  return types;
}

CsvFrame::CsvFrame(csv::CsvFile file, Options options)
    : CsvFrame(file, {}, read_header(file), {}, {}) {
  types_ = types_of(options, *header_);
  options_ = std::make_shared<const Options>(std::move(options));
}

CsvFrame::CsvFrame(csv::CsvFile file, std::shared_ptr<const Options> options,
                   std::shared_ptr<const Header> header, std::shared_ptr<const ColumnTypes> types,
                   std::map<std::string, InstantColumn> instant_columns)
    : file_(std::move(file)),
      options_(std::move(options)),
      instant_columns_(std::move(instant_columns)),
      header_(std::move(header)),
      types_(std::move(types)) {}

std::shared_ptr<const CsvFrame> CsvFrame::with_options(Options options) const {
  std::shared_ptr<const ColumnTypes> types = types_of(options, *header_);
  return std::shared_ptr<const CsvFrame>(
      new CsvFrame(file_, std::make_shared<const Options>(std::move(options)), header_,
                   std::move(types), instant_columns_));
}

std::shared_ptr<const CsvFrame> CsvFrame::with_instant_columns(
    const std::map<std::string, InstantColumn>& columns) const {
  std::map<std::string, InstantColumn> all = instant_columns_;
  for (const auto& [name, column] : columns) all.insert_or_assign(name, column);
  return std::shared_ptr<const CsvFrame>(
      new CsvFrame(file_, options_, header_, types_, std::move(all)));
}

std::shared_ptr<const CsvFrame> CsvFrame::with_zones_read(const csv::ReadReport& report) const {
  std::map<std::string, InstantColumn> columns = instant_columns_;
  for (auto& [name, column] : columns) {
    column.kind = instant_kind(name, report);
    column.zone_read = true;
  }
  auto frame =
      std::shared_ptr<CsvFrame>(new CsvFrame(file_, options_, header_, types_, std::move(columns)));
  // The same scan: where it left no row out, every later read gives every row too.
  frame->scan_left_no_row_out_ = scan_left_no_row_out_.load();
  return frame;
}

csv::ColumnRequest CsvFrame::request_for(std::size_t position) const {
  const std::string& name = header_->names[position];
  if (instant_columns_.contains(name) || position == file_.joined_column())
    return {position, csv::CellType::Instant};
  return {position, (*types_)[position]};
}

void CsvFrame::add_instant_readers(csv::ReadRequest& request) const {
  if (instant_columns_.empty()) return;
  for (std::size_t i = 0; i < request.columns.size(); ++i) {
    const auto found = instant_columns_.find(header_->names[request.columns[i].column]);
    if (found == instant_columns_.end()) continue;
    const InstantColumn& column = found->second;
    const StampReading reading{column.format, column.fraction_dot};
    csv::InstantReader reader{
        [reading](std::string_view cell) { return read_stamp(cell, reading); },
        column.unreadable_is_null || column.unread_counted,
        {},
        column.unread_counted};
    if (!column.zone_read)
      reader.writes_zone = [](std::string_view cell) {
        return stamp_writes_zone(core::trim(cell));
      };
    if (column.otherwise)
      reader.otherwise = [otherwise = *column.otherwise](std::string_view cell) {
        return parse_datetime(cell, otherwise, true);
      };
    reader.notes_order = column.notes_order;
    if (column.date_order_parts)
      for (const DateOrderParts::Part& part : column.date_order_parts->parts())
        reader.parts.push_back({part.first_row, [reading = part.reading](std::string_view cell) {
                                  return read_stamp(cell, reading);
                                }});
    if (column.whole_stamp)
      reader.cut = [reading = column.date_order_parts
                                  ? column.date_order_parts->parts().back().reading
                                  : reading,
                    whole = *column.whole_stamp](std::string_view cell) {
        return is_cut_stamp(cell, whole, reading);
      };
    if (column.unread_counted && column.other_order)
      reader.other_order = [other = StampReading{*column.other_order, column.fraction_dot}](
                               std::string_view cell) { return read_stamp(cell, other); };
    request.instant_readers.emplace(i, std::move(reader));
  }
}

std::vector<std::string> CsvFrame::blank_cells_notes(const csv::ReadReport& report) const {
  std::vector<std::string> notes;
  for (const auto& [position, blank] : report.blank_instants.by_column) {
    const std::string& name = header_->names[position];
    notes.push_back(unfit_cells_note(clean_name(name), instant_kind(name),
                                     {blank.count, blank.first_row, blank.first_text}));
  }
  for (const auto& [position, zones] : report.zones) {
    const std::string& name = header_->names[position];
    if (std::string note = unzoned_stamps_note(clean_name(name), instant_kind(name, report), zones);
        !note.empty())
      notes.push_back(std::move(note));
  }
  return notes;
}

UnreadTexts CsvFrame::read_otherwise(const csv::ReadReport& report, const std::string& name) const {
  const auto position = header_->position.find(name);
  if (position == header_->position.end()) return {};
  const auto read = report.read_otherwise.by_column.find(position->second);
  if (read == report.read_otherwise.by_column.end()) return {};
  return {read->second.count, read->second.first_row, read->second.first_text};
}

data::TimeKind CsvFrame::instant_kind(const std::string& name) const {
  if (instant_columns_.empty()) return {};
  const auto found = instant_columns_.find(name);
  return found == instant_columns_.end() ? data::TimeKind{} : found->second.kind;
}

data::TimeKind CsvFrame::instant_kind(const std::string& name,
                                      const csv::ReadReport& report) const {
  const data::TimeKind kind = instant_kind(name);
  const auto position = header_->position.find(name);
  if (position == header_->position.end()) return kind;
  const auto zones = report.zones.find(position->second);
  return zones == report.zones.end() ? kind : zoned_where_read(kind, zones->second);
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
constexpr std::size_t scan_window = 1 << 20;  // rows of one read of a column scan
}  // namespace

CsvFrame::ScanResult CsvFrame::scan(const std::vector<TextTimesColumn>& text_times) const {
  // Each column's windows are read as they come, none kept.
  struct TextColumn {
    const TextTimesColumn* column;
    std::size_t position;
    std::unique_ptr<TextTimesAsTheyCome> read;
    bool text = true;  // every window held text
  };
  std::vector<TextColumn> text_columns;
  for (const TextTimesColumn& column : text_times)
    if (const auto it = header_->position.find(column.name); it != header_->position.end())
      text_columns.push_back(
          {&column, it->second, std::make_unique<TextTimesAsTheyCome>(column.first_rows_kind)});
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
  file_.read_windows(request, [&](csv::ReadResult& result) {
    const csv::ReadReport& report = result.report;
    total.rows += report.rows;
    total.long_lines += report.long_lines;
    total.short_lines += report.short_lines;
    total.nulled_cells += report.nulled_cells;
    total.dropped_rows += report.dropped_rows;
    total.cut_rows += report.cut_rows;
    total.unjoined.add(report.unjoined);
    total.marked_joined.add(report.marked_joined);
    total.unread_instants.add(report.unread_instants);
    total.time_order.add(report.time_order);
    total.blank_instants.add(report.blank_instants);
    total.read_otherwise.add(report.read_otherwise);
    for (const auto& [position, zones] : report.zones) total.zones[position].add(zones);
    for (std::size_t i = 0; i < header_->names.size(); ++i) {
      const std::vector<std::uint8_t>& validity = result.columns[i].validity;
      if (report.rows > 0 &&
          (validity.empty() || std::find(validity.begin(), validity.end(), 1) != validity.end()))
        filled[i] = true;
    }
    for (TextColumn& text : text_columns) {
      csv::ColumnData& cells = result.columns[text.position];
      text.text = text.text && std::holds_alternative<csv::TextValues>(cells.values);
      if (text.text)
        text.read->add(data::make_column(to_column_values(std::move(cells.values)),
                                         std::move(cells.validity)));
    }
  });
  if (total.dropped_rows == 0 && total.cut_rows == 0) scan_left_no_row_out_ = true;
  ScanResult scanned{total, {}, {}};
  for (std::size_t i = 0; i < header_->names.size(); ++i)
    if (filled[i]) scanned.filled_columns.push_back(header_->names[i]);
  for (TextColumn& text : text_columns)
    if (TextTimes read = text.read->read(); text.text)
      scanned.text_times.emplace_back(text.column->name, std::move(read));
  return scanned;
}

void CsvFrame::scan_column(const std::string& name,
                           const std::function<bool(const data::Column&)>& take) const {
  const std::size_t rows = file_.row_count();
  for (std::size_t first = 0; first < rows; first += scan_window)
    if (!take(*read_rows({name}, first, scan_window).fields()[0].column)) return;
}

data::Dataset CsvFrame::read_rows(const std::vector<std::string>& names, std::size_t first,
                                  std::size_t count) const {
  csv::ReadRequest request;
  request.mode = csv::ParseMode::Lenient;
  for (const std::string& name : names) {
    const auto it = header_->position.find(name);
    if (it == header_->position.end()) throw data::ColumnNotFound(name);
    request.columns.push_back(request_for(it->second));
  }
  add_instant_readers(request);
  request.rows = {first, count, 1};
  csv::ReadResult result = file_.read(request);
  std::vector<data::Field> fields;
  for (std::size_t i = 0; i < names.size(); ++i) {
    csv::ColumnData& cells = result.columns[i];
    fields.push_back({names[i], data::make_column(to_column_values(std::move(cells.values)),
                                                  std::move(cells.validity), data::Measure::Number,
                                                  instant_kind(names[i], result.report))});
  }
  return data::Dataset(std::move(fields));
}

CsvFrame::Request CsvFrame::request_of(
    const std::optional<std::vector<data::ColumnExpr>>& columns) const {
  const auto& names = header_->names;
  const auto position = [&](const std::string& name) {
    const auto it = header_->position.find(name);
    if (it == header_->position.end()) throw data::ColumnNotFound(name);
    return it->second;
  };
  Request request;
  csv::ReadRequest& read = request.read;
  read.mode = options_->mode;
  if (columns) {
    request.wanted = *columns;
    for (const auto& expr : request.wanted)
      read.columns.push_back(request_for(position(expr.name)));
  } else {  // every column, in file order
    request.wanted.reserve(names.size());
    read.columns.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      request.wanted.push_back(data::col(names[i]));
      read.columns.push_back(request_for(i));
    }
  }
  if (const auto deciding = row_column()) {
    const std::size_t drop = position(*deciding);
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < read.columns.size(); ++i)
      if (read.columns[i].column == drop) at = i;
    if (!at) {
      read.columns.push_back(request_for(drop));
      at = read.columns.size() - 1;
    }
    if (options_->mode == csv::ParseMode::Lenient && options_->drop_rows_with_bad == deciding)
      read.drop_rows_with_bad = at;
  }
  add_instant_readers(read);
  return request;
}

data::Dataset CsvFrame::dataset_of(csv::ReadResult& result, const Request& request) const {
  const std::vector<data::ColumnExpr>& wanted = request.wanted;
  std::vector<data::Field> fields;
  fields.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    auto& read_column = result.columns[i];
    const auto seconds = request.text_seconds.find(wanted[i].name);
    data::ColumnPtr column =
        seconds != request.text_seconds.end()
            ? data::make_column(to_column_values(std::move(read_column.values)),
                                std::move(read_column.validity), data::Measure::Seconds,
                                seconds->second)
            : data::make_column(to_column_values(std::move(read_column.values)),
                                std::move(read_column.validity), data::Measure::Number,
                                instant_kind(wanted[i].name, result.report));
    if (wanted[i].cast) column = data::cast(column, *wanted[i].cast, wanted[i].mode).column;
    fields.push_back({wanted[i].name, std::move(column)});
  }
  return data::Dataset(std::move(fields));
}

data::Dataset CsvFrame::read(const data::LazyQuery& query, csv::ReadReport* report,
                             const TextInBlocks& in_blocks) const {
  Request request = request_of(query.columns);
  for (std::size_t i = 0; i < request.wanted.size(); ++i) {
    const auto read = in_blocks.find(request.wanted[i].name);
    if (read == in_blocks.end() || request.read.columns[i].type != csv::CellType::Text) continue;
    request.text_seconds.emplace(read->first, read->second->kind());
    request.read.text_numbers.emplace(
        i, [read = read->second](csv::TextBlock&& block, std::span<double> numbers) {
          const data::ColumnPtr seconds = read->seconds(
              data::Column(to_column_values(std::move(block.cells)), std::move(block.valid)),
              block.first_row, block.left_out);
          std::ranges::copy(seconds->float64(), numbers.begin());
          return seconds->validity();
        });
  }
  request.read.rows.stride = std::max<std::size_t>(1, query.every);
  request.read.rows.count = query.head;
  csv::ReadResult result = file_.read(request.read);
  if (report) *report = result.report;
  return dataset_of(result, request);
}

std::optional<std::size_t> CsvFrame::rows_of_every_read() const {
  if (row_column() && !scan_left_no_row_out_) return std::nullopt;
  return file_.row_count();
}

void CsvFrame::read_windows(const std::vector<data::ColumnExpr>& columns,
                            const std::function<void(const data::Dataset& window)>& take) const {
  const Request request = request_of(columns);
  file_.read_windows(request.read,
                     [&](csv::ReadResult& window) { take(dataset_of(window, request)); });
}

LazyTable::LazyTable(data::LazyFramePtr source, std::vector<LazyColumn> columns,
                     std::string told_as)
    : source_(std::move(source)),
      columns_(std::move(columns)),
      source_schema_(source_->collect_schema()),
      told_as_(std::move(told_as)) {
  for (std::size_t i = 0; i < columns_.size(); ++i) positions_.emplace(columns_[i].name, i);
  for (const auto& [name, type] : source_schema_.fields) source_types_.emplace(name, type);
  for (LazyColumn& column : columns_)
    if (column.text_times && !column.text_times_read)
      column.text_times_read = std::make_shared<const TextTimesOnDemand>(
          clean_name(column.name), *column.text_times,
          [told_as = told_as_](const std::string& note) {
            if (!told_as.empty()) show_warning_notification(told_as + ": " + note);
          },
          column.text_times_at_open.get());
}

void LazyTable::tell_axis_once_read() const {
  std::lock_guard lock(axis_mutex_);
  axis_note_due_ = true;
}

void LazyTable::tell_whole_axis(const data::ColumnPtr& axis, std::optional<double> start,
                                const std::optional<TypicalYear>& typical_year) const {
  std::lock_guard lock(axis_mutex_);
  if (whole_axis_told_ || told_as_.empty()) return;
  whole_axis_told_ = true;
  // In one toast, in the order an eager load tells them.
  std::vector<std::string> notes;
  if (typical_year) notes.push_back(typical_year_note(*typical_year));
  if (axis_note_due_) {
    // Numbers stored as text are the times their numbers say, as the preview reads them.
    const data::ColumnPtr seconds =
        axis->type() == data::DataType::Float64
            ? axis
            : data::cast(axis, data::DataType::Float64, data::CastMode::NonStrict).column;
    if (std::string note = time_axis_note(seconds->float64(), start); !note.empty())
      notes.push_back(std::move(note));
  }
  warn_time_axis(told_as_, fmt::format("{}", fmt::join(notes, "; ")));
}

data::Schema LazyTable::collect_schema() const {
  data::Schema schema;
  for (const auto& column : columns_) {
    data::DataType type = data::DataType::Float64;
    if (column.source && !column.time && !column.text_times) {
      const auto it = source_types_.find(*column.source);
      if (it == source_types_.end()) throw data::ColumnNotFound(*column.source);
      type = column.cast.value_or(it->second);
    }
    schema.fields.emplace_back(column.name, type);
  }
  return schema;
}

bool LazyTable::read_as_seconds(const LazyColumn& column) const {
  const auto* seconds = dynamic_cast<const data::SecondsReading*>(source_.get());
  return seconds && column.time && !column.time->format && !column.times_source &&
         seconds->reads_as_seconds(*column.source);
}

LazyTable::SourceRead LazyTable::source_read_of(const std::vector<data::ColumnExpr>& wanted) const {
  SourceRead read;
  read.query.columns.emplace();
  for (const auto& expr : wanted) {
    const auto it = positions_.find(expr.name);
    if (it == positions_.end()) throw data::ColumnNotFound(expr.name);
    const LazyColumn& column = columns_[it->second];
    read.plan.push_back(&column);
    if (!column.source) continue;
    // The source converts the column as it reads it, so that memory never holds both forms
    // of every column.
    data::ColumnExpr source_column = data::col(*column.source);
    if (!column.time && column.cast) {
      source_column.cast = column.cast;
      source_column.mode = column.strict ? data::CastMode::Strict : data::CastMode::NonStrict;
    }
    read.query.columns->push_back(std::move(source_column));
    read.seconds_since.push_back(read_as_seconds(column) ? std::optional(column.time->start)
                                                         : std::nullopt);
    if (column.times_source) {
      read.query.columns->push_back(data::col(*column.times_source));
      read.seconds_since.push_back(std::nullopt);
    }
  }
  return read;
}

data::ColumnPtr LazyTable::values_of(const LazyColumn& column, const data::Dataset& read,
                                     std::size_t& next, const data::LazyQuery* whole,
                                     std::size_t first_row,
                                     const TextSecondsInBlocks* in_blocks) const {
  data::ColumnPtr values = read.fields()[next++].column;
  if (column.times_source) values = later_pair_stamps(*values, *read.fields()[next++].column);
  const bool every_row =
      whole && column.time && column.time->every_row_read && whole->every <= 1 && !whole->head;
  UnreadTexts unread, read_otherwise;
  data::StampZones zones;
  if (column.time && !read_as_seconds(column))
    values = time_as_seconds(*values, *column.time, every_row ? &unread : nullptr,
                             every_row ? &read_otherwise : nullptr, every_row ? &zones : nullptr,
                             first_row, whole ? std::max<std::size_t>(1, whole->every) : 1);
  if (every_row) column.time->every_row_read(unread, read_otherwise, zones, *values);
  // Only a read of every row tells: a part of the axis may show what the whole does not.
  const bool every_row_of_the_file =
      whole && whole->every <= 1 && (!whole->head || values->size() < *whole->head);
  // Text as seconds; a column stored as seconds (a Parquet TIME) is read as it is.
  if (column.text_times_read && values->type() == data::DataType::String)
    values = column.text_times_read->seconds(*values, every_row_of_the_file, [&] {
      return source_
          ->run({std::vector<data::ColumnExpr>{data::col(*column.source)}, 1, std::nullopt})
          .fields()
          .front()
          .column;
    });
  else if (in_blocks)
    column.text_times_read->read_in_blocks(*in_blocks);
  if (&column == &columns_.front()) {
    std::optional<TypicalYear> typical_year;
    if (column.time) values = read_as_one_year(std::move(values), column.time->start, typical_year);
    if (every_row_of_the_file)
      tell_whole_axis(
          values,
          column.time ? std::optional(data::unix_seconds(column.time->start)) : std::nullopt,
          typical_year);
  }
  return values;
}

data::Dataset LazyTable::made_of(const std::vector<data::ColumnExpr>& wanted,
                                 const SourceRead& source_read, const data::Dataset* read,
                                 std::size_t rows, const data::LazyQuery& query) const {
  std::vector<data::Field> fields;
  std::size_t next_source = 0;
  for (std::size_t i = 0; i < source_read.plan.size(); ++i) {
    const LazyColumn& column = *source_read.plan[i];
    data::ColumnPtr values;
    if (!column.source) {
      std::vector<double> numbers(rows);
      for (std::size_t r = 0; r < rows; ++r)
        numbers[r] = static_cast<double>(r * std::max<std::size_t>(1, query.every));
      values = data::make_column(std::move(numbers));
    } else {
      const auto in_blocks = source_read.text_in_blocks.find(*column.source);
      values = values_of(
          column, *read, next_source, &query, 0,
          in_blocks == source_read.text_in_blocks.end() ? nullptr : in_blocks->second.get());
    }
    if (wanted[i].cast) values = data::cast(values, *wanted[i].cast, wanted[i].mode).column;
    fields.push_back({wanted[i].name, std::move(values)});
  }
  return data::Dataset(std::move(fields));
}

data::Dataset LazyTable::run(const data::LazyQuery& query) const {
  std::vector<data::ColumnExpr> wanted;
  if (query.columns) {
    wanted = *query.columns;
  } else {
    for (const auto& column : columns_) wanted.push_back(data::col(column.name));
  }
  SourceRead source_read = source_read_of(wanted);
  source_read.query.every = query.every;
  source_read.query.head = query.head;
  // A Parquet file turns date-times into seconds as it decodes them; a CSV file read whole its
  // text times, block by block.
  const auto* seconds = dynamic_cast<const data::SecondsReading*>(source_.get());
  const auto* csv = dynamic_cast<const CsvFrame*>(source_.get());
  if (csv && query.every <= 1 && !query.head)
    for (const LazyColumn* column : source_read.plan) {
      const auto type = column->source ? source_types_.find(*column->source) : source_types_.end();
      if (!column->text_times_read || column->time || type == source_types_.end() ||
          type->second != data::DataType::String)
        continue;
      if (const std::optional<data::TimeKind> kind = column->text_times_read->kind_of_every_row())
        source_read.text_in_blocks.emplace(*column->source,
                                           std::make_shared<TextSecondsInBlocks>(*kind));
    }
  std::optional<data::Dataset> read;
  if (!source_read.query.columns->empty())
    read = seconds ? seconds->read(source_read.query, source_read.seconds_since)
           : csv   ? csv->read(source_read.query, nullptr, source_read.text_in_blocks)
                   : source_->run(source_read.query);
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
  return made_of(wanted, source_read, read ? &*read : nullptr, rows, query);
}

bool LazyTable::reads_in_windows() const {
  return dynamic_cast<const data::WindowedReading*>(source_.get()) != nullptr;
}

std::optional<std::size_t> LazyTable::rows_of_every_read() const {
  const auto* windowed = dynamic_cast<const data::WindowedReading*>(source_.get());
  return windowed ? windowed->rows_of_every_read() : std::nullopt;
}

std::optional<data::Dataset> LazyTable::read_windows(
    const std::vector<std::string>& names,
    const std::function<void(const data::Dataset& window)>& take,
    std::optional<Sample> sample) const {
  const auto* windowed = dynamic_cast<const data::WindowedReading*>(source_.get());
  if (!windowed) throw std::logic_error("the table's source does not read in windows");
  if (sample && !windowed->rows_of_every_read()) sample.reset();
  if (sample) sample->every = std::max<std::size_t>(1, sample->every);
  std::vector<std::size_t> taken;  // of columns_
  std::vector<data::ColumnExpr> text_times;
  for (const std::string& name : names) {
    const auto it = positions_.find(name);
    if (it == positions_.end()) throw data::ColumnNotFound(name);
    const LazyColumn& column = columns_[it->second];
    if (it->second == 0 || !column.source)
      throw std::invalid_argument("the time axis is read whole, not in windows: " + name);
    taken.push_back(it->second);
    if (column.text_times_read) text_times.push_back(data::col(name));
  }
  // The kind of text times is decided by the whole column: read whole first, all in one read,
  // so that no window asks for a read of its column of its own.
  if (!text_times.empty()) run({std::move(text_times), 1, std::nullopt});
  // The source's columns of every column where a sample is taken, else of the named ones.
  std::vector<data::ColumnExpr> wanted;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (sample || std::find(taken.begin(), taken.end(), i) != taken.end())
      wanted.push_back(data::col(columns_[i].name));
  const SourceRead source_read = source_read_of(wanted);
  // Where each wanted column's fields start in the source's read.
  std::unordered_map<const LazyColumn*, std::size_t> first_field;
  for (std::size_t i = 0, next = 0; i < source_read.plan.size(); ++i) {
    const LazyColumn& column = *source_read.plan[i];
    first_field.emplace(&column, next);
    if (column.source) next += column.times_source ? 2 : 1;
  }
  const std::size_t fields = source_read.query.columns->size();
  std::vector<std::vector<data::ColumnPtr>> picked(fields);
  std::size_t rows_before = 0, picked_rows = 0;
  windowed->read_windows(*source_read.query.columns, [&](const data::Dataset& read) {
    std::vector<data::Field> window;
    for (const std::size_t i : taken) {
      std::size_t next = first_field.at(&columns_[i]);
      window.push_back(
          {columns_[i].name, values_of(columns_[i], read, next, nullptr, rows_before)});
    }
    take(data::Dataset(std::move(window)));
    if (!sample) return;
    const std::size_t rows = read.row_count();
    const std::size_t first = (rows_before + sample->every - 1) / sample->every * sample->every;
    rows_before += rows;
    if (first >= rows_before || picked_rows >= sample->count) return;
    const std::size_t count =
        std::min(sample->count - picked_rows, (rows_before - first - 1) / sample->every + 1);
    for (std::size_t f = 0; f < fields; ++f)
      picked[f].push_back(
          read.fields()[f].column->slice(first - (rows_before - rows), count, sample->every));
    picked_rows += count;
  });
  if (!sample || picked_rows == 0) return std::nullopt;
  std::vector<data::Field> sampled;
  for (std::size_t f = 0; f < fields; ++f)
    sampled.push_back({(*source_read.query.columns)[f].name, joined(picked[f])});
  const data::Dataset read(std::move(sampled));
  return made_of(wanted, source_read, &read, picked_rows, {wanted, sample->every, sample->count});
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
                                                          std::optional<std::string> fmt,
                                                          const data::DatasetPtr& first_rows,
                                                          UnreadTexts* unread) {
  LazyColumn& time = columns.front();
  if (!time.source) return std::nullopt;
  const data::DataType type = source->collect_schema().type_of(*time.source);
  const auto first_of_source = [&] {
    return first_rows ? first_rows->column_ptr(*time.source)
                      : source->select(data::col(*time.source))
                            .head(SAMPLE_ROWS)
                            .collect()
                            .fields()
                            .front()
                            .column;
  };
  data::ColumnPtr first;
  // Stamps that one format reads but for a few rows, which no format reads: read in that
  // format, those rows without a stamp, as the eager path reads them.
  if (type == data::DataType::String && (!fmt || fmt->empty()) && unread) {
    first = first_of_source();
    UnreadTexts missed;
    const auto reading =
        series_reading(*first, std::nullopt, holds_sample_value(*first) ? &missed : nullptr);
    if (reading) {
      fmt = reading->format;
      *unread = std::move(missed);
    }
  }
  const bool text_with_format = type == data::DataType::String && fmt && !fmt->empty();
  if (type != data::DataType::Datetime && !text_with_format) return std::nullopt;
  if (!first) first = first_of_source();
  const bool fraction_dot = text_with_format && needs_fraction_dot(*first);
  data::Instant start;
  if (first->size() > 0) {
    // As the eager path: a time axis counts from the first row with a time.
    std::optional<data::Instant> first_instant;
    for (std::size_t row = 0; row < first->size() && !first_instant; ++row)
      first_instant = instant_of(*first, row, text_with_format ? fmt : std::nullopt, fraction_dot);
    // Stamps whose first rows hold none (joined from parts whose time of day is blank there)
    // start further down.
    if (!first_instant && type == data::DataType::Datetime) {
      const data::ColumnPtr whole =
          source->select(data::col(*time.source)).collect().fields().front().column;
      for (std::size_t row = 0; row < whole->size() && !first_instant; ++row)
        first_instant = instant_of(*whole, row, std::nullopt, false);
    }
    if (!first_instant) throw std::invalid_argument("no row has a time value");
    start = *first_instant;
  }
  time.time = LazyColumn::TimeConversion{text_with_format ? fmt : std::nullopt, start, {}};
  time.time->fraction_dot = fraction_dot;
  // The read of the stamps tells whether they write a zone (time_as_seconds).
  if (text_with_format) time.time->kind = time_axis_kind(*first, *fmt, {});
  data::DatasetMetadata metadata;
  metadata.set_start_time(start);
  metadata.set_is_datetime(true);
  return metadata;
}

void datetime_data_to_seconds(std::vector<LazyColumn>& columns, const data::Schema& schema,
                              std::optional<data::Instant> start) {
  const data::Instant zero = start ? *start
                             : !columns.empty() && columns.front().time
                                 ? columns.front().time->start
                                 : data::Instant{};
  // Looked up by name once per column: a table may have a million of them.
  std::unordered_set<std::string_view> datetimes;
  for (const auto& [name, type] : schema.fields)
    if (type == data::DataType::Datetime) datetimes.insert(name);
  for (std::size_t i = 1; i < columns.size(); ++i) {
    LazyColumn& column = columns[i];
    if (!column.source || column.time) continue;
    if (datetimes.contains(*column.source))
      column.time = LazyColumn::TimeConversion{std::nullopt, zero, {}};
  }
}

void join_later_pairs(std::vector<LazyColumn>& columns, const std::vector<LaterJoin>& pairs) {
  if (pairs.empty()) return;
  std::erase_if(columns, [&](const LazyColumn& column) {
    return column.source && joins_times(pairs, *column.source);
  });
  for (LazyColumn& column : columns)
    for (const LaterJoin& pair : pairs)
      if (column.source == pair.dates) {
        column.name = pair.name;
        column.times_source = pair.times;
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
  data::TimeKind kind = time->time_kind();  // of the axis, which an export writes again
  // Text of numbers is those numbers, as on the eager path.
  const bool numbers_as_text = time->type() == data::DataType::String && holds_only_numbers(*time);
  if (time->type() == data::DataType::String && !numbers_as_text) {
    try {
      std::string read_in_format;
      data::StampZones zones;
      const data::ColumnPtr instants =
          parse_datetime_series(*time, {}, nullptr, &read_in_format, &zones);
      std::size_t first = 0;
      while (first < instants->size() && !instants->is_valid(first)) ++first;
      if (first == instants->size()) throw TimeParseError("no time value");
      const data::DatetimeValues& values = instants->datetime_values();
      // A later sample measures from the first preview's instant, kept as seconds. Every sample
      // starts at the file's first row, so its own first instant is that one, to the nanosecond,
      // when it gives the same seconds.
      data::Instant zero = values[first];
      if (original_start_time && data::unix_seconds(zero) != *original_start_time) {
        zero = data::Instant{std::llround(*original_start_time * 1e6)};
        out.metadata.set_start_time(original_start_time);
      } else {
        out.metadata.set_start_time(zero);
      }
      for (std::size_t i = 0; i < instants->size(); ++i)
        seconds.push_back(instants->is_valid(i) ? data::seconds_between(zero, values[i]) : NAN);
      out.metadata.set_is_datetime(true);
      kind =
          data::holding_values(time_axis_kind(*time, read_in_format, zones), !values.nanos.empty());
      parsed = true;
    } catch (const std::exception&) {
      seconds.clear();
    }
  }
  if (!parsed) {
    const data::ColumnPtr numbers =
        data::cast(time, data::DataType::Float64,
                   numbers_as_text ? data::CastMode::NonStrict : data::CastMode::Strict)
            .column;
    const auto values = numbers->float64();
    seconds.assign(values.begin(), values.end());
    kind = numbers->time_kind();
    out.metadata.set_start_time(
        original_start_time.value_or(seconds.empty() ? 0.0 : seconds.front()));
  }
  if (time_metadata && !time_metadata->to_json().empty()) out.metadata.merge(*time_metadata);
  out.time_note = time_axis_note(
      seconds, out.metadata.is_datetime() ? out.metadata.start_time() : std::nullopt);
  std::vector<data::Field> fields{
      {std::string(data::index_column_name),
       with_distinct_times(data::make_column(
           std::move(seconds), data::Validity{},
           kind.of == data::TimeKind::Of::None ? data::Measure::Number : data::Measure::Seconds,
           kind))}};
  for (std::size_t i = 1; i < raw.column_count(); ++i)
    if (raw.fields()[i].name != data::index_column_name) fields.push_back(raw.fields()[i]);
  out.table = std::make_shared<const data::Dataset>(std::move(fields));
  return out;
}

// The rows a lazy load reads at open, for the first view of the file.
constexpr std::size_t preview_rows = 200;

namespace {

// The stride of a sample of at most `target` rows spread over `rows`.
std::size_t sample_stride(std::size_t rows, std::size_t target) {
  return std::max<std::size_t>(1, rows / std::max<std::size_t>(1, target));
}

// What the sampled preview reads of a table: the figures of its columns `names` over all its
// rows, and its sample of at most `target` rows where the pass that gathers them took it.
struct PreviewRead {
  std::unordered_map<std::string, data::ColumnStatistics> statistics;
  std::optional<data::Dataset> sample;
};

// Where the file reads in windows the figures take one pass over it, a window of rows of every
// column at a time, which takes the sample too where every read gives every row. Else they read
// a batch of columns a pass, each batch about as large in memory as `batch_text_bytes` of the
// file's text (`file_bytes` in all), so that memory holds one batch.
PreviewRead preview_read(const LazyTable& table, const std::vector<std::string>& names,
                         double file_bytes, std::size_t target) {
  PreviewRead read;
  const auto take = [&](const data::Dataset& part) {
    for (const data::Field& field : part.fields())
      read.statistics[field.name] =
          data::column_statistics(*field.column, read.statistics[field.name]);
  };
  if (names.empty()) return read;
  if (table.reads_in_windows()) {
    const std::optional<std::size_t> rows = table.rows_of_every_read();
    read.sample = table.read_windows(
        names, take,
        rows ? std::optional(LazyTable::Sample{sample_stride(*rows, target), target})
             : std::nullopt);
    return read;
  }
  constexpr double batch_text_bytes = 256.0 * 1024 * 1024;
  const auto per_batch = static_cast<std::size_t>(
      std::max(1.0, static_cast<double>(table.columns().size()) * batch_text_bytes / file_bytes));
  for (std::size_t first = 0; first < names.size(); first += per_batch) {
    std::vector<data::ColumnExpr> batch;
    for (std::size_t i = first; i < std::min(names.size(), first + per_batch); ++i)
      batch.push_back(data::col(names[i]));
    take(table.select(std::move(batch)).collect());
  }
  return read;
}

}  // namespace

data::LoadResult finish_lazy_load(const LazyLoad& load, const std::filesystem::path& path,
                                  double file_size_mb, std::string display_name,
                                  double started_ms) {
  const core::Logger& perf = core::get_logger("PERFORMANCE");
  const auto clock_start = std::chrono::steady_clock::now();
  const data::Dataset raw_preview = load.table->head(preview_rows).collect();
  perf.debug("Collect {} rows: {:.1f}ms", preview_rows, ms_since(clock_start));
  ProcessedDataset preview = process_preview_df(raw_preview, std::nullopt, load.time_metadata);
  // Only the first rows are read here: where there may be more, the time axis is told of all its
  // rows once they are read.
  const bool more_rows = raw_preview.row_count() == preview_rows;
  if (more_rows) {
    load.table->tell_axis_once_read();
    preview.time_note.clear();
  }
  if (load.unread_times.count) {
    preview.time_note = unread_times_note(load.unread_times) +
                        (preview.time_note.empty() ? "" : "; " + preview.time_note);
    if (load.unread_of_first_rows && more_rows)
      preview.time_note = fmt::format("in its first {} rows, {}", preview_rows, preview.time_note);
  }
  warn_time_axis(path.filename().string(), preview.time_note);

  const auto total_rows =
      std::max<std::int64_t>(1000, static_cast<std::int64_t>(file_size_mb * 1024 * 1024 / 100));
  const std::optional<double> initial_start_time = preview.metadata.start_time();
  const auto table = load.table;
  const auto time_metadata = load.time_metadata;
  const double file_bytes = std::max(1.0, file_size_mb * 1024 * 1024);
  preview.metadata.set_preview_builder([table, time_metadata, initial_start_time,
                                        file_bytes](std::size_t target_rows) {
    const data::Schema schema = table->collect_schema();
    std::vector<std::string> numeric;
    for (std::size_t i = 1; i < schema.fields.size(); ++i)
      if (data::is_numeric(schema.fields[i].second)) numeric.push_back(schema.fields[i].first);
    PreviewRead read = preview_read(*table, numeric, file_bytes, target_rows);
    auto& statistics = read.statistics;
    nlohmann::ordered_json column_stats = nlohmann::ordered_json::object();
    for (const std::string& name : numeric) {
      const data::ColumnStatistics& stats = statistics[name];
      const auto value = [](const std::optional<double>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
      };
      column_stats[name] = {{"min", value(stats.min)},
                            {"max", value(stats.max)},
                            {"mean", value(stats.mean)},
                            {"count", stats.numbers}};
    }
    // Every read holds the same rows: the statistics count them, the time column where there
    // are none.
    std::size_t exact_rows = numeric.empty() ? 0 : statistics[numeric.front()].rows;
    if (numeric.empty() && !schema.fields.empty())
      exact_rows = table->select(data::col(schema.fields.front().first)).collect().row_count();
    if (!read.sample)
      read.sample =
          table->gather_every(sample_stride(exact_rows, target_rows)).head(target_rows).collect();
    ProcessedDataset processed =
        process_preview_df(*read.sample, initial_start_time, time_metadata);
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
