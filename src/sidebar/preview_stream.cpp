#include "sidebar/preview_stream.hpp"

#include <chrono>

#include "core/logging.hpp"
#include "core/text.hpp"
#include "core/thread_pool.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/series_tooltip.hpp"

namespace trazzo::sidebar {

namespace {

// One worker: each builder reads its whole file a few times over, and files take turns.
void submit_preview_build(std::function<void()> build) {
  static core::ThreadPool pool("preview-stream", 1);
  pool.submit(std::move(build));
}

}  // namespace

void stream_preview_update(const std::shared_ptr<FileWidget>& file) {
  const files::FileModelPtr model = file->model();
  if (!model->is_lazy() || !model->metadata.preview_builder()) return;
  std::weak_ptr<FileWidget> weak = file;
  submit_preview_build([weak, model, label = file->label()] {
    try {
      core::perf_logger().info("Streaming preview update starting for {}...", label);
      const auto start = std::chrono::steady_clock::now();
      data::PreviewSample sample = model->metadata.preview_builder()(lazy_sample_rows);
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!sample.table) throw std::runtime_error("the preview builder gave no table");
      core::perf_logger().info("Streaming preview ready in {:.3f}s ({} rows) for {}", elapsed,
                               core::group_thousands(sample.table->row_count()), label);
      nlohmann::json stats = sample.metadata.get(data::DatasetMetadata::column_stats_key);
      if (stats.is_null()) stats = nlohmann::json::object();
      // The file's data may have changed meanwhile (an equation channel added): the sample goes
      // to the file's current data, with its equation channels put back at the sample's times.
      const files::FileModelPtr current = gui::ui::call(
                                              [weak] {
                                                auto entry = weak.lock();
                                                return entry ? entry->model() : nullptr;
                                              },
                                              "streamed_preview_model")
                                              .get();
      if (!current) return;
      auto ready = std::make_shared<PreviewWithChannels>(
          with_equation_columns(*current, sample.table, stats));
      gui::ui::post(
          [weak, current, ready, table = sample.table, stats] {
            auto entry = weak.lock();
            if (!entry) return;
            const files::FileModelPtr& now = entry->model();
            if (now != current) *ready = with_equation_columns(*now, table, stats);
            now->install_sampled_preview(ready->table, ready->column_stats);
            for (const auto& row : entry->series_rows()) row->refresh_tooltip();
          },
          "streamed_preview_installed");
      gui::ui::wake();
    } catch (const std::exception& e) {
      core::error_logger().error("Streaming preview update failed for {}: {}", label, e.what());
    }
  });
}

}  // namespace trazzo::sidebar
