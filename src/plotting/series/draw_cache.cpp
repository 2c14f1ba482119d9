#include "plotting/series/draw_cache.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

namespace {

using SourceKey = std::pair<std::weak_ptr<const data::Dataset>, std::string>;
struct SourceKeyLess {
  bool operator()(const SourceKey& a, const SourceKey& b) const {
    const std::owner_less<> less;
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return a.second < b.second;
  }
};

// The column sources while any record holds them, and the mutex of the loading threads.
// Entries whose source has gone are swept when the map has doubled since the last sweep, so
// that a load of many columns does not walk the map for each.
struct ColumnSources {
  std::mutex mutex;
  std::map<SourceKey, std::weak_ptr<SeriesDrawData>, SourceKeyLess> held;
  std::size_t sweep_at = 64;
};

// The time extent of `table` as a held source of another of its columns found it; none when
// no source of the table is held.
std::optional<std::pair<double, double>> known_extent(const ColumnSources& sources,
                                                      const data::DatasetPtr& table) {
  const auto it = sources.held.lower_bound(SourceKey{table, std::string{}});
  if (it == sources.held.end()) return std::nullopt;
  const std::owner_less<> less;
  if (less(it->first.first, table) || less(table, it->first.first)) return std::nullopt;
  const auto source = it->second.lock();
  if (!source) return std::nullopt;
  return std::pair{source->data_xmin, source->data_xmax};
}
ColumnSources& column_sources() {
  static ColumnSources sources;
  return sources;
}

}  // namespace

std::shared_ptr<SeriesDrawData> column_draw_source(const data::DatasetPtr& table,
                                                   const std::string& column,
                                                   const data::DatasetMetadata& file_metadata) {
  auto& sources = column_sources();
  SourceKey key{table, column};
  std::lock_guard lock(sources.mutex);
  if (const auto it = sources.held.find(key); it != sources.held.end())
    if (auto source = it->second.lock()) return source;
  auto source = std::make_shared<SeriesDrawData>();
  source->set_df(table);
  source->downsample->has_source = true;
  // The file's extent, read once per table rather than once per column.
  const auto extent = known_extent(sources, table);
  std::tie(source->data_xmin, source->data_xmax) =
      extent ? *extent : extent_ignoring_nan(table->column(data::index_column_name).float64());
  source->metadata = std::make_shared<const data::DatasetMetadata>(file_metadata);
  if (sources.held.size() >= sources.sweep_at) {
    std::erase_if(sources.held, [](const auto& entry) { return entry.second.expired(); });
    sources.sweep_at = std::max<std::size_t>(64, 2 * sources.held.size());
  }
  sources.held[std::move(key)] = source;
  return source;
}

std::optional<bool> column_source_drawn(const data::DatasetPtr& table, const std::string& column) {
  auto& sources = column_sources();
  std::lock_guard lock(sources.mutex);
  const auto it = sources.held.find(SourceKey{table, column});
  const auto source = it == sources.held.end() ? nullptr : it->second.lock();
  if (!source) return std::nullopt;
  return source->pyramid() != nullptr;
}

namespace {

// Gives a column source its pyramid and full data, once.
void build_once(SeriesDrawData& source, const std::string& column) {
  if (source.pyramid()) return;
  const auto table = source.df();
  if (!table || !table->contains(column)) return;  // drawn from what it holds
  const auto x = table->column(data::index_column_name).float64();
  const data::Column& y = table->column(column);
  std::vector<float> narrowed;
  std::span<const float> ys;
  if (y.type() == data::DataType::Float32) {
    ys = y.float32();
  } else {
    narrowed.assign(y.float64().begin(), y.float64().end());
    ys = narrowed;
  }
  const auto built = build_series_pyramid(x, ys);
  source.set_normal_series(built.normal_series);
  source.set_pyramid(built.pyramid);
}

}  // namespace

std::shared_ptr<SeriesDrawData> draw_data_for_item(const document::Series& record) {
  if (!record.cached) throw std::invalid_argument("the series holds no data");
  build_once(*record.cached, record.column.value_or(""));
  auto data = record.cached->shallow_copy();
  if (record.metadata)
    data->metadata = std::make_shared<const data::DatasetMetadata>(
        data::DatasetMetadata::from_json(*record.metadata));
  return data;
}

}  // namespace trazzo::plotting
