#include "plotting/cell_records.hpp"

#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/bands/band_io.hpp"
#include "plotting/plot_books_overlays.hpp"

namespace trazzo::plotting {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

constexpr double layout_delay_s = 0.2;

}  // namespace

void TabRebuild::finish(std::weak_ptr<gui::TabBar> book_bar, bool at_once) && {
  auto run = [steps = std::move(steps_), book_bar] {
    for (const auto& step : steps) {
      try {
        step();
      } catch (const std::exception& e) {
        log().error("Failed to restore overlay: {}", e.what());
      }
    }
    try {
      if (auto bar = book_bar.lock()) apply_overlay_visibility(*bar);
    } catch (const std::exception& e) {
      log().error("Failed to reassert overlay visibility: {}", e.what());
    }
    gui::ui::wake();
  };
  if (at_once)
    run();
  else
    gui::ui::post_after(layout_delay_s, std::move(run), "restore_overlays");
}

const std::vector<CellRecordCodec>& cell_record_codecs() {
  static const std::vector<CellRecordCodec> codecs = {
      annotation_record_codec(),
      band_record_codec(),
      analysis_record_codec(),
  };
  return codecs;
}

}  // namespace trazzo::plotting
