#include "plotting/bands/band_binding.hpp"

#include "core/logging.hpp"
#include "plotting/bands/band_items.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

using document::Id;

std::shared_ptr<plot::PlotSeries> band_on(const PlotCell& cell, Id uid) {
  for (const auto& child : cell.children())
    if (const auto record = band_record(*child); record && record->record_uid == uid)
      if (auto band = std::dynamic_pointer_cast<plot::PlotShadedLine>(child)) return band;
  return nullptr;
}

}  // namespace

void show_band(const document::BandAdded& change) {
  auto* cell = bound_cell(change.cell);
  if (!cell || band_on(*cell, change.band)) return;
  const document::Band& record = live_document().band(change.band);
  if (record.unreadable) return;  // kept for a save only
  const auto base = base_line_on(*cell, record.base_series);
  if (!base) {
    core::debug_logger().warning("Could not find base series for confidence band (id={})",
                                 record.base_series);
    return;
  }
  auto& subplot = cell->grid();
  const auto band = make_band_item(subplot, *base, change.band);
  // A masked band is drawn masked as a recalculation draws it.
  if (band && record.mask_enabled) reshape_band_item(subplot, *band);
}

void show_band(const document::BandChanged& change) {
  auto* cell = bound_cell(change.cell);
  const auto band = cell ? band_on(*cell, change.band) : nullptr;
  if (!band) return;
  reshape_band_item(cell->grid(), *band);
}

void show_band(const document::BandRemoved& change) {
  auto* cell = bound_cell(change.cell);
  if (const auto band = cell ? band_on(*cell, change.band) : nullptr) drop_band_item(*band);
}

std::shared_ptr<plot::PlotSeries> bound_band(Id uid) {
  auto& model = live_document();
  if (!model.holds_band(uid)) return nullptr;
  const auto* cell = bound_cell(model.cell_of_band(uid));
  return cell ? band_on(*cell, uid) : nullptr;
}

std::shared_ptr<plot::PlotSeries> add_live_band(const plot::PlotSeries& base, document::Band record,
                                                std::optional<std::size_t> at) {
  const auto* cell = cell_of(base);
  const Id series = series_record_uid(base);
  if (!cell) return nullptr;
  if (!series) {
    core::error_logger().error(
        "Error adding confidence band: the series is no series of the document");
    return nullptr;
  }
  auto& model = live_document();
  const Id uid = record.uid;
  record.base_series = series;
  record.base_series_label.clear();
  record.base_series_index.reset();
  model.add_band(cell->record_uid(), std::move(record), at);
  auto band = bound_band(uid);
  if (!band) model.remove_band(uid);
  return band;
}

namespace {

// The record a band item shows: its own in the document, or the one it keeps while lifted; null
// for an item of no record.
const document::Band* shown_record(const BandUserData& band) {
  if (band.lifted) return &*band.lifted;
  const auto& model = live_document();
  return model.holds_band(band.record_uid) ? &model.band(band.record_uid) : nullptr;
}

}  // namespace

BandParams band_params(const BandUserData& band) {
  const auto* record = shown_record(band);
  return record ? params_of(*record) : BandParams{};
}

document::Id band_base(const BandUserData& band) {
  const auto* record = shown_record(band);
  return record ? record->base_series : 0;
}

bool write_band_params(const plot::PlotSeries& band, BandParams params) {
  const auto shown = band_record(band);
  auto& model = live_document();
  if (!shown || !model.holds_band(shown->record_uid)) return false;
  if (const auto base = base_of_band(band)) settle_band_window(*base, params);
  model.set_band(shown->record_uid, with_params(model.band(shown->record_uid), params));
  return true;
}

void lift_band_record(plot::PlotSeries& band) {
  const auto shown = band_record(band);
  auto& model = live_document();
  if (!shown || !model.holds_band(shown->record_uid)) return;
  shown->lifted = model.band(shown->record_uid);
  shown->lifted_from = model.cell_of_band(shown->record_uid);
  shown->lifted_at = model.band_position(shown->record_uid);
  model.remove_band(shown->record_uid);
}

void restore_band_record(plot::PlotSeries& band, const PlotCell& cell, document::Id base) {
  const auto shown = band_record(band);
  if (!shown || !shown->lifted) return;
  auto& model = live_document();
  shown->lifted->base_series = base;
  // Back in its place on its own cell; last on another one, as the band stands there.
  const std::optional<std::size_t> at =
      shown->lifted_from == cell.record_uid() ? std::optional(shown->lifted_at) : std::nullopt;
  if (model.holds_cell(cell.record_uid()))
    model.add_band(cell.record_uid(), std::move(*shown->lifted), at);
  shown->lifted.reset();
}

}  // namespace trazzo::plotting
