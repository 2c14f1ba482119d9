#include "app/drop_wiring.hpp"

#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/loading_queue.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::app {
namespace {

// A sidebar file's data as drops read it.
class FileModelData final : public plotting::SeriesFileData {
 public:
  explicit FileModelData(files::FileModelPtr model) : model_(std::move(model)) {}
  data::ColumnPtr time_seconds() const override { return model_->time_seconds(); }
  data::ColumnPtr column(const std::string& name) const override { return model_->column(name); }
  void load_columns(const std::vector<std::string>& names) const override {
    model_->load_columns(names);
  }
  bool in_memory(const std::string& name) const override { return model_->in_memory(name); }
  data::DatasetPtr table() const override {
    return model_->is_lazy() ? nullptr : model_->df.load();
  }

 private:
  files::FileModelPtr model_;
};

std::optional<plotting::SeriesSource> source_of(const std::shared_ptr<gui::Item>& item) {
  auto row = std::dynamic_pointer_cast<sidebar::SeriesWidget>(item);
  if (!row || !row->model()) return std::nullopt;
  const auto& model = row->model();
  plotting::SeriesSource source;
  source.row = row;
  source.label = row->label();
  source.column_name = row->original_column_name();
  if (auto* file = row->file()) {
    source.file_row = std::static_pointer_cast<gui::Item>(file->shared_from_this());
    source.file_label = file->label();
  }
  source.use_timestamp = model->metadata.is_datetime();
  source.live = model->live_stream;
  source.metadata = std::shared_ptr<const data::DatasetMetadata>(model, &model->metadata);
  source.file = std::make_shared<FileModelData>(model);
  return source;
}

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
  services.series_source = source_of;
  services.dragged_series = [](const std::shared_ptr<gui::Item>& dragged) {
    return sidebar::selection().dragged_series(dragged);
  };
  services.dragged_files = [](const std::shared_ptr<gui::Item>& dragged) {
    return sidebar::selection().dragged_files(dragged);
  };
  services.series_rows = [](const gui::Item& file_row) {
    std::vector<std::shared_ptr<gui::Item>> rows;
    if (const auto* file = dynamic_cast<const sidebar::FileWidget*>(&file_row))
      for (auto& row : file->series_rows()) rows.push_back(std::move(row));
    return rows;
  };
  services.clear_selection = [](bool keep_checked_files) {
    sidebar::selection().clear(false, keep_checked_files);
  };
  services.file_rows = [] {
    std::vector<std::shared_ptr<gui::Item>> rows;
    if (auto area = sidebar::selection().file_area())
      for (auto& row : sidebar::bound_file_rows(*area)) rows.push_back(std::move(row));
    return rows;
  };
  services.file_source_path =
      [](const gui::Item& file_row) -> std::optional<std::filesystem::path> {
    const auto* file = dynamic_cast<const sidebar::FileWidget*>(&file_row);
    return file && file->model() ? file->model()->file_path : std::nullopt;
  };
  services.load_files = [](const std::vector<std::filesystem::path>& paths) {
    sidebar::load_timeseries_data(paths);
  };
  services.after_loading = [](std::function<void()> done) {
    sidebar::file_queue().register_completion_callback([done = std::move(done)] {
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
