// Our side of the interoperability test of Export File's Parquet (see parquet_peer.sh).
//   export_peer_tool write DIR [datetime|date]
//                                writes source.parquet, a recording with a channel of every kind
//                                of time on an axis of date-times (the default) or dates, loads
//                                it whole and on demand, exports each load to
//                                export_eager.parquet and export_lazy.parquet, and writes
//                                export.json: what every reader must read from the exports
//   export_peer_tool check DIR   loads each export again, both ways, and compares its channels
//                                with those of the load it was exported from, to the bit
// export.json gives each column's kind ("datetime", "date", "time_of_day", "duration" or
// "number"), whether its times are in UTC, and its values: times as whole nanoseconds (since
// 1970, since midnight, or elapsed; as text), numbers as numbers, null for a blank.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/preferences.hpp"
#include "formats/parquet/seconds_marks.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/file_export.hpp"
#include "loaders/loading_queue.hpp"

namespace pq = trazzo::formats::parquet;
namespace data = trazzo::data;

namespace {

constexpr std::size_t rows = 5;
constexpr std::size_t blank_row = 2;
constexpr std::int64_t nanos_per_second = 1'000'000'000;
constexpr std::int64_t nanos_per_day = 86'400 * nanos_per_second;
// 2026-03-15 09:30:00.250001 UTC, the first stamp: a whole microsecond, which the file's start
// keeps.
constexpr std::int64_t t0 = 1'773'567'000'250'001'000;

// One column of the source: how it is stored, and what it holds as whole nanoseconds.
struct Source {
  std::string name;
  std::string kind;
  bool utc = false;
  pq::LogicalType stored;
  std::int64_t nanos_per_count = 1;  // of an INT32 or INT64 count
  std::vector<std::int64_t> nanos;   // any in the blank row
};

// The columns of the source, the first its time axis: date-times, or dates where `dates_axis`.
std::vector<Source> sources(bool dates_axis) {
  using pq::LogicalType;
  using pq::TimeUnit;
  const auto stamps = [](TimeUnit unit, bool utc) { return LogicalType::timestamp(unit, utc); };
  const auto times = [](TimeUnit unit, bool utc) { return LogicalType::time(unit, utc); };
  const std::int64_t ms = 1'000'000;
  const std::int64_t us = 1'000;
  const std::int64_t hour = 3'600 * nanos_per_second;
  const std::int64_t t0_ms = t0 / ms * ms;
  const std::int64_t d0 = t0 / nanos_per_day * nanos_per_day;
  std::vector<Source> columns{
      dates_axis ? Source{"time",
                          "date",
                          false,
                          LogicalType::date(),
                          nanos_per_day,
                          {d0, d0 + nanos_per_day, d0 + 2 * nanos_per_day, d0 + 3 * nanos_per_day,
                           d0 + 400 * nanos_per_day}}
                 : Source{"time",
                          "datetime",
                          true,
                          stamps(TimeUnit::Nanos, true),
                          1,
                          {t0, t0 + 1, t0 + 999'999'999, t0 + hour + 123, t0 + nanos_per_day + 5}},
      {"ev_ms",
       "datetime",
       false,
       stamps(TimeUnit::Millis, false),
       ms,
       {t0_ms + 123 * ms, t0_ms, 0, 1'700'000'000'000 * ms, t0_ms + nanos_per_day + 999 * ms}},
      {"ev_us",
       "datetime",
       false,
       stamps(TimeUnit::Micros, false),
       us,
       {t0 - 2'625'300'000'123 * us, t0, 0, t0 + us, 1'700'000'000'000'000 * us}},
      {"ev_ns",
       "datetime",
       false,
       stamps(TimeUnit::Nanos, false),
       1,
       {t0 + 7, t0 + 999'999, 0, t0 - 1, t0 + hour + 123}},
      {"ev_ms_tz",
       "datetime",
       true,
       stamps(TimeUnit::Millis, true),
       ms,
       {t0_ms, t0_ms + ms, 0, t0_ms - hour, t0_ms + 2 * hour}},
      {"ev_us_tz",
       "datetime",
       true,
       stamps(TimeUnit::Micros, true),
       us,
       {t0 - 33'300'543'334 * us, t0, 0, t0 + 7 * us, t0 + nanos_per_day}},
      {"ev_ns_tz",
       "datetime",
       true,
       stamps(TimeUnit::Nanos, true),
       1,
       {t0 + 1, t0 + 998'999'999, 0, t0 - hour, t0 + hour + 1}},
      {"day",
       "date",
       false,
       LogicalType::date(),
       nanos_per_day,
       {20'527 * nanos_per_day, 20'528 * nanos_per_day, 0, -nanos_per_day, 20'892 * nanos_per_day}},
      {"num", "number", false, {}, 1, {}},
  };
  // Times of day within the day, and at the end of a day that a clock ends at 24:00, in each
  // unit, naive and in UTC.
  for (const auto& [unit, per_count, suffix] :
       {std::tuple{TimeUnit::Millis, ms, "ms"}, std::tuple{TimeUnit::Micros, us, "us"},
        std::tuple{TimeUnit::Nanos, std::int64_t{1}, "ns"}})
    for (const bool utc : {false, true}) {
      const std::string zone = utc ? "_tz" : "";
      columns.push_back({std::string("tod_") + suffix + zone,
                         "time_of_day",
                         utc,
                         times(unit, utc),
                         per_count,
                         {per_count, nanos_per_day - per_count, 0, hour, 45'296'789 * ms}});
      columns.push_back({std::string("eod_") + suffix + zone,
                         "time_of_day",
                         utc,
                         times(unit, utc),
                         per_count,
                         {23 * hour, nanos_per_day, 0, 88'022 * nanos_per_second,
                          nanos_per_day + hour - per_count}});
    }
  // Durations: an INTERVAL of days and milliseconds, and seconds marked as durations in each unit
  // (below zero, finer than a millisecond, past a day).
  columns.push_back({"dur_interval",
                     "duration",
                     false,
                     {.kind = LogicalType::Kind::Interval},
                     ms,
                     {2'220'000 * ms, nanos_per_day + 16'740'500 * ms, 0, 0, ms}});
  columns.push_back({"dur_ms",
                     "duration",
                     false,
                     {.kind = LogicalType::Kind::Duration, .scale = 3},
                     1,
                     {-1'500 * ms, ms, 0, 1'000'000 * nanos_per_second, 0}});
  columns.push_back({"dur_us",
                     "duration",
                     false,
                     {.kind = LogicalType::Kind::Duration, .scale = 6},
                     1,
                     {90'067'037 * ms, 367'919'654'321 * us, 0, -us, 0}});
  columns.push_back({"dur_ns",
                     "duration",
                     false,
                     {.kind = LogicalType::Kind::Duration, .scale = 9},
                     1,
                     {1, 123, 0, 90'000 * nanos_per_second + 5, 0}});
  return columns;
}

const std::vector<double> numbers{1.5, -2.25, 0, 0.1, 1e10};

void write_source(const std::filesystem::path& path, const std::vector<Source>& columns) {
  pq::Table table;
  table.num_rows = rows;
  pq::WriteOptions options;
  for (const Source& source : columns) {
    const bool axis = source.name == "time";
    std::vector<std::uint8_t> validity(rows, 1);
    if (!axis) validity[blank_row] = 0;
    pq::Column column{.name = source.name, .logical_type = source.stored, .validity = validity};
    using Kind = pq::LogicalType::Kind;
    if (source.stored.kind == Kind::None) {
      column.data = numbers;
    } else if (source.stored.kind == Kind::Interval) {
      std::vector<pq::Int96> intervals(rows);
      for (std::size_t row = 0; row < rows; ++row) {
        const std::int64_t ms = source.nanos[row] / source.nanos_per_count;
        const std::uint32_t parts[3]{0, static_cast<std::uint32_t>(ms / 86'400'000),
                                     static_cast<std::uint32_t>(ms % 86'400'000)};
        std::memcpy(intervals[row].data(), parts, sizeof parts);
      }
      column.physical_type = pq::PhysicalType::FixedLenByteArray;
      column.type_length = 12;
      column.data = std::move(intervals);
    } else if (source.stored.kind == Kind::Duration) {
      std::vector<double> seconds;
      for (const std::int64_t nanos : source.nanos)
        seconds.push_back(static_cast<double>(nanos) / nanos_per_second);
      column.logical_type = {};
      column.data = std::move(seconds);
      options.key_value_metadata.push_back(
          pq::duration_seconds_mark(source.name, source.stored.scale));
    } else {
      std::vector<std::int64_t> counts;
      for (const std::int64_t nanos : source.nanos)
        counts.push_back(nanos / source.nanos_per_count);
      const bool narrow =
          source.stored.kind == Kind::Date ||
          (source.stored.kind == Kind::Time && source.stored.unit == pq::TimeUnit::Millis);
      if (narrow)
        column.data = std::vector<std::int32_t>(counts.begin(), counts.end());
      else
        column.data = std::move(counts);
    }
    table.columns.push_back(std::move(column));
  }
  pq::write_parquet_file(path, table, options);
}

std::string json_text(const std::string& text) { return "\"" + text + "\""; }

// What every reader must read from an export of the source.
void write_expected(const std::filesystem::path& path, const std::vector<Source>& columns) {
  std::ofstream out(path);
  out << "{";
  const char* between = "";
  for (const Source& source : columns) {
    const bool axis = source.name == "time";
    out << between << json_text(source.name) << ":{\"kind\":" << json_text(source.kind)
        << ",\"utc\":" << (source.utc ? "true" : "false") << ",\"values\":[";
    for (std::size_t row = 0; row < rows; ++row) {
      if (row > 0) out << ",";
      if (row == blank_row && !axis) {
        out << "null";
      } else if (source.kind == "number") {
        // Channels of numbers are 32-bit.
        char number[32];
        std::snprintf(number, sizeof number, "%.17g",
                      static_cast<double>(static_cast<float>(numbers[row])));
        out << number;
      } else {
        out << json_text(std::to_string(source.nanos[row]));
      }
    }
    out << "]}";
    between = ",";
  }
  out << "}\n";
}

// Loads `path` whole or on demand (preferences are held in memory only here).
std::shared_ptr<const trazzo::files::FileModel> load(const std::filesystem::path& path, bool lazy) {
  trazzo::core::preferences().set("lazy_load_threshold_mb", lazy ? -1 : 1'000'000);
  auto model = trazzo::loaders::load_file_model(path);
  if (!model || model->is_lazy() != lazy)
    throw std::runtime_error("cannot load " + path.string() + (lazy ? " on demand" : " whole"));
  return model;
}

std::vector<std::pair<std::string, std::string>> every_channel(
    const trazzo::files::FileModel& model) {
  std::vector<std::pair<std::string, std::string>> columns;
  for (const std::string& name : model.df->names())
    if (name != data::index_column_name) columns.emplace_back(name, name);
  return columns;
}

const char* path_name(bool lazy) { return lazy ? "lazy" : "eager"; }

std::filesystem::path export_path(const std::filesystem::path& dir, bool lazy) {
  return dir / (std::string("export_") + path_name(lazy) + ".parquet");
}

int write(const std::filesystem::path& dir, bool dates_axis) {
  const std::vector<Source> columns = sources(dates_axis);
  write_source(dir / "source.parquet", columns);
  for (const bool lazy : {false, true}) {
    const auto model = load(dir / "source.parquet", lazy);
    trazzo::loaders::export_file_data(*model, every_channel(*model), export_path(dir, lazy));
    std::printf("wrote %s\n", export_path(dir, lazy).filename().string().c_str());
  }
  write_expected(dir / "export.json", columns);
  return 0;
}

// The first difference between two loads' channels (kind, unit, zone and every value to the
// bit), or an empty string.
std::string difference(const trazzo::files::FileModel& want, const trazzo::files::FileModel& got) {
  if (want.metadata.start_time_or(0) != got.metadata.start_time_or(0)) return "start";
  for (const std::string& name : want.df->names()) {
    if (!got.df->contains(name)) return name + " is missing";
    const bool axis = name == data::index_column_name;
    const data::ColumnPtr a = axis ? want.time_seconds() : want.column(name);
    const data::ColumnPtr b = axis ? got.time_seconds() : got.column(name);
    if (a->type() != b->type() || a->time_kind() != b->time_kind()) return name + ": its kind";
    if (a->size() != b->size()) return name + ": its rows";
    for (std::size_t row = 0; row < a->size(); ++row) {
      if (a->is_valid(row) != b->is_valid(row)) return name + ": a blank";
      const double x = a->type() == data::DataType::Float32 ? a->float32()[row] : a->float64()[row];
      const double y = b->type() == data::DataType::Float32 ? b->float32()[row] : b->float64()[row];
      if (a->is_valid(row) && std::memcmp(&x, &y, sizeof x) != 0 &&
          !(std::isnan(x) && std::isnan(y)))
        return name + ": row " + std::to_string(row);
    }
  }
  return {};
}

int check(const std::filesystem::path& dir) {
  int failures = 0;
  for (const bool source_lazy : {false, true}) {
    const auto source = load(dir / "source.parquet", source_lazy);
    for (const bool lazy : {false, true}) {
      const std::string diff = difference(*source, *load(export_path(dir, source_lazy), lazy));
      const std::string name = export_path(dir, source_lazy).filename().string() + " read " +
                               (lazy ? "on demand" : "whole");
      if (!diff.empty()) {
        std::fprintf(stderr, "FAIL %s: %s\n", name.c_str(), diff.c_str());
        ++failures;
      } else {
        std::printf("read %s\n", name.c_str());
      }
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string axis = argc == 4 ? argv[3] : "datetime";
  if ((argc != 3 && argc != 4) || (axis != "datetime" && axis != "date")) {
    std::fprintf(stderr, "usage: %s write DIR [datetime|date] | check DIR\n", argv[0]);
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "write") == 0) return write(argv[2], axis == "date");
    if (std::strcmp(argv[1], "check") == 0 && argc == 3) return check(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "FAIL %s\n", e.what());
    return 1;
  }
  return 2;
}
