#include "app/live_mode_wiring.hpp"

#include "core/utf8_path.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_books.hpp"

namespace trazzo::app {

void wire_live_mode(std::function<std::shared_ptr<gui::TabBar>()> book_bar,
                    const gui::Appearance* appearance) {
  plotting::live::install_tab_controls();
  auto& hooks = core::app().services<plotting::live::LiveModeHooks>();
  if (appearance)
    hooks.live_indicator_color = [appearance] { return appearance->color("live_indicator"); };
  hooks.load_datasets = [](const std::string& path) {
    // No time-column question: an unclear time column takes the loader's best guess.
    std::vector<plotting::live::ReloadedDataset> datasets;
    for (auto& dataset : loaders::load_single_file(core::path_from_utf8(path)))
      datasets.push_back({std::move(dataset.name), std::move(dataset.model)});
    return datasets;
  };
  hooks.is_active_tab = [book_bar](const plotting::PlotTab& subplot) {
    auto bar = book_bar();
    return bar && plotting::get_active_subplot(bar.get()).get() == &subplot;
  };
}

}  // namespace trazzo::app
