#include "plotting/preference_refresh.hpp"

#include "core/preference_appliers.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/theme_refresh.hpp"

namespace trazzo::plotting {

void install_preference_refresh(gui::Item& root, std::weak_ptr<gui::Item> book_tab_bar) {
  auto& appliers = core::preference_appliers();
  appliers.add("Refreshing the line labels",
               [weak = root.weak_from_this()](const core::AppliedPreferences&) {
                 if (auto r = weak.lock()) refresh_all_line_labels(*r);
               });
  appliers.add("Refreshing the plots", [book_tab_bar](const core::AppliedPreferences& applied) {
    auto bar = book_tab_bar.lock();
    if (!bar) return;
    const bool downsampling_changed =
        applied.changed("downsample_multiplier") || applied.changed("interaction_points");
    for (const auto& grid : plot_tabs(*bar)) {
      raster::LineRaster::instance().invalidate_subplot(*grid);
      if (downsampling_changed) grid->force_downsample();
    }
  });
}

}  // namespace trazzo::plotting
