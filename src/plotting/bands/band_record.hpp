#pragma once
// The record a confidence band keeps in its item's user data, and the one computation of a
// band's window, half-width and legend label.
//
// A band is a shaded item around a plotted series (its base series): at every sample it
// reaches from the series' value minus a half-width to the value plus the same half-width.
// The half-width is a percentage of the series' change across a reference window (mode
// "percent") or a fixed amount in the series' Y units (mode "absolute"). Its drawn levels are
// derived from the base series' pyramid when a pass draws them (downsampling::BandShape), so
// a recalculation only settles the window and the half-width.

#include <array>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/document.hpp"
#include "gui/item.hpp"
#include "plotting/downsampling/pass.hpp"

namespace trazzo::plotting {

// The six parameters of a band, in the order commands, snapshots and saves use them.
inline constexpr std::array<std::string_view, 6> BAND_KEYS = {
    "start_time", "end_time", "mode", "percentage", "absolute", "mask_enabled"};
inline constexpr std::array<std::string_view, 2> BAND_MODES = {"percent", "absolute"};
inline constexpr std::string_view kPercentMode = "percent";
inline constexpr std::string_view kAbsoluteMode = "absolute";

struct BandParams {
  double start_time = 0.0;         // 0 stands for the first sample, in a recalculation
  double end_time = 0.0;           // 0 stands for the last sample
  std::string mode{kPercentMode};  // anything but "absolute" counts as percent
  double percentage = 10.0;
  std::optional<double> absolute;  // only its magnitude counts
  bool mask_enabled = false;
  friend bool operator==(const BandParams&, const BandParams&) = default;
};

// A parameter value as commands and add-ons pass it: none, a number, a truth value or a text.
using BandValue = std::variant<std::monostate, double, bool, std::string>;
// Parameter values by name (names of BAND_KEYS).
using BandValues = std::map<std::string, BandValue>;

// The six values of `params` by name.
BandValues band_values(const BandParams& params);
// Writes `values` into `params`. Throws std::invalid_argument for a name outside BAND_KEYS
// or a value of the wrong kind (a percentage that is no number, a mode that is no text).
void store_band_values(BandParams& params, const BandValues& values);

// The half-width: |absolute| (0 when none) in mode "absolute", else total_change times
// percentage / 100 (its sign kept).
double band_width(const BandParams& params, double total_change);
// "<series label> ±10%", or "<series label> ±0.5" in mode "absolute" (%.4g and %.6g).
std::string band_label(std::string_view series_label, const BandParams& params);

// The samples nearest the two ends of a window (ties to the lowest index), swapped into
// order and clamped, and the change of Y between them. `x_ascending` allows a bisection.
struct WindowChange {
  std::size_t start_index = 0;
  std::size_t end_index = 0;
  double total_change = 0.0;
};
WindowChange window_change(std::span<const double> x, std::span<const float> y, double start_time,
                           double end_time, bool x_ascending);

// The parameters a band record holds; the record of a new band around the series record
// `base_series`; and `record` holding `params`, its base series and uid kept (what it held as
// read dropped).
BandParams params_of(const document::Band& record);
document::Band band_record_of(document::Id base_series, const BandParams& params);
document::Band with_params(document::Band record, const BandParams& params);

struct BandUserData {
  bool is_confidence_band = true;
  // The band's record in the live document (plotting/bands/band_binding.hpp); what `params`
  // shows is what that record holds.
  document::Id record_uid = 0;
  // While the band is off its cell with its base series (a series deleted or rebuilt), its
  // record, its cell and the record's place among that cell's bands, kept to be given back.
  std::optional<document::Band> lifted;
  document::Id lifted_from = 0;
  std::size_t lifted_at = 0;
  // The child the band followed on each cell it was taken off, to go back after when it comes
  // back to that cell (an undone delete, or a series moved back); a cell is only compared.
  struct LeftPlace {
    const gui::Item* cell = nullptr;
    std::weak_ptr<gui::Item> after;
  };
  std::vector<LeftPlace> left_places;
  double band_width = std::numeric_limits<double>::quiet_NaN();  // the half-width last computed
  // The X extent of the base data when the band was made; the window editors' range.
  double data_xmin = std::numeric_limits<double>::quiet_NaN();
  double data_xmax = std::numeric_limits<double>::quiet_NaN();
  // What downsampling passes read: the base pyramid, the half-width and the mask window.
  std::shared_ptr<downsampling::BandRecord> downsample =
      std::make_shared<downsampling::BandRecord>();
};

using BandRecordPtr = std::shared_ptr<BandUserData>;

// The band record of an item; null for any item that is no confidence band.
BandRecordPtr band_record(const gui::Item& item);

}  // namespace trazzo::plotting
