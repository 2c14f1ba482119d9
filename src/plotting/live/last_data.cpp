#include "plotting/live/last_data.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/logging.hpp"
#include "core/unique_names.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting::live {
namespace {

// A file of last data while it is gathered: the time axis its series draw and their columns.
struct Gathered {
  LastDataFile file;
  document::Id of = 0;                        // the open file whose data it was
  std::optional<std::filesystem::path> from;  // where that file came from
  data::ColumnPtr time;
  std::shared_ptr<const data::DatasetMetadata> metadata;
  std::vector<data::Field> columns;
};

// Whether two time axes are one: the same column, or columns of the same values.
bool same_axis(const data::Column& a, const data::Column& b) {
  if (&a == &b) return true;
  if (a.type() != data::DataType::Float64 || b.type() != data::DataType::Float64) return false;
  const auto x = a.float64(), y = b.float64();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

files::FileModelPtr model_of(const Gathered& gathered) {
  std::vector<data::Field> fields{{std::string(data::index_column_name), gathered.time}};
  fields.insert(fields.end(), gathered.columns.begin(), gathered.columns.end());
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::move(fields));
  if (gathered.metadata) model->metadata = *gathered.metadata;
  // Its own columns are none of the user's, and none an equation computes.
  model->metadata.erase(data::DatasetMetadata::equations_key);
  model->metadata.erase(data::DatasetMetadata::added_columns_key);
  model->last_data_of = gathered.from;
  return model;
}

}  // namespace

std::vector<LastDataFile> last_data_files() {
  const auto& model = live_document();
  std::vector<Gathered> gathered;
  // A file of last data is named apart from every open file (one a save made before, reopened)
  // and from every other file of last data.
  core::UniqueNames names;
  for (const document::File& open : model.document().files) names.next(open.filename);
  for (const document::Book& book : model.document().plot_books) {
    if (!book.plots) continue;
    for (const document::Tab& tab : *book.plots) {
      if (!tab.grid) continue;
      for (const document::Cell& cell : tab.grid->plots)
        for (const document::Series& series : cell.series) {
          if (!series.column || !series.file) continue;
          const std::string& column = *series.column;
          // Its file's name, and where that file's data came from.
          std::string filename;
          std::optional<std::filesystem::path> from;
          if (model.holds_file(series.file)) {
            const document::File& file = model.file(series.file);
            if (std::find(file.columns.begin(), file.columns.end(), column) != file.columns.end())
              continue;
            filename = file.filename;
            if (const auto of = files::file_store().get(series.file)) from = of->data_source();
          } else if (auto closed = files::closed_file(series.file)) {
            filename = std::move(closed->label);
            from = std::move(closed->source);
          } else {
            continue;
          }
          const auto draw_data = series_data_now(series);
          const data::DatasetPtr table = draw_data ? draw_data->df() : nullptr;
          if (!table || !table->contains(column) || !table->contains(data::index_column_name))
            continue;
          // The series of one file's data from before share a file of last data.
          const data::ColumnPtr time = table->column_ptr(data::index_column_name);
          auto into = std::find_if(gathered.begin(), gathered.end(), [&](const Gathered& g) {
            return g.of == series.file && same_axis(*g.time, *time);
          });
          if (into == gathered.end()) {
            Gathered next;
            next.file.uid = document::new_id();
            next.file.label = names.next(filename + std::string(files::last_data_suffix));
            next.of = series.file;
            // The last data of last data came from where that did.
            next.from = std::move(from);
            next.time = time;
            next.metadata = draw_data->metadata;
            into = gathered.insert(gathered.end(), std::move(next));
          }
          if (std::none_of(into->columns.begin(), into->columns.end(),
                           [&](const data::Field& field) { return field.name == column; }))
            into->columns.push_back({column, table->column_ptr(column)});
          into->file.series.push_back(series.uid);
        }
    }
  }
  std::vector<LastDataFile> files;
  for (auto& each : gathered) {
    each.file.model = model_of(each);
    core::get_logger("WORKSPACE_IO")
        .info(
            "The last data of {} series whose file was closed or lacks their column is saved "
            "as '{}'",
            each.file.series.size(), each.file.label);
    files.push_back(std::move(each.file));
  }
  return files;
}

}  // namespace trazzo::plotting::live
