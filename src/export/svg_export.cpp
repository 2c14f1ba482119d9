#include "export/svg_export.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/app_context.hpp"
#include "core/background_work.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "document/model.hpp"
#include "export/clipboard_export.hpp"
#include "export/screenshot.hpp"
#include "export/snapshot.hpp"
#include "gui/containers.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::exporting {

namespace fs = std::filesystem;

namespace {

struct TakenTab {
  SubplotSnapshot snapshot;
  std::string name;
};

// The tab as drawn now, read on the UI thread, in the screenshot theme when one is set.
TakenTab take_tab(const std::weak_ptr<plotting::PlotTab>& subplot) {
  const ExportServices& services = core::app().services<ExportServices>();
  std::optional<std::string> previous;
  if (services.appearance) {
    previous =
        gui::ui::call(
            [appearance = services.appearance] { return apply_screenshot_theme(*appearance); },
            "apply_screenshot_theme")
            .get();
  }
  struct Restore {
    const std::optional<std::string>& theme;
    ~Restore() { restore_theme_from_worker(theme); }
  } restore{previous};
  if (previous && services.viewport) wait_for_frames(*services.viewport, 3);
  return gui::ui::call(
             [subplot, viewport = services.viewport] {
               const auto widget = subplot.lock();
               if (!widget || !viewport) throw std::runtime_error("No active plot to export");
               return TakenTab{take_snapshot(*widget, *viewport), plot_tab_name(*widget)};
             },
             "svg_export_snapshot")
      .get();
}

}  // namespace

std::string plot_tab_name(const plotting::PlotTab& subplot) {
  const auto tab = subplot.tab();
  if (!tab) return "Plot";
  const auto& model = document::live_document();
  const std::string& name = model.tab(subplot.record_uid()).name;
  for (const gui::Item* node = tab->parent(); node; node = node->parent()) {
    if (dynamic_cast<const gui::Tab*>(node)) {
      return fmt::format("{} - {}", model.book(model.book_of_tab(subplot.record_uid())).name, name);
    }
  }
  return name;
}

void write_svg(const SubplotSnapshot& snapshot, const fs::path& path, bool embed_font) {
  core::write_file_atomically(path, render_document(snapshot, embed_font));
}

void export_svg_with_notification(std::weak_ptr<plotting::PlotTab> subplot) {
  // Background work: an export still running when the window closes ends before the window
  // goes (it fails once the UI queue has stopped).
  core::background_work().start("svg_export", [subplot = std::move(subplot)](std::stop_token) {
    try {
      const TakenTab tab = take_tab(subplot);
      const std::string document = render_document(tab.snapshot);
      const fs::path target = automatic_output_path(tab.name, ".svg");
      core::write_file_atomically(target, document);
      const bool copied = copy_svg_to_clipboard(document);
      gui::show_success_notification(fmt::format("SVG saved to {}{}", target.string(),
                                                 copied ? " and copied to clipboard" : ""));
    } catch (const std::exception& e) {
      const std::string message = fmt::format("SVG export failed: {}", e.what());
      core::get_logger("ERROR").error(message);
      gui::show_error_notification(message);
    }
  });
}

}  // namespace trazzo::exporting
