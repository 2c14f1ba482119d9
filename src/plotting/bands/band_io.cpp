#include "plotting/bands/band_io.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

std::shared_ptr<plot::PlotSeries> line_labelled(const PlotCell& cell, const std::string& label) {
  for (const auto& series : plot_lines(cell))
    if (is_line_type(*series) && series->label() == label) return series;
  return nullptr;
}

// The base series of a band record: the series at the place the record names, when it carries
// the record's label (a file edited by hand may have moved it), else the first line or stairs
// series of that label.
std::shared_ptr<plot::PlotSeries> base_of(const PlotCell& cell, const document::Cell& saved,
                                          const document::Band& record, const TabRebuild& tab) {
  if (record.base_series_index)
    if (const auto line = bound_series(tab.rebuilt_series(saved.index, *record.base_series_index));
        line && is_line_type(*line) && line->label() == record.base_series_label)
      return line;
  return line_labelled(cell, record.base_series_label);
}

// Adds the band of one record on its base series; gives why it cannot, empty once it is shown.
std::string rebuild_band(PlotCell& cell, const document::Cell& saved, const document::Band& record,
                         const TabRebuild& tab) {
  auto& log = core::debug_logger();
  if (!record.as_read.is_null() && !record.as_read.is_object())
    throw std::invalid_argument("a confidence band record must be a mapping");
  const std::string& label = record.base_series_label;
  if (label.empty()) {
    log.warning("Confidence band missing base_series_label");
    return "it names no series";
  }
  const auto base = base_of(cell, saved, record, tab);
  if (!base) {
    log.warning("Could not find base series '{}' for confidence band", label);
    return "its series '" + label + "' is not in the cell";
  }
  if (record.unreadable) throw std::invalid_argument(*record.unreadable);
  // The record as the band holds it: written back in the form of a band made here.
  BandParams params = params_of(record);
  if (params.mask_enabled) settle_band_window(*base, params);
  const bool shown =
      add_live_band(*base, band_record_of(series_record_uid(*base), params)) != nullptr;
  log.debug("Recreated confidence band for '{}' with \u00b1{}%", label, params.percentage);
  return shown ? "" : "its series '" + label + "' has no band to show";
}

}  // namespace

std::vector<std::string> rebuild_confidence_bands(PlotCell& cell, const document::Cell& saved,
                                                  const TabRebuild& tab) {
  const std::vector<document::Band>& records = saved.bands;
  std::vector<std::string> not_rebuilt;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string why;
    try {
      why = rebuild_band(cell, saved, records[i], tab);
    } catch (const std::exception& e) {
      core::error_logger().error("Failed to recreate confidence bands: {}", e.what());
      why = e.what();
    }
    if (why.empty()) continue;
    // Kept in the cell's record as read, showing nothing, for a save to write back.
    document::Band kept = records[i];
    kept.uid = document::new_id();
    kept.unreadable = why;
    live_document().add_band(cell.record_uid(), std::move(kept));
    not_rebuilt.push_back(fmt::format("confidence band {} ({})", i + 1, why));
  }
  if (!records.empty()) core::debug_logger().debug("Recreated {} confidence bands", records.size());
  return not_rebuilt;
}

CellRecordCodec band_record_codec() {
  return {[](PlotCell& cell, const document::Cell& record, TabRebuild& tab) {
    if (record.bands.empty()) return;
    for (auto& what : rebuild_confidence_bands(cell, record, tab))
      tab.not_rebuilt(record.index, std::move(what));
  }};
}

}  // namespace trazzo::plotting
