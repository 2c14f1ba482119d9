#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "data/dataset.hpp"

namespace trazzo::data {

class DatasetMetadata;
struct PreviewSample;

// Takes a wanted number of rows; returns a sample spread over the whole dataset and its
// metadata, whose "column_stats" holds whole-file statistics.
using PreviewBuilder = std::function<PreviewSample(std::size_t target_rows)>;

// The metadata of one dataset: a mapping from text keys to plain values (numbers, booleans,
// text, none, lists and mappings of these), plus the one callable `preview_builder`, which is
// never stored in workspace files. Every key is optional; readers take a default.
class DatasetMetadata {
 public:
  static constexpr std::string_view start_time_key = "start_time";
  static constexpr std::string_view start_instant_key = "start_instant";
  static constexpr std::string_view is_datetime_key = "is_datetime";
  static constexpr std::string_view preview_builder_key = "preview_builder";
  static constexpr std::string_view lazy_per_signal_tooltip_key = "lazy_per_signal_tooltip";
  static constexpr std::string_view total_file_size_mb_key = "total_file_size_mb";
  static constexpr std::string_view original_timestamp_key = "original_timestamp";
  static constexpr std::string_view format_key = "format";
  static constexpr std::string_view time_source_key = "time_source";
  static constexpr std::string_view source_key = "source";
  static constexpr std::string_view time_zone_key = "time_zone";
  static constexpr std::string_view equations_key = "equations";
  static constexpr std::string_view added_columns_key = "added_columns";
  static constexpr std::string_view column_stats_key = "column_stats";

  DatasetMetadata() = default;
  // From stored plain values (a JSON object; anything else gives empty metadata).
  static DatasetMetadata from_json(const nlohmann::ordered_json& values);

  // Unix seconds of the first sample for date-time data, else the first time value.
  // Absent, or none when the time column has not been processed yet.
  std::optional<double> start_time() const;
  double start_time_or(double fallback) const { return start_time().value_or(fallback); }
  void set_start_time(std::optional<double> seconds);
  // The start as the instant the first sample was read as: its seconds, and where the instant is
  // finer than a microsecond (which the seconds of a date-time far from 1970 cannot tell apart)
  // the instant itself too.
  void set_start_time(Instant start);
  // The instant finer than a microsecond that the start was read as; none where the start is
  // whole microseconds, not a date-time's, or was changed since.
  std::optional<Instant> start_instant() const;
  bool is_datetime() const;
  void set_is_datetime(bool value);

  bool contains(std::string_view key) const;
  // The stored value, or `fallback` when the key is absent.
  nlohmann::ordered_json get(std::string_view key, nlohmann::ordered_json fallback = nullptr) const;
  void set(std::string_view key, nlohmann::ordered_json value);
  void erase(std::string_view key);
  // Copies every key of `other` over this mapping (the preview builder too, when it has one).
  void merge(const DatasetMetadata& other);

  const PreviewBuilder& preview_builder() const { return preview_builder_; }
  void set_preview_builder(PreviewBuilder builder) { preview_builder_ = std::move(builder); }

  // Every plain value, in insertion order: what a workspace file stores.
  const nlohmann::ordered_json& to_json() const { return values_; }

 private:
  nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
  PreviewBuilder preview_builder_;
};

struct PreviewSample {
  DatasetPtr table;
  DatasetMetadata metadata;
};

}  // namespace trazzo::data
