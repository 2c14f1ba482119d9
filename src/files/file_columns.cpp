#include "files/file_columns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/natural_sort.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"

namespace trazzo::files {
namespace {

constexpr std::string_view index_name = data::index_column_name;

// The finite values' minimum, maximum, mean and count; none when there is no finite value.
template <class T>
std::optional<FiniteStats> finite_stats_of(std::span<const T> values) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, sum = 0;
  std::size_t count = 0;
  for (const T v : values) {
    if (!std::isfinite(v)) continue;
    lo = std::min<double>(lo, v);
    hi = std::max<double>(hi, v);
    sum += v;
    ++count;
  }
  if (count == 0) return std::nullopt;
  return FiniteStats{lo, hi, sum / static_cast<double>(count), count};
}

// The piecewise-linear interpolation of the finite points (t, y) at the times `at`, held
// constant beyond the first and the last finite point; NaN everywhere without one.
template <class Y>
std::vector<float> values_at(std::span<const double> t, std::span<const Y> y,
                             std::span<const double> at) {
  std::vector<float> out(at.size(), std::numeric_limits<float>::quiet_NaN());
  std::size_t first = 0;
  while (first < y.size() && !std::isfinite(y[first])) ++first;
  if (first == y.size()) return out;
  std::size_t last = y.size() - 1;
  while (!std::isfinite(y[last])) --last;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const double s = at[k];
    if (std::isnan(s)) continue;
    if (s <= t[first]) {
      out[k] = static_cast<float>(y[first]);
    } else if (s >= t[last]) {
      out[k] = static_cast<float>(y[last]);
    } else {
      std::size_t right = static_cast<std::size_t>(
          std::lower_bound(t.begin() + first, t.begin() + last + 1, s) - t.begin());
      while (!std::isfinite(y[right])) ++right;
      std::size_t left = right - 1;
      if (t[right] == s) {
        out[k] = static_cast<float>(y[right]);
        continue;
      }
      while (!std::isfinite(y[left])) --left;
      const double f = (s - t[left]) / (t[right] - t[left]);
      out[k] = static_cast<float>(static_cast<double>(y[left]) +
                                  f * (static_cast<double>(y[right]) - y[left]));
    }
  }
  return out;
}

}  // namespace

std::optional<FiniteStats> finite_stats(std::span<const double> values) {
  return finite_stats_of(values);
}
std::optional<FiniteStats> finite_stats(std::span<const float> values) {
  return finite_stats_of(values);
}

nlohmann::json with_entry(nlohmann::json stats, const std::string& name,
                          const std::optional<FiniteStats>& entry) {
  if (entry && stats.is_object())
    stats[name] = nlohmann::json{
        {"min", entry->min}, {"max", entry->max}, {"mean", entry->mean}, {"count", entry->count}};
  return stats;
}

data::ColumnPtr preview_values(const data::Dataset& preview, const data::Column& time,
                               const data::Column& values) {
  const auto at = preview.column(index_name).float64();
  const auto t = time.float64();
  std::vector<float> out = values.type() == data::DataType::Float32
                               ? values_at(t, values.float32(), at)
                               : values_at(t, values.float64(), at);
  return std::make_shared<data::Column>(std::move(out));
}

std::vector<std::string> model_columns(const FileModel& model) {
  std::vector<std::string> names;
  if (model.lazy) {
    names = model.lazy->collect_schema().names();
    if (!names.empty()) names.erase(names.begin());
  } else if (model.df) {
    for (const auto& field : model.df->fields())
      if (field.name != index_name) names.push_back(field.name);
  }
  return names;
}

data::Dataset ordered(const data::Dataset& df) {
  std::vector<std::string> names;
  for (const auto& field : df.fields())
    if (field.name != index_name) names.push_back(field.name);
  core::natural_sort(names);
  if (df.contains(index_name)) names.emplace_back(index_name);
  return df.select(names);
}

void change_file_data(document::Id file, const std::function<void(FileModel&)>& change) {
  auto next = file_store().get(file)->copy();
  change(*next);
  replace_file_data(file, std::move(next));
}

ChannelValues prepare_channel(const FileModel& model, std::string name, std::span<const double> t,
                              std::vector<double> y) {
  ChannelValues out;
  out.name = std::move(name);
  data::ColumnPtr time = model.is_lazy() ? model.time_seconds() : model.df->column_ptr(index_name);
  if (time->type() != data::DataType::Float64 || time->has_nulls() || time->size() != t.size())
    time = std::make_shared<data::Column>(std::vector<double>(t.begin(), t.end()));
  out.time = std::move(time);
  if (model.is_lazy()) {
    out.stats = finite_stats(std::span<const double>(y));
    out.values = std::make_shared<data::Column>(std::vector<float>(y.begin(), y.end()));
  } else {
    out.values = std::make_shared<data::Column>(std::move(y));
  }
  return out;
}

void store_channel(FileModel& model, const ChannelValues& channel, bool is_new) {
  const std::string& name = channel.name;
  if (!model.is_lazy()) {
    data::Dataset df = model.df->with_column(name, channel.values);
    model.df = std::make_shared<data::Dataset>(is_new ? ordered(df) : std::move(df));
    return;
  }
  model.lazy = model.lazy->with_column(name, channel.values);
  model.keep_column(name, channel.values);
  if (!model.in_memory(std::string(index_name)))
    model.keep_column(std::string(index_name), channel.time);
  const FileModel::Preview shown = model.tooltip_preview();
  const bool sampled = shown.table != model.df.load();
  if (model.df && model.df->contains(index_name))
    model.df = std::make_shared<data::Dataset>(model.df->with_column(
        name, preview_values(*model.df.load(), *channel.time, *channel.values)));
  if (sampled && shown.table->contains(index_name)) {
    auto table = std::make_shared<data::Dataset>(shown.table->with_column(
        name, preview_values(*shown.table, *channel.time, *channel.values)));
    model.install_sampled_preview(std::move(table),
                                  with_entry(shown.column_stats, name, channel.stats));
  }
  const std::string stats_key(data::DatasetMetadata::column_stats_key);
  if (model.metadata.contains(stats_key))
    model.metadata.set(stats_key, with_entry(model.metadata.get(stats_key), name, channel.stats));
}

void set_column(document::Id file, const ChannelValues& channel, bool is_new) {
  change_file_data(file, [&](FileModel& model) { store_channel(model, channel, is_new); });
}

std::vector<std::string> added_columns(const FileModel& model) {
  std::vector<std::string> names;
  const auto listed = model.metadata.get(data::DatasetMetadata::added_columns_key);
  if (listed.is_array())
    for (const auto& name : listed)
      if (name.is_string()) names.push_back(name.get<std::string>());
  return names;
}

void set_added_columns(FileModel& model, const std::vector<std::string>& names) {
  if (names.empty())
    model.metadata.erase(data::DatasetMetadata::added_columns_key);
  else
    model.metadata.set(data::DatasetMetadata::added_columns_key, names);
}

void add_column(document::Id file, const ChannelValues& channel) {
  change_file_data(file, [&](FileModel& model) {
    store_channel(model, channel, true);
    auto names = added_columns(model);
    if (std::find(names.begin(), names.end(), channel.name) == names.end())
      names.push_back(channel.name);
    set_added_columns(model, names);
  });
}

}  // namespace trazzo::files
