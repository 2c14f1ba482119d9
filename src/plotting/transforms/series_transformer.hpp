#pragma once
// The registry of untouched series data: for every plotted series whose transform controls
// were built, the data it was created with, filed under its series key ("plot_", the item's
// label when the key was formed, "_", the item's id). Every transform of a series is derived
// again from these data. Beside them each entry keeps a cumulative offset-and-scale
// transformation with its history and the data it gives.
//
// Data are immutable snapshots: the registry shares them instead of copying, and what it
// hands out can be changed by nobody. Every single operation is atomic; the registry may be
// used from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/downsample/xy_data.hpp"
#include "gui/item.hpp"

namespace trazzo::plotting::transforms {

using data::downsample::XYData;
using data::downsample::XYPtr;

// v -> v * scale + offset on each axis.
struct Transformation {
  double x_offset = 0.0;
  double y_offset = 0.0;
  double x_scale = 1.0;
  double y_scale = 1.0;

  // New data: multiply first, then add.
  XYPtr apply_to_data(const XYData& data) const;
  // This transformation applied to the result of `other` (other acts first on the data).
  Transformation combine_with(const Transformation& other) const;
  bool is_identity() const;
  friend bool operator==(const Transformation&, const Transformation&) = default;
};

// A series' untouched data and the data its cumulative transformation gives.
struct SeriesData {
  XYPtr original;
  XYPtr current;
};

// The series key of an item: "plot_" + label + "_" + id.
std::string series_key(const gui::Item& item);

class SeriesTransformer {
 public:
  // Files `data` under the key, replacing an entry there (its transformation and history
  // go with it). The span form copies the arrays.
  void register_series(const std::string& series_id, XYPtr data);
  void register_series(const std::string& series_id, std::span<const double> x,
                       std::span<const float> y);
  void unregister_series(const std::string& series_id);
  // Forgets every entry whose key ends in "_" followed by one of these item ids, whatever
  // label the key was formed with.
  void unregister_items(std::span<const std::uint64_t> item_ids);
  void unregister_items(const std::vector<std::shared_ptr<gui::Item>>& items);

  bool contains(const std::string& series_id) const;
  // The untouched data of the key; null when it is not registered.
  XYPtr original(const std::string& series_id) const;

  // The operations below throw std::invalid_argument "Series <key> not registered" for a
  // key that is not registered.
  XYPtr apply_transformation(const std::string& series_id, const Transformation& transform);
  XYPtr offset_series(const std::string& series_id, double x_offset = 0.0, double y_offset = 0.0);
  XYPtr scale_series(const std::string& series_id, double x_scale = 1.0, double y_scale = 1.0);
  XYPtr reset_series(const std::string& series_id);
  XYPtr get_current_data(const std::string& series_id) const;
  // The identity and an empty history for a key that is not registered.
  Transformation get_transformation_summary(const std::string& series_id) const;
  std::vector<Transformation> get_transformation_history(const std::string& series_id) const;
  // Resets the target and applies the source's history to it, oldest first. Nothing for a
  // source without history; std::invalid_argument "Target series <key> not registered" for
  // a missing target.
  void replay_transformations(const std::string& series_id, const std::string& target_series_id);

  std::size_t size() const;

 private:
  struct Entry {
    SeriesData data;
    Transformation transformation;
    std::vector<Transformation> history;
  };
  Entry& entry(const std::string& series_id);
  const Entry& entry(const std::string& series_id) const;

  mutable std::recursive_mutex mutex_;
  std::map<std::string, Entry> series_;
};

// The registry of the process.
SeriesTransformer& series_transformer();

}  // namespace trazzo::plotting::transforms
