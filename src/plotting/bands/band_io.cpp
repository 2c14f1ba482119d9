#include "plotting/bands/band_io.hpp"

#include <stdexcept>

#include "core/logging.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

std::shared_ptr<plot::PlotSeries> line_labelled(const PlotCell& cell, const std::string& label) {
  for (const auto& series : plot_lines(cell))
    if (is_line_type(*series) && series->label() == label) return series;
  return nullptr;
}

}  // namespace

std::vector<document::Band> capture_confidence_bands(const PlotCell& cell) {
  std::vector<document::Band> records;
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
      document::Band& record = records.emplace_back();
      record.base_series_label = label;
      record.percentage = p.percentage;
      record.mode = p.mode;
      record.absolute = p.absolute;
      record.start_time = p.start_time;
      record.end_time = p.end_time;
      record.mask_enabled = p.mask_enabled;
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

void rebuild_confidence_bands(PlotCell& cell, const std::vector<document::Band>& records) {
  auto& log = core::debug_logger();
  try {
    auto& subplot = cell.plot_tab();
    for (const document::Band& record : records) {
      if (!record.as_read.is_null() && !record.as_read.is_object())
        throw std::invalid_argument("a confidence band record must be a mapping");
      const std::string& label = record.base_series_label;
      if (label.empty()) {
        log.warning("Confidence band missing base_series_label");
        continue;
      }
      const auto base = line_labelled(cell, label);
      if (!base) {
        log.warning("Could not find base series '{}' for confidence band", label);
        continue;
      }
      if (record.unreadable) throw std::invalid_argument(*record.unreadable);
      BandArgs args;
      args.percentage = record.percentage;
      args.start_time = record.start_time;
      args.end_time = record.end_time;
      args.mode = record.mode;
      args.absolute = record.absolute;
      const auto before = confidence_bands_of(*base).size();
      add_confidence_band(subplot, *base, args);
      if (record.mask_enabled) {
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
  return {[](const PlotCell& cell, document::Cell& record, float) {
            record.bands = capture_confidence_bands(cell);
          },
          [](PlotCell& cell, const document::Cell& record, TabRebuild&) {
            if (!record.bands.empty()) rebuild_confidence_bands(cell, record.bands);
          }};
}

}  // namespace trazzo::plotting
