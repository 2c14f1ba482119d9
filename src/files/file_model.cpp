#include "files/file_model.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "data/repeated_times.hpp"

namespace trazzo::files {

std::filesystem::path canonical_file_path(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

data::ColumnPtr seconds_from_first_row(const data::Column& stored) {
  std::vector<double> seconds(stored.size());
  stored.visit_values([&](const auto& values) {
    using T = std::decay_t<decltype(values)>;
    if constexpr (std::is_same_v<T, data::StringValues>) {
      throw data::TypeError("the time column holds text");
    } else if constexpr (std::is_same_v<T, data::DatetimeValues>) {
      for (std::size_t i = 0; i < values.size(); ++i)
        seconds[i] = data::seconds_between(values[0], values[i]);
    } else {
      for (std::size_t i = 0; i < values.size(); ++i)
        seconds[i] = static_cast<double>(values[i]) - static_cast<double>(values[0]);
    }
  });
  data::separate_repeated_times(seconds);
  return std::make_shared<data::Column>(std::move(seconds));
}

data::ColumnPtr FileModel::column(const std::string& name, std::string_view label) const {
  if (!lazy) return df->column_ptr(name);
  std::lock_guard lock(cache_mutex_);
  if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  const auto& perf = core::perf_logger();
  perf.info("Loading column data for plotting: {}", label.empty() ? name : label);
  const double started = core::monotonic_seconds();
  const data::LazySelection selection = lazy->select(data::col(name));
  const double selected = core::monotonic_seconds();
  perf.debug("Select operation: {:.3f}s", selected - started);
  const data::Dataset read = selection.collect();
  perf.debug("Collect operation: {:.3f}s", core::monotonic_seconds() - selected);
  auto column = read.column_ptr(name);
  cache_.emplace(name, column);
  perf.info("Column load completed in {:.3f}s (should be ~0.65s)",
            core::monotonic_seconds() - started);
  return column;
}

void FileModel::load_columns(const std::vector<std::string>& names, std::string_view label) const {
  if (!lazy) return;
  std::vector<data::ColumnExpr> wanted;
  {
    std::lock_guard lock(cache_mutex_);
    for (const auto& name : names)
      if (!cache_.contains(name) &&
          std::none_of(wanted.begin(), wanted.end(),
                       [&](const data::ColumnExpr& c) { return c.name == name; }))
        wanted.push_back(data::col(name));
  }
  if (wanted.empty()) return;
  // Every use of the columns needs the time axis too: unless it is in memory or being read, it
  // comes with them in the same pass over the file.
  std::unique_lock time_read(time_read_mutex_, std::try_to_lock);
  const bool with_time = time_read.owns_lock() && !in_memory(time_key()) &&
                         std::none_of(wanted.begin(), wanted.end(), [&](const data::ColumnExpr& c) {
                           return c.name == lazy_time_column;
                         });
  if (!with_time && time_read.owns_lock()) time_read.unlock();
  if (with_time) wanted.push_back(data::col(lazy_time_column));
  const auto& perf = core::perf_logger();
  perf.info("Batch loading {} columns from {}", wanted.size(), label);
  const double started = core::monotonic_seconds();
  const data::Dataset read = lazy->select(wanted).collect();
  perf.info("Batch collect done in {:.3f}s", core::monotonic_seconds() - started);
  if (with_time) wanted.pop_back();
  std::lock_guard lock(cache_mutex_);
  for (const auto& column : wanted) cache_.emplace(column.name, read.column_ptr(column.name));
  if (with_time)
    cache_.emplace(time_key(), seconds_of(read.select(std::vector<std::string>{lazy_time_column})));
}

bool FileModel::in_memory(const std::string& name) const {
  if (!lazy) return true;
  std::lock_guard lock(cache_mutex_);
  return cache_.contains(name);
}

data::ColumnPtr FileModel::held(const std::string& name) const {
  if (!lazy) return df->column_ptr(name);
  std::lock_guard lock(cache_mutex_);
  const auto it = cache_.find(name);
  return it == cache_.end() ? nullptr : it->second;
}

const std::string& FileModel::time_key() {
  static const std::string key(data::index_column_name);
  return key;
}

data::ColumnPtr FileModel::seconds_of(const data::Dataset& stored) const {
  return to_seconds ? to_seconds(stored) : seconds_from_first_row(*stored.fields().front().column);
}

data::ColumnPtr FileModel::time_seconds() const {
  if (!lazy) return df->column_ptr(data::index_column_name);
  if (auto held_axis = held(time_key())) return held_axis;
  // One read of the time axis at a time: a caller that comes while it is read waits for it.
  std::lock_guard time_read(time_read_mutex_);
  if (auto held_axis = held(time_key())) return held_axis;
  auto seconds = seconds_of(lazy->select(data::col(lazy_time_column)).collect());
  std::lock_guard lock(cache_mutex_);
  cache_.emplace(time_key(), seconds);
  return seconds;
}

std::shared_ptr<FileModel> FileModel::copy() const {
  auto out = std::make_shared<FileModel>();
  out->df = df.load();
  out->lazy = lazy;
  out->lazy_time_column = lazy_time_column;
  out->to_seconds = to_seconds;
  out->metadata = metadata;
  out->file_path = file_path;
  out->total_rows = total_rows;
  out->live_stream = live_stream;
  out->restored_from_workspace = restored_from_workspace;
  out->last_data_of = last_data_of;
  {
    std::lock_guard lock(cache_mutex_);
    out->cache_ = cache_;
  }
  std::lock_guard lock(preview_mutex_);
  out->sampled_ = sampled_;
  return out;
}

void FileModel::keep_column(const std::string& name, data::ColumnPtr column) const {
  std::lock_guard lock(cache_mutex_);
  cache_[name] = std::move(column);
}

void FileModel::forget_column(const std::string& name) const {
  std::lock_guard lock(cache_mutex_);
  cache_.erase(name);
}

FileModel::Preview FileModel::tooltip_preview() const {
  {
    std::lock_guard lock(preview_mutex_);
    if (sampled_) return *sampled_;
  }
  return {df, metadata.get(data::DatasetMetadata::column_stats_key)};
}

void FileModel::install_sampled_preview(data::DatasetPtr table, nlohmann::json column_stats) const {
  std::lock_guard lock(preview_mutex_);
  sampled_ = Preview{std::move(table), std::move(column_stats)};
}

}  // namespace trazzo::files
