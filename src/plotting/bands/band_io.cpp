#include "plotting/bands/band_io.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

// Why a band record of a loaded cell cannot be shown; `broken`: the record itself is (an error,
// not a warning).
struct BadBand : std::runtime_error {
  explicit BadBand(const std::string& why, bool broken = false)
      : std::runtime_error(why), broken(broken) {}
  bool broken;
};

// The held series a band record of a loaded cell goes around: the series at the place the
// record names, when it is a line or stairs series showing the record's label (a file edited by
// hand may have moved it), else the first such series of that label; 0 for none. `series_at`
// gives the uid of the held record of each of the read cell's series, by its place.
document::Id base_of(const document::Cell& held, const std::vector<document::Id>& series_at,
                     const document::Band& record) {
  const auto shows_label = [&](const document::Series& series) {
    return series.series_type != SeriesType::Scatter &&
           series_label(series) == record.base_series_label;
  };
  if (record.base_series_index && *record.base_series_index < series_at.size())
    if (const document::Id uid = series_at[*record.base_series_index])
      if (const auto it = std::ranges::find(held.series, uid, &document::Series::uid);
          it != held.series.end() && shows_label(*it))
        return uid;
  const auto it = std::ranges::find_if(held.series, shows_label);
  return it == held.series.end() ? 0 : it->uid;
}

// The live record of one band record of a loaded cell, around its held series; raises why it
// cannot be shown.
document::Band loaded_band(const document::Cell& held, const std::vector<document::Id>& series_at,
                           const document::Band& record) {
  auto& log = core::debug_logger();
  if (!record.as_read.is_null() && !record.as_read.is_object())
    throw BadBand("a confidence band record must be a mapping", true);
  const std::string& label = record.base_series_label;
  if (label.empty()) {
    log.warning("Confidence band missing base_series_label");
    throw BadBand("it names no series");
  }
  const document::Id base = base_of(held, series_at, record);
  if (!base) {
    log.warning("Could not find base series '{}' for confidence band", label);
    throw BadBand("its series '" + label + "' is not in the cell");
  }
  if (record.unreadable) throw BadBand(*record.unreadable, true);
  // The record as a band made here holds it.
  return band_record_of(base, params_of(record));
}

}  // namespace

std::vector<document::Band> loaded_bands(const document::Cell& read,
                                         const std::vector<document::Id>& series_at,
                                         const document::Cell& held) {
  std::vector<document::Band> bands;
  for (const document::Band& record : read.bands) {
    try {
      bands.push_back(loaded_band(held, series_at, record));
    } catch (const BadBand& e) {
      if (e.broken) core::error_logger().error("Failed to recreate confidence bands: {}", e.what());
      // Kept as read, showing nothing, for a save to write back.
      document::Band kept = record;
      kept.uid = document::new_id();
      kept.base_series = 0;
      kept.unreadable = e.what();
      bands.push_back(std::move(kept));
    }
  }
  return bands;
}

std::vector<std::string> show_held_bands(PlotCell& cell) {
  auto& model = live_document();
  const document::Cell& record = model.cell(cell.record_uid());
  std::vector<document::Id> held;
  for (const document::Band& band : record.bands) held.push_back(band.uid);
  std::vector<std::string> not_shown;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const document::Band& band = model.band(held[i]);
    if (band.unreadable) {
      not_shown.push_back(fmt::format("confidence band {} ({})", i + 1, *band.unreadable));
      continue;
    }
    show_band(
        document::BandAdded{model.tab_of_cell(cell.record_uid()), cell.record_uid(), held[i]});
    const auto shown = bound_band(held[i]);
    const auto base = bound_series(band.base_series);
    if (!shown || !base) {
      not_shown.push_back(fmt::format("confidence band {} (its series '{}' has no band to show)",
                                      i + 1, series_label(model.series(band.base_series))));
      continue;
    }
  }
  if (!held.empty()) core::debug_logger().debug("Recreated {} confidence bands", held.size());
  return not_shown;
}

CellRecordCodec band_record_codec() {
  return {[](PlotCell& cell, TabRebuild& tab) {
    const int index = live_document().cell(cell.record_uid()).index;
    for (auto& what : show_held_bands(cell)) tab.not_rebuilt(index, std::move(what));
  }};
}

}  // namespace trazzo::plotting
