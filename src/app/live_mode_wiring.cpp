#include "app/live_mode_wiring.hpp"

#include "core/utf8_path.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/live/live_mode.hpp"
#include "plotting/plot_books.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/loading_queue.hpp"

namespace trazzo::app {

void wire_live_mode(std::function<std::shared_ptr<gui::Item>()> file_area,
                    std::function<std::shared_ptr<gui::TabBar>()> book_bar,
                    const gui::Appearance* appearance) {
  auto& hooks = core::app().services<plotting::live::LiveModeHooks>();
  if (appearance)
    hooks.live_indicator_color = [appearance] { return appearance->color("live_indicator"); };
  hooks.file_path = [](const gui::Item& row) -> std::optional<std::string> {
    const auto* file = dynamic_cast<const sidebar::FileWidget*>(&row);
    if (!file || !file->model() || !file->model()->file_path || file->model()->file_path->empty())
      return std::nullopt;
    return file->model()->file_path->string();
  };
  hooks.load_generation = [file_area](
                              const std::string& path,
                              const std::function<std::string(const std::string&)>& rename) {
    // No time-column question: an unclear time column takes the loader's best guess.
    auto datasets = sidebar::load_single_file(core::path_from_utf8(path));
    std::vector<std::shared_ptr<gui::Item>> rows;
    if (datasets.empty()) return rows;
    for (auto& dataset : datasets) dataset.name = rename(dataset.name);
    return gui::ui::call(
               [&] {
                 std::vector<std::shared_ptr<gui::Item>> created;
                 auto area = file_area();
                 if (!area) return created;
                 for (const auto& dataset : datasets)
                   if (auto row = sidebar::open_file_row(dataset.name, dataset.model))
                     created.insert(created.begin(), row);
                 sidebar::settle_file_area();
                 return created;
               },
               "live_mode_rows")
        .get();
  };
  hooks.find_channel = [](gui::Item& row,
                          const std::string& column) -> std::optional<files::ChannelRef> {
    auto* file = dynamic_cast<sidebar::FileWidget*>(&row);
    if (!file || !file->has_record()) return std::nullopt;
    for (auto& series : file->series_rows())
      if (series->original_column_name() == column)
        return files::ChannelRef{file->record_uid(), column};
    return std::nullopt;
  };
  hooks.is_active_tab = [book_bar](const plotting::PlotTab& subplot) {
    auto bar = book_bar();
    return bar && plotting::get_active_subplot(bar.get()).get() == &subplot;
  };
}

}  // namespace trazzo::app
