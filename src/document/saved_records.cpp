#include "document/saved_records.hpp"

#include <algorithm>
#include <optional>

#include "core/logging.hpp"
#include "document/codec.hpp"
#include "document/model.hpp"

namespace trazzo::document {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

// The template in use is saved; a state without a template is not.
void save_template(const Tab& held, Tab& saved) {
  if (!held.template_block || !held.template_block->is_object()) return;
  const auto data = held.template_block->find("data");
  if (data == held.template_block->end() || !data->is_object()) return;
  saved.template_block = held.template_block;
  saved.template_path_from_file = held.template_path_from_file;
}

// Whether a saved cell holds more than a new one: it is none of `fresh`, the saved records of new
// cells, at their index.
bool holds_more(const Cell& saved, const std::vector<Json>& fresh) {
  if (!saved.series.empty() || !saved.markup.empty() || !saved.bands.empty()) return true;
  Cell at_zero = saved;
  at_zero.index = 0;
  return std::find(fresh.begin(), fresh.end(), to_json(at_zero)) == fresh.end();
}

// The place among `series`, a cell's series as read, of the series a load puts a band of
// `label` around when the file names no place: the first shown line or stairs series of that
// label. None when no series is.
std::optional<std::size_t> place_of_label(const std::vector<Series>& series,
                                          const std::map<std::string, Id>& files,
                                          const std::string& label) {
  for (std::size_t place = 0; place < series.size(); ++place) {
    const Series& s = series[place];
    const bool shown = !s.unshown && s.file_id && files.contains(*s.file_id);
    if (shown && s.series_type != SeriesType::Scatter && s.label == label) return place;
  }
  return std::nullopt;
}

}  // namespace

Tab tab_as_loaded(const Tab& read, const std::map<std::string, Id>& files) {
  Tab tab = read;
  if (!tab.grid) return tab;
  for (Cell& cell : tab.grid->plots) {
    // A band of a file that names no place goes, as after a load, by the place of its label's
    // series: what a save of the program writes.
    for (Band& band : cell.bands)
      if (!band.base_series_index && band.as_read.is_null() && !band.unreadable)
        band.base_series_index = place_of_label(cell.series, files, band.base_series_label);
    std::vector<Series> shown;
    for (std::size_t place = 0; place < cell.series.size(); ++place) {
      Series series = cell.series[place];
      const auto file = series.file_id ? files.find(*series.file_id) : files.end();
      if (file != files.end()) series.file = file->second;
      if (series.unshown)
        cell.unshown_series.push_back({place, std::move(series)});
      else if (file != files.end())
        shown.push_back(std::move(series));
    }
    cell.series = std::move(shown);
  }
  return tab;
}

Series saved_series(const Series& held, const SaveInputs& inputs) {
  // The record as the model holds it, a field added to it saved with the rest; the save gives
  // it only a new uid, its file's id in this save, and what its view shows.
  Series saved = held;
  saved.uid = new_id();
  saved.file_id.reset();
  saved.cached.reset();
  if (saved.file && inputs.file_id) saved.file_id = inputs.file_id(saved.file);
  const auto shown = inputs.shown.find(held.uid);
  if (shown == inputs.shown.end()) return saved;
  saved.label = shown->second.label;
  saved.metadata = shown->second.metadata;
  saved.orphaned = false;
  if (shown->second.cached) {
    saved.cached = shown->second.cached;
    saved.orphaned = !saved.file_id;
  }
  return saved;
}

Cell saved_cell(const Cell& held, int index, const SaveInputs& inputs) {
  Cell record;
  record.index = index;
  record.written_before = held.written_before;
  for (const Series& series : held.series) record.series.push_back(saved_series(series, inputs));
  // The records the cell does not show go back at their places, naming their file by its new
  // id; one whose file has been closed since goes with the file's other series.
  std::vector<UnshownSeries> kept;
  for (const UnshownSeries& unshown : held.unshown_series) {
    UnshownSeries saved = unshown;
    if (saved.record.file) {
      saved.record.file_id = inputs.file_id ? inputs.file_id(saved.record.file) : std::nullopt;
      if (!saved.record.file_id) continue;
    }
    kept.push_back(std::move(saved));
  }
  if (const auto more = inputs.more_series.find(held.uid); more != inputs.more_series.end())
    kept.insert(kept.end(), more->second.begin(), more->second.end());
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.place < b.place; });
  for (auto& saved : kept) {
    const std::size_t at = std::min(saved.place, record.series.size());
    record.series.insert(record.series.begin() + static_cast<std::ptrdiff_t>(at),
                         std::move(saved.record));
  }
  record.axis_limits = held.axis_limits;
  record.y_axis_label = axis_label(held, Axis::y1);
  record.y_axis2_label = axis_label(held, Axis::y2);
  record.title = title_of(held);
  const LegendOptions legend = legend_options(held);
  record.legend = Legend{legend.location, legend.horizontal, legend.outside, legend.sorted,
                         legend_visible(held)};
  if (inputs.cell_parts.empty()) {
    record.markup = held.markup;
    record.bands = held.bands;
    record.module = held.module;
  }
  for (const auto& part : inputs.cell_parts) part(held, record);
  return record;
}

Tab saved_tab(const Tab& held, const SaveInputs& inputs) {
  Tab record;
  record.name = held.name;
  Grid grid;
  if (held.grid) {
    const Grid& layout = *held.grid;
    grid.rows = layout.rows;
    grid.cols = layout.cols;
    grid.row_ratios = layout.row_ratios;
    grid.col_ratios = layout.col_ratios;
    grid.unshown_cells = layout.unshown_cells;
    std::vector<Json> fresh;
    for (Cell cell : inputs.new_cells) {
      cell.index = 0;
      fresh.push_back(to_json(cell));
    }
    for (const Cell& cell : layout.plots) {
      Cell saved = saved_cell(cell, cell.index, inputs);
      if (cell.written_before || fresh.empty() || holds_more(saved, fresh))
        grid.plots.push_back(std::move(saved));
    }
  }
  grid.time_series_enabled = time_axis_on(held);
  record.grid = std::move(grid);
  save_template(held, record);
  return record;
}

std::vector<Book> saved_books(const Model& model, const SaveInputs& inputs) {
  const auto& held = model.document().plot_books;
  log().info("Serializing {} plot books", held.size());
  std::vector<Book> books;
  books.reserve(held.size());
  for (const Book& book : held) {
    Book& saved = books.emplace_back();
    saved.name = book.name;
    saved.color = book.color;
    saved.plots.emplace();
    if (book.plots)
      for (const Tab& tab : *book.plots) {
        const auto waiting = inputs.waiting_tabs.find(tab.uid);
        saved.plots->push_back(
            saved_tab(waiting == inputs.waiting_tabs.end() ? tab : waiting->second, inputs));
      }
  }
  return books;
}

}  // namespace trazzo::document
