#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plotting/downsampling/pass.hpp"
#include "plotting/downsampling/scheduler.hpp"

namespace trazzo::plotting::downsampling {

// A visible plot cell as a pass sees it, read on the pass's thread.
struct PassCell {
  std::uint64_t plot_id = 0;
  double width_pixels = 0.0;
  struct Series {
    std::shared_ptr<PassSeries> record;
    bool shown = true;
  };
  std::vector<Series> series;  // in child order, hidden ones included
  struct Band {
    std::uint64_t band_id = 0;
    std::shared_ptr<const BandRecord> record;
  };
  std::vector<Band> bands;
};

// Per plot: the settled detail of each series (by series id) and whether the series already
// show it (the cell was not drawn coarse).
using OfferedDetail = std::map<std::uint64_t, std::pair<std::map<std::uint64_t, XYPtr>, bool>>;

// What a pass needs of the plot tab, and where its results go.
struct PassHooks {
  std::function<std::vector<PassCell>()> visible_cells;
  // Settings read on every pass: the multiplier (clamped here), the points per series while
  // the view moves, and whether the raster at rest is on.
  std::function<PassSettings()> settings;
  std::function<bool(std::size_t n_lines, std::size_t target)> too_many_points;
  AppliedPasses::SetSeriesData set_series_data;
  std::function<void(std::uint64_t band_id, const BandData& data)> set_band_data;
  // The plot a series is in now; absent once it was removed.
  std::function<std::optional<std::uint64_t>(std::uint64_t series_id)> plot_of;
  std::function<void(bool final)> refresh_scatter;
  // A final pass's detail, with the number of the newest request it serves (its view's).
  std::function<void(const OfferedDetail& detail, std::uint64_t serves)> offer_detail;
  std::function<void()> wake;
};

// Runs passes for one plot tab: chooses and cuts what every series and band of the visible
// cells draws for the ticket's view, applies the writes in one batch (dropped when a later
// pass already applied its own), refreshes the scatter rasters, hands a final pass's detail
// to the raster at rest and wakes the viewport. A cancelled pass still applies the writes
// it collected but stops there. A final pass that is not cancelled always offers its detail,
// none for a view it cannot serve, so that its request is answered.
class DownsamplePass {
 public:
  explicit DownsamplePass(PassHooks hooks);

  void run(const PassTicket& ticket);
  const AppliedPasses& applied() const { return applied_; }
  AppliedPasses& applied() { return applied_; }

 private:
  PassHooks hooks_;
  AppliedPasses applied_;
};

}  // namespace trazzo::plotting::downsampling
