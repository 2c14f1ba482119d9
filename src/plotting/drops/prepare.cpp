#include "plotting/drops/prepare.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/logging.hpp"
#include "data/downsample/point_scan.hpp"
#include "data/downsample/pyramid.hpp"
#include "platform/background.hpp"

namespace trazzo::plotting {
namespace {

// The column as 32-bit floats: itself, or a narrowed copy of a 64-bit column.
data::ColumnPtr float_column(const data::ColumnPtr& column) {
  switch (column->type()) {
    case data::DataType::Float32:
      return column;
    case data::DataType::Float64: {
      const auto wide = column->float64();
      return std::make_shared<data::Column>(std::vector<float>(wide.begin(), wide.end()));
    }
    default:
      throw std::invalid_argument("the column is not numeric");
  }
}

// A time axis is immutable once published, and a file's series share it: it is looked at
// once for as long as it lives, for every drop from the file.
data::downsample::AxisScan scanned_axis(const data::ColumnPtr& x) {
  static std::mutex mutex;
  static std::map<std::weak_ptr<const data::Column>, data::downsample::AxisScan, std::owner_less<>>
      scans;
  {
    std::lock_guard lock(mutex);
    if (const auto it = scans.find(x); it != scans.end()) return it->second;
  }
  const auto scan = data::downsample::scan_axis(x->float64());
  std::lock_guard lock(mutex);
  std::erase_if(scans, [](const auto& entry) { return entry.first.expired(); });
  scans.emplace(x, scan);
  return scan;
}

// The pyramids of series whose columns are their level 0 as they stand (clean_points), kept
// for a pair of columns while any plot shows them, so that a channel dropped on several cells
// is downsampled once and its cells share the (immutable) levels.
class SharedPyramids {
 public:
  static PyramidPtr find(const PreparedSeries& series) {
    std::lock_guard lock(mutex_);
    const auto it = built_.find(key_of(series));
    return it == built_.end() ? nullptr : it->second.lock();
  }

  static void keep(const PreparedSeries& series, const PyramidPtr& pyramid) {
    if (pyramid->empty()) return;  // a failure is not kept
    std::lock_guard lock(mutex_);
    std::erase_if(built_, [](const auto& entry) { return entry.second.expired(); });
    built_[key_of(series)] = pyramid;
  }

 private:
  using Key = std::pair<std::weak_ptr<const data::Column>, std::weak_ptr<const data::Column>>;
  struct KeyLess {
    bool operator()(const Key& a, const Key& b) const {
      const std::owner_less<> less;
      if (less(a.first, b.first)) return true;
      if (less(b.first, a.first)) return false;
      return less(a.second, b.second);
    }
  };
  static Key key_of(const PreparedSeries& series) { return {series.x_column, series.y_column}; }

  static inline std::mutex mutex_;
  static inline std::map<Key, std::weak_ptr<const Pyramid>, KeyLess> built_;
};

}  // namespace

void load_pending_columns(const std::vector<SeriesSource>& sources) {
  std::vector<std::pair<const SeriesSource*, std::vector<std::string>>> by_file;
  for (const auto& source : sources) {
    if (!source.pending_read()) continue;
    auto it = std::find_if(by_file.begin(), by_file.end(),
                           [&](const auto& f) { return f.first->file == source.file; });
    if (it == by_file.end()) it = by_file.insert(by_file.end(), {&source, {}});
    it->second.push_back(source.column_name);
  }
  for (const auto& [first, names] : by_file) {
    try {
      first->file->load_columns(names);
    } catch (const std::exception& e) {
      core::error_logger().error("materialize_columns failed for {}: {}", first->file_label,
                                 e.what());
    }
  }
}

PreparedSeries read_series(const SeriesSource& source) {
  if (!source.file) throw std::invalid_argument("the series has no data");
  const auto started = std::chrono::steady_clock::now();
  const data::ColumnPtr x = source.file->time_seconds();
  const data::ColumnPtr column = source.file->column(source.column_name);
  core::perf_logger().debug(
      "Data loading for {}: {:.3f}s", source.label,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  PreparedSeries prepared;
  prepared.x_column = x;
  prepared.y_column = float_column(column);
  const auto xs = x->float64();
  const auto ys = prepared.y_column->float32();
  if (xs.size() != ys.size())
    throw std::invalid_argument("the column and the time axis differ in length");
  prepared.file = source.file_uid;
  prepared.column_name = source.column_name;
  prepared.display_name = source.label;
  prepared.file_label = source.file_label;
  prepared.df = source.file->table();
  if (!prepared.df) {
    prepared.df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
        {std::string(data::index_column_name), x}, {source.column_name, column}});
  }
  const auto axis = scanned_axis(x);
  const auto scan = data::downsample::scan_points(xs, axis, ys);
  if (scan.clean(xs.size())) prepared.clean_points = XYData::borrow(x, xs, prepared.y_column, ys);
  prepared.preview = preview_of(xs, ys, scan);
  core::debug_logger().debug(
      "Series {}: loading with 0-based data (offsets applied via transforms)", source.label);
  prepared.data_xmin = axis.lo;
  prepared.data_xmax = axis.hi;
  prepared.use_timestamp = source.use_timestamp;
  prepared.live = source.live;
  prepared.metadata = source.metadata;
  return prepared;
}

