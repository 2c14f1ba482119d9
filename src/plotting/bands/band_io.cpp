#include "plotting/bands/band_io.hpp"

#include <stdexcept>

#include "core/logging.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

// A number of the record, `fallback` when absent or null.
double number_or(const Json& record, const char* key, double fallback) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  return it->get<double>();
}

std::shared_ptr<plot::PlotSeries> line_labelled(const PlotCell& cell, const std::string& label) {
  for (const auto& series : plot_lines(cell))
    if (is_line_type(*series) && series->label() == label) return series;
  return nullptr;
}

}  // namespace

Json serialize_confidence_bands(const PlotCell& cell) {
  Json records = Json::array();
  try {
    for (const auto& child : cell.children()) {
      const auto band = band_record(*child);
      if (!band || !std::dynamic_pointer_cast<plot::PlotShadedLine>(child)) continue;
      std::string label;
      for (const auto& series : plot_lines(cell))
        if (is_line_type(*series) && series->uid() == band->base_series_id) label = series->label();
      if (label.empty()) {
        core::debug_logger().warning("Could not find base series for confidence band (id={})",
                                     band->base_series_id);
        continue;
      }
      const BandParams& p = band->params;
      records.push_back({{"base_series_label", label},
                         {"percentage", p.percentage},
                         {"mode", p.mode},
                         {"absolute", p.absolute ? Json(*p.absolute) : Json(nullptr)},
                         {"start_time", p.start_time},
                         {"end_time", p.end_time},
                         {"mask_enabled", p.mask_enabled}});
      core::debug_logger().debug("Serialized confidence band for series '{}' with \u00b1{}%", label,
                                 p.percentage);
    }
    if (!records.empty())
      core::debug_logger().debug("Serialized {} confidence bands", records.size());
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to serialize confidence bands: {}", e.what());
  }
  return records;
}

void recreate_confidence_bands(PlotCell& cell, const Json& records) {
  auto& log = core::debug_logger();
  try {
    auto& subplot = cell.plot_tab();
    for (const Json& record : records) {
      if (!record.is_object())
        throw std::invalid_argument("a confidence band record must be a mapping");
      const auto label_it = record.find("base_series_label");
      const std::string label = label_it != record.end() && label_it->is_string()
                                    ? label_it->get<std::string>()
                                    : std::string();
      if (label.empty()) {
        log.warning("Confidence band missing base_series_label");
        continue;
      }
      const auto base = line_labelled(cell, label);
      if (!base) {
        log.warning("Could not find base series '{}' for confidence band", label);
        continue;
      }
      BandArgs args;
      args.percentage = number_or(record, "percentage", 10.0);
      args.start_time = number_or(record, "start_time", 0.0);
      args.end_time = number_or(record, "end_time", 1.0);
      if (const auto mode = record.find("mode"); mode != record.end() && mode->is_string())
        args.mode = mode->get<std::string>();
      if (const auto absolute = record.find("absolute");
          absolute != record.end() && !absolute->is_null())
        args.absolute = number_or(record, "absolute", 0.0);
      const auto before = confidence_bands_of(*base).size();
      add_confidence_band(subplot, *base, args);
      const auto mask = record.find("mask_enabled");
      if (mask != record.end() && mask->is_boolean() && mask->get<bool>()) {
        const auto bands = confidence_bands_of(*base);
        if (bands.size() > before) {
          band_record(*bands.back())->params.mask_enabled = true;
          recalculate_confidence_band(subplot, *bands.back());
        }
      }
      log.debug("Recreated confidence band for '{}' with \u00b1{}%", label, args.percentage);
    }
    if (!records.empty()) log.debug("Recreated {} confidence bands", records.size());
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to recreate confidence bands: {}", e.what());
  }
}

CellRecordCodec band_record_codec() {
  return {[](const PlotCell& cell, Json& record, float) {
            record["confidence_bands"] = serialize_confidence_bands(cell);
          },
          [](PlotCell& cell, const Json& record, TabRebuild&) {
            const auto bands = record.find("confidence_bands");
            if (bands != record.end() && !bands->empty()) recreate_confidence_bands(cell, *bands);
          }};
}

}  // namespace trazzo::plotting
