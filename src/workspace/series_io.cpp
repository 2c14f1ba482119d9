#include "workspace/series_io.hpp"

#include <tbb/parallel_for_each.h>

#include "core/logging.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::workspace {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

Json transform_json(const plotting::TransformValues& t) {
  return {{"x_mult", t.x_mult}, {"x_div", t.x_div}, {"x_add", t.x_add},
          {"y_mult", t.y_mult}, {"y_div", t.y_div}, {"y_add", t.y_add}};
}

plotting::TransformValues transform_of(const std::optional<Json>& saved) {
  plotting::TransformValues t;
  if (!saved) return t;
  const auto factor = [&](const char* name, double fallback) {
    return saved->value(name, fallback);
  };
  return {factor("x_mult", 1.0), factor("x_div", 1.0), factor("x_add", 0.0),
          factor("y_mult", 1.0), factor("y_div", 1.0), factor("y_add", 0.0)};
}

// A file's column as the record of a series restored from a workspace file.
plotting::SeriesRecordPtr read_series_data(const document::Series& saved,
                                           const sidebar::FileModel& file) {
  const std::string column = saved.column.value_or("");
  const data::DatasetPtr df = file.df.load();
  const data::Dataset& table = *df;
  if (column.empty() || !table.contains(column)) {
    log().warning("Column {} not found in dataframe", column.empty() ? "None" : column);
    return nullptr;
  }
  const auto x = table.column(data::index_column_name).float64();
  const data::Column& y = table.column(column);
  std::vector<float> narrowed;
  std::span<const float> ys;
  if (y.type() == data::DataType::Float32) {
    ys = y.float32();
  } else {
    narrowed.assign(y.float64().begin(), y.float64().end());
    ys = narrowed;
  }
  const auto built = plotting::build_series_pyramid(x, ys);
  auto record = std::make_shared<plotting::SeriesUserData>();
  record->series_type =
      plotting::parse_series_type(saved.series_type).value_or(plotting::SeriesType::Line);
  record->y_axis2 = saved.y_axis2;
  record->set_pyramid(built.pyramid);
  record->set_normal_series(built.normal_series);
  record->set_df(file.df);
  record->downsample->has_source = true;
  std::tie(record->data_xmin, record->data_xmax) = plotting::extent_ignoring_nan(x);
  record->column_orig = column;
  record->display_name = saved.display_name.value_or(column);
  record->query_series = true;
  record->metadata = std::make_shared<const data::DatasetMetadata>(
      saved.metadata ? data::DatasetMetadata::from_json(*saved.metadata) : file.metadata);
  record->link_x_files = saved.link_x_files;
  record->datetime_offset = saved.datetime_offset.value_or(0.0);
  return record;
}

}  // namespace

std::shared_ptr<sidebar::FileWidget> file_row_of(const plot::PlotSeries& item) {
  const auto record = plotting::series_record(item);
  if (!record) return nullptr;
  auto row = std::dynamic_pointer_cast<sidebar::FileWidget>(record->file_widget.lock());
  return row && row->model() ? row : nullptr;
}

document::Series serialize_series(const plot::PlotSeries& item, const FileIds& ids,
                                  bool include_cached_arrays) {
  document::Series saved;
  saved.label = item.label();
  saved.enabled = item.enabled();
  const auto record = plotting::series_record(item);
  if (!record) return saved;
  if (!record->column_orig.empty()) saved.column = record->column_orig;
  if (!record->display_name.empty()) saved.display_name = record->display_name;
  if (auto row = file_row_of(item)) {
    if (auto it = ids.find(row.get()); it != ids.end())
      saved.file_id = it->second;
    else
      log().warning("file_widget {} not in map", reinterpret_cast<std::uintptr_t>(row.get()));
  }
  if (include_cached_arrays) {
    saved.cached = record->shallow_copy();
    saved.orphaned = !saved.file_id;
  }
  saved.transforms = transform_json(record->transform_values);
  saved.use_timestamp = record->use_timestamp;
  if (record->metadata) saved.metadata = record->metadata->to_json();
  saved.datetime_offset = record->datetime_offset;
  saved.series_type = std::string(plotting::series_type_key(record->series_type));
  saved.y_axis2 = record->y_axis2;
  saved.link_x_files = record->link_x_files;
  return saved;
}

void prepare_series_data(WorkspaceManifest& manifest,
                         const std::map<std::string, sidebar::FileModelPtr>& files) {
  struct Work {
    document::Series* record;
    const sidebar::FileModel* file;
  };
  std::vector<Work> work;
  for (auto& book : manifest.plot_books) {
    if (!book.plots) continue;
    for (auto& plot : *book.plots) {
      if (!plot.grid) continue;
      for (auto& cell : plot.grid->plots)
        for (auto& series : cell.series) {
          if (series.orphaned || !series.file_id) continue;
          if (auto it = files.find(*series.file_id); it != files.end())
            work.push_back({&series, it->second.get()});
        }
    }
  }
  tbb::parallel_for_each(work.begin(), work.end(), [](const Work& w) {
    try {
      w.record->cached = read_series_data(*w.record, *w.file);
    } catch (const std::exception& e) {
      log().error("Failed to read series {}: {}", w.record->label, e.what());
    }
  });
}

void recreate_series(plotting::PlotCell& cell, const document::Series& record,
                     const FileRows& files) {
  std::shared_ptr<sidebar::FileWidget> row;
  if (!record.orphaned) {
    const auto it = record.file_id ? files.find(*record.file_id) : files.end();
    if (it == files.end()) {
      log().warning("File reference {} not found", record.file_id.value_or("None"));
      return;
    }
    row = it->second;
  }
  if (!record.cached) {
    if (record.orphaned) log().warning("Orphaned series missing cached arrays, skipping");
    return;  // a missing column was reported when the data was read
  }
  auto data = record.cached->shallow_copy();  // each rebuilt item owns its record
  data->file_widget = row;
  // The rebuilt item derives its drawn data from the untouched data with its factors, shifted
  // to absolute time when the tab shows date and time.
  const plotting::TransformValues transform = transform_of(record.transforms);
  auto item = plotting::recreate_plot_line(cell, record.label, std::move(data), transform);
  if (transform.is_identity() && cell.plot_tab().time_series_enabled())
    log().debug("Applied timestamp offset to series {} during workspace load", record.label);
  item->set_enabled(record.enabled);
  const auto pyramid = record.cached->pyramid();
  log().debug("Recreated series: {} with {} pyramid levels", record.label,
              pyramid ? pyramid->levels.size() : 0);
}

}  // namespace trazzo::workspace