std::vector<std::optional<PreparedSeries>> read_all(
    const std::vector<SeriesSource>& sources, const std::function<void(std::size_t done)>& done,
    std::vector<std::string>* failures) {
  // Series of one file share its time axis: it is looked at before they are read in parallel.
  for (const auto& source : sources) {
    try {
      if (source.file) scanned_axis(source.file->time_seconds());
    } catch (const std::exception&) {
      // The series' own read reports it.
    }
  }
  std::vector<std::optional<PreparedSeries>> results(sources.size());
  std::atomic<std::size_t> finished{0};
  std::mutex failures_mutex;
  platform::for_each_in_foreground(sources.size(), [&](std::size_t i) {
    try {
      results[i] = read_series(sources[i]);
    } catch (const std::exception& e) {
      core::error_logger().error("Error creating pyramid for {}: {}", sources[i].label, e.what());
      std::lock_guard lock(failures_mutex);
      if (failures) failures->push_back(e.what());
    }
    if (done) done(++finished);
  });
  return results;
}

std::vector<BuiltPyramid> build_all_pyramids(
    const std::vector<std::optional<PreparedSeries>>& series) {
  std::vector<BuiltPyramid> built(series.size());
  // A series with clean points that no plot shares yet is built in pieces, so that a drop of a
  // few long series keeps every helper busy; one with NaN samples is built whole (its cleaning
  // runs in parallel itself), before the pieces.
  std::vector<std::unique_ptr<data::downsample::PyramidPieces>> pieces(series.size());
  constexpr std::size_t whole = std::numeric_limits<std::size_t>::max();
  std::vector<std::pair<std::size_t, std::size_t>> items;  // (series, piece or whole)
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (!series[i]) continue;
    const XYPtr& points = series[i]->clean_points;
    if (!points) {
      items.emplace_back(i, whole);
    } else if (const auto pyramid = SharedPyramids::find(*series[i])) {
      built[i] = {pyramid, pyramid->finest()};
    } else {
      pieces[i] = std::make_unique<data::downsample::PyramidPieces>(points);
    }
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    for (std::size_t piece = 0; pieces[i] && piece < pieces[i]->pieces(); ++piece)
      items.emplace_back(i, piece);
  }
  platform::for_each_in_foreground(items.size(), [&](std::size_t item) {
    const auto [i, piece] = items[item];
    if (piece != whole) return pieces[i]->build(piece);
    try {
      // The full data with its NaN samples is the file's columns themselves, read in place.
      const auto& x = series[i]->x_column;
      const auto& y = series[i]->y_column;
      built[i] = build_series_pyramid(x->float64(), y->float32(), series[i]->live, [&] {
        return XYData::borrow(x, x->float64(), y, y->float32());
      });
    } catch (const std::exception& e) {
      core::error_logger().error("Error creating pyramid for {}: {}", series[i]->display_name,
                                 e.what());
    }
  });
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (!pieces[i]) continue;
    const auto pyramid = std::make_shared<const Pyramid>(pieces[i]->finish());
    SharedPyramids::keep(*series[i], pyramid);
    built[i] = {pyramid, pyramid->empty() ? series[i]->clean_points : pyramid->finest()};
  }
  return built;
}

}  // namespace trazzo::plotting
