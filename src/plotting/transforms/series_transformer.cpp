#include "plotting/transforms/series_transformer.hpp"

#include <set>

#include <fmt/format.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace trazzo::plotting::transforms {

XYPtr Transformation::apply_to_data(const XYData& data) const {
  auto out = std::make_shared<XYData>(data.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, data.size(), 1 << 16), [&](const auto& r) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      out->x()[i] = data.x()[i] * x_scale + x_offset;
      out->y()[i] = static_cast<float>(static_cast<double>(data.y()[i]) * y_scale + y_offset);
    }
  });
  return out;
}

Transformation Transformation::combine_with(const Transformation& other) const {
  return {x_offset + other.x_offset * x_scale, y_offset + other.y_offset * y_scale,
          x_scale * other.x_scale, y_scale * other.y_scale};
}

bool Transformation::is_identity() const {
  return x_offset == 0.0 && y_offset == 0.0 && x_scale == 1.0 && y_scale == 1.0;
}

std::string series_key(const gui::Item& item) {
  return fmt::format("plot_{}_{}", item.label(), item.uid());
}

void SeriesTransformer::register_series(const std::string& series_id, XYPtr data) {
  if (!data) data = std::make_shared<const XYData>(0);
  std::lock_guard lock(mutex_);
  series_[series_id] = Entry{{data, data}, {}, {}};
}

void SeriesTransformer::register_series(const std::string& series_id, std::span<const double> x,
                                        std::span<const float> y) {
  register_series(series_id, data::downsample::make_xy(x, y));
}

void SeriesTransformer::unregister_series(const std::string& series_id) {
  std::lock_guard lock(mutex_);
  series_.erase(series_id);
}

void SeriesTransformer::unregister_items(std::span<const std::uint64_t> item_ids) {
  std::set<std::string> suffixes;
  for (const auto id : item_ids) suffixes.insert(fmt::format("_{}", id));
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, entry] : series_) {
    const auto cut = key.rfind('_');
    if (cut != std::string::npos && suffixes.contains(key.substr(cut))) keys.push_back(key);
  }
  for (const auto& key : keys) series_.erase(key);
}

void SeriesTransformer::unregister_items(const std::vector<std::shared_ptr<gui::Item>>& items) {
  std::vector<std::uint64_t> ids;
  ids.reserve(items.size());
  for (const auto& item : items)
    if (item) ids.push_back(item->uid());
  unregister_items(ids);
}

bool SeriesTransformer::contains(const std::string& series_id) const {
  std::lock_guard lock(mutex_);
  return series_.contains(series_id);
}

XYPtr SeriesTransformer::original(const std::string& series_id) const {
  std::lock_guard lock(mutex_);
  const auto it = series_.find(series_id);
  return it == series_.end() ? nullptr : it->second.data.original;
}

SeriesTransformer::Entry& SeriesTransformer::entry(const std::string& series_id) {
  const auto it = series_.find(series_id);
  if (it == series_.end()) throw std::invalid_argument("Series " + series_id + " not registered");
  return it->second;
}

const SeriesTransformer::Entry& SeriesTransformer::entry(const std::string& series_id) const {
  return const_cast<SeriesTransformer*>(this)->entry(series_id);
}

XYPtr SeriesTransformer::apply_transformation(const std::string& series_id,
                                              const Transformation& transform) {
  std::lock_guard lock(mutex_);
  Entry& e = entry(series_id);
  e.transformation = e.transformation.combine_with(transform);
  e.data.current = e.transformation.apply_to_data(*e.data.original);
  e.history.push_back(transform);
  return e.data.current;
}

XYPtr SeriesTransformer::offset_series(const std::string& series_id, double x_offset,
                                       double y_offset) {
  return apply_transformation(series_id, {x_offset, y_offset, 1.0, 1.0});
}

XYPtr SeriesTransformer::scale_series(const std::string& series_id, double x_scale,
                                      double y_scale) {
  return apply_transformation(series_id, {0.0, 0.0, x_scale, y_scale});
}

XYPtr SeriesTransformer::reset_series(const std::string& series_id) {
  std::lock_guard lock(mutex_);
  Entry& e = entry(series_id);
  e.transformation = {};
  e.history.clear();
  e.data.current = e.data.original;
  return e.data.current;
}

XYPtr SeriesTransformer::get_current_data(const std::string& series_id) const {
  std::lock_guard lock(mutex_);
  return entry(series_id).data.current;
}

Transformation SeriesTransformer::get_transformation_summary(const std::string& series_id) const {
  std::lock_guard lock(mutex_);
  const auto it = series_.find(series_id);
  return it == series_.end() ? Transformation{} : it->second.transformation;
}

std::vector<Transformation> SeriesTransformer::get_transformation_history(
    const std::string& series_id) const {
  std::lock_guard lock(mutex_);
  const auto it = series_.find(series_id);
  return it == series_.end() ? std::vector<Transformation>{} : it->second.history;
}

void SeriesTransformer::replay_transformations(const std::string& series_id,
                                               const std::string& target_series_id) {
  std::lock_guard lock(mutex_);
  if (!series_.contains(series_id)) return;
  if (!series_.contains(target_series_id))
    throw std::invalid_argument("Target series " + target_series_id + " not registered");
  reset_series(target_series_id);
  const auto history = series_.at(series_id).history;  // empty when the source is the target
  for (const auto& transform : history) apply_transformation(target_series_id, transform);
}

std::size_t SeriesTransformer::size() const {
  std::lock_guard lock(mutex_);
  return series_.size();
}

SeriesTransformer& series_transformer() {
  static SeriesTransformer registry;
  return registry;
}

}  // namespace trazzo::plotting::transforms
