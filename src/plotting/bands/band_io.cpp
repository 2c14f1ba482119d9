#include "plotting/bands/band_io.hpp"

#include <stdexcept>

#include "core/logging.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/document_binder.hpp"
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

std::vector<document::Band> capture_confidence_bands(const document::Cell& held) {
  if (!held.bands.empty())
    core::debug_logger().debug("Serialized {} confidence bands", held.bands.size());
  return held.bands;
}

void rebuild_confidence_bands(PlotCell& cell, const std::vector<document::Band>& records) {
  auto& log = core::debug_logger();
  try {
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
      // The record as the band holds it: written back in the form of a band made here.
      BandParams params = params_of(record);
      if (params.mask_enabled) settle_band_window(*base, params);
      add_live_band(*base, band_record_of(label, params));
      log.debug("Recreated confidence band for '{}' with \u00b1{}%", label, params.percentage);
    }
    if (!records.empty()) log.debug("Recreated {} confidence bands", records.size());
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to recreate confidence bands: {}", e.what());
  }
}

CellRecordCodec band_record_codec() {
  return {[](const document::Cell& held, document::Cell& record) {
            record.bands = capture_confidence_bands(held);
          },
          [](PlotCell& cell, const document::Cell& record, TabRebuild&) {
            if (!record.bands.empty()) rebuild_confidence_bands(cell, record.bands);
          }};
}

}  // namespace trazzo::plotting
