#include "app/drop_wiring.hpp"

#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/rows.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::app {
namespace {

gui::NotificationKind notification_kind(plotting::NoticeKind kind) {
  switch (kind) {
    case plotting::NoticeKind::success:
      return gui::NotificationKind::success;
    case plotting::NoticeKind::warning:
      return gui::NotificationKind::warning;
    case plotting::NoticeKind::error:
      break;
  }
  return gui::NotificationKind::error;
}

}  // namespace

void wire_drops(gui::Viewport& viewport, const gui::Appearance* appearance) {
  auto& services = core::app().services<plotting::DropServices>();
  services.viewport = &viewport;
  services.dragged_files = [](const std::any& payload) {
    std::vector<document::Id> files;
    const auto* row = std::any_cast<std::shared_ptr<gui::Item>>(&payload);
    if (!row || !*row) return files;
    for (const auto& item : sidebar::selection().dragged_files(*row))
      if (const auto* header = dynamic_cast<const sidebar::FileHeader*>(item.get());
          header && header->has_record())
        files.push_back(header->record_uid());
    return files;
  };
  services.clear_selection = [](bool keep_checked_files) {
    sidebar::selection().clear(false, keep_checked_files);
  };
  services.load_files = [](const std::vector<std::filesystem::path>& paths) {
    loaders::load_timeseries_data(paths);
  };
  services.after_loading = [](std::function<void()> done) {
    loaders::file_queue().register_completion_callback([done = std::move(done)] {
      gui::ui::post(done, "distribute_after_loading");
      gui::ui::wake();
    });
  };
  services.notify = [](plotting::NoticeKind kind, const std::string& title,
                       const std::string& text) {
    gui::show_notification(title, text, notification_kind(kind));
  };
  if (appearance) {
    core::app().services<plotting::SeriesServices>().series_colors = [appearance] {
      std::vector<plot::Rgba> colors;
      for (const auto& c : appearance->current().cycle("series_colors"))
        colors.push_back({c[0], c[1], c[2], c[3]});
      return colors;
    };
  }
}

}  // namespace trazzo::app
