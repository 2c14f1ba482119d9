#include "document/saved_records.hpp"

#include <algorithm>
#include <optional>

#include "core/logging.hpp"
#include "document/codec.hpp"
#include "document/markup_kinds.hpp"
#include "document/model.hpp"

namespace trazzo::document {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

// The saved records of new cells at index 0 (SaveInputs::new_cells), and the same with the X
// range of their views left aside.
struct FreshCells {
  std::vector<Json> saved;
  std::vector<Json> x_aside;
};

// A cell's saved record with the X range of its view left out.
Json x_range_aside(Json cell) {
  if (const auto limits = cell.find("axis_limits"); limits != cell.end() && limits->is_object()) {
    limits->erase("x_min");
    limits->erase("x_max");
  }
  return cell;
}

// Whether a saved cell holds more than a new one: it is none of the fresh cells, at their index.
// The X range of a cell its grid does not show (`shown` false) is left aside: it follows the range
// of the cells shown (a drop, a zoom), which the user did not put in it.
bool holds_more(const Cell& saved, bool shown, const FreshCells& fresh) {
  if (!saved.series.empty() || !saved.markup.empty() || !saved.bands.empty()) return true;
  Cell at_zero = saved;
  at_zero.index = 0;
  const auto& among = shown ? fresh.saved : fresh.x_aside;
  const Json record = shown ? to_json(at_zero) : x_range_aside(to_json(at_zero));
  return std::find(among.begin(), among.end(), record) == among.end();
}

// The place among `series`, a cell's series as read, of the series a load puts a band of
// `label` around when the file names no place: the first shown line or stairs series of that
// label. None when no series is.
std::optional<std::size_t> place_of_label(const std::vector<Series>& series,
                                          const std::map<std::string, Id>& files,
                                          const std::string& label) {
  for (std::size_t place = 0; place < series.size(); ++place) {
    const Series& s = series[place];
    if (shown_by_rebuild(s, files) && s.series_type != SeriesType::Scatter && s.label == label)
      return place;
  }
  return std::nullopt;
}

// The series of a cell as a save writes them: the records it shows, then those it does not show
// put back at their places, each naming its file by its new id (one whose file has been closed
// since goes with the file's other series), and those written back into it (`more_series`).
std::vector<Series> saved_cell_series(const Cell& held, const SaveInputs& inputs) {
  std::vector<Series> series;
  series.reserve(held.series.size() + held.unshown_series.size());
  for (const Series& shown : held.series) series.push_back(saved_series(shown, inputs));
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
    const std::size_t at = std::min(saved.place, series.size());
    series.insert(series.begin() + static_cast<std::ptrdiff_t>(at), std::move(saved.record));
  }
  return series;
}

// The place among `saved`, a cell's series as a save writes them, of the cell's shown series
// `shown`: the shown series keep their order there, with the records the cell cannot show
// (unshown, or of a file a load could not restore) put in at their own places.
std::optional<std::size_t> saved_place(const std::vector<Series>& saved, std::size_t shown) {
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i].unshown || saved[i].carried_file) continue;
    if (shown-- == 0) return i;
  }
  return std::nullopt;
}

double number_or_zero(const Json& fields, const char* key) {
  const auto it = fields.find(key);
  return it != fields.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Whether a free text annotation is the own label of a markup record of the cell, as older files
// wrote those labels: the user's texts are kept wherever they stand.
bool own_label_of_markup(const Markup& label, const std::vector<Markup>& held) {
  const double x = number_or_zero(label.fields, "x"), y = number_or_zero(label.fields, "y");
  // Its text as its item shows it.
  const auto text = label.fields.find("text");
  const std::string shown = text == label.fields.end() || text->is_null() ? std::string()
                            : text->is_string()                           ? text->get<std::string>()
                                                                          : text->dump();
  return std::ranges::any_of(
      held, [&](const Markup& record) { return owns_label_at(record, x, y, shown); });
}

// The analysis settings as plain values; the analysed series null, and named after them by its
// label and occurrence.
Json saved_settings(const Cell& held) {
  Json out = Json::object();
  const Series* selected = nullptr;
  for (const auto& [key, value] : module_settings(held).items()) {
    if (const auto uid = series_of_setting(value)) {
      const auto it = std::ranges::find(held.series, *uid, &Series::uid);
      selected = it == held.series.end() ? nullptr : &*it;
    }
    const bool plain = value.is_boolean() || value.is_number() || value.is_string();
    out[key] = plain ? value : Json(nullptr);
  }
  const std::string label = selected ? series_label(*selected) : std::string();
  if (!label.empty()) {
    // Among the series the analysis may read; one it may not read stands first.
    std::size_t occurrence = 0, seen = 0;
    for (const auto& candidate : held.series) {
      if (!analysable(candidate) || series_label(candidate) != label) continue;
      if (&candidate == selected) {
        occurrence = seen;
        break;
      }
      ++seen;
    }
    out["selected_series_label"] = label;
    out["selected_series_occurrence"] = occurrence;
  }
  return out;
}

// The template in use is saved, and so is the name of a template file the tab was saved as
// (which applies none); a state that names no template is not.
bool template_saved(const Tab& held) {
  if (!held.template_block || !held.template_block->is_object()) return false;
  const Json& block = *held.template_block;
  const auto data = block.find("data");
  if (data != block.end() && data->is_object()) return true;
  const auto state = block.find("state");
  if (state == block.end() || !state->is_object()) return false;
  const auto name = state->find("name");
  return name != state->end() && name->is_string() && !name->get<std::string>().empty();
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
      if (const auto file = series.file_id ? files.find(*series.file_id) : files.end();
          file != files.end())
        series.file = file->second;
      if (series.unshown) {
        cell.unshown_series.push_back({place, std::move(series)});
      } else if (shown_by_rebuild(series, files)) {
        // Its name falls back to its column, and its label to its name.
        if (series.column && series.column->empty()) series.column.reset();
        if (!series.display_name && series.column) series.display_name = series.column;
        series.label = series_label(series);
        shown.push_back(std::move(series));
      }
    }
    cell.series = std::move(shown);
  }
  return tab;
}

Series saved_series(const Series& held, const SaveInputs& inputs) {
  // The record as the model holds it, a field added to it saved with the rest; the save gives
  // it only a new uid, the label its legend shows, its file's id in this save, and what its view
  // shows.
  Series saved = held;
  saved.uid = new_id();
  saved.label = series_label(held);
  saved.file_id.reset();
  saved.cached.reset();
  if (saved.file && inputs.file_id) saved.file_id = inputs.file_id(saved.file);
  const auto shown = inputs.shown.find(held.uid);
  if (shown == inputs.shown.end()) return saved;
  if (shown->second.file && inputs.file_id) saved.file_id = inputs.file_id(shown->second.file);
  saved.metadata = shown->second.metadata;
  saved.orphaned = false;
  if (shown->second.cached) {
    saved.cached = shown->second.cached;
    saved.orphaned = !saved.file_id;
  }
  return saved;
}

std::vector<Markup> saved_markup(const Cell& held) {
  std::vector<Markup> records;
  const auto& markup = held.markup;
  const auto as_read = [](const Markup& record) { return !record.as_read.is_null(); };
  // The free text annotations first, those that are a markup item's own label left out.
  for (const Markup& record : markup)
    if (!as_read(record) && record.kind == free_label_kind && !own_label_of_markup(record, markup))
      records.push_back(record);
  for (const Markup& record : markup)
    if (!as_read(record) && record.kind != free_label_kind) records.push_back(record);
  // The records kept as read keep their places.
  for (std::size_t i = 0; i < markup.size(); ++i)
    if (as_read(markup[i]))
      records.insert(records.begin() + static_cast<std::ptrdiff_t>(std::min(i, records.size())),
                     markup[i]);
  if (!records.empty()) core::debug_logger().debug("Serialized {} annotations", records.size());
  return records;
}

std::vector<Band> saved_bands(const Cell& held, const std::vector<Series>& saved) {
  std::vector<Band> bands;
  for (const Band& band : held.bands) {
    // A record with no base series is one a load could not show: it keeps the label it was read
    // with.
    if (!band.base_series) {
      bands.push_back(band);
      continue;
    }
    const auto base = std::ranges::find(held.series, band.base_series, &Series::uid);
    if (base == held.series.end()) {
      core::debug_logger().warning("Could not find base series for confidence band (id={})",
                                   band.base_series);
      continue;
    }
    Band record = band;
    record.base_series = 0;
    record.base_series_label = series_label(*base);
    record.base_series_index =
        saved_place(saved, static_cast<std::size_t>(base - held.series.begin()));
    bands.push_back(std::move(record));
  }
  if (!bands.empty()) core::debug_logger().debug("Serialized {} confidence bands", bands.size());
  return bands;
}

Module saved_module(const Cell& held) {
  Module saved = held.module.value_or(Module{});
  saved.uid = new_id();
  saved.settings = saved_settings(held);
  // The results table's place as the view stored it while the table was up; a record holds
  // `visible` alone until then.
  const bool placed = results_table_shown(held) && saved.results_table->contains("logical");
  if (!placed) saved.results_table.reset();
  return saved;
}

namespace {

// A cell's record as a save writes it, from `record`, the one the model holds, a field added to
// it saved with the rest. The save gives it a new uid and its index, writes its series with those
// it does not show, its texts and legend as a file keeps them and its features' parts, and drops
// the X label, which only the live document holds.
Cell written_cell(Cell record, int index, const SaveInputs& inputs) {
  std::vector<Series> series = saved_cell_series(record, inputs);
  std::vector<Markup> markup = saved_markup(record);
  std::vector<Band> bands = saved_bands(record, series);
  Module module = saved_module(record);
  const LegendOptions legend = legend_options(record);
  record.legend = Legend{legend.location, legend.horizontal, legend.outside, legend.sorted,
                         legend_visible(record)};
  record.y_axis_label = axis_label(record, Axis::y1);
  record.y_axis2_label = axis_label(record, Axis::y2);
  record.title = title_of(record);
  record.x_axis_label.reset();
  record.series = std::move(series);
  record.unshown_series.clear();
  record.markup = std::move(markup);
  record.bands = std::move(bands);
  record.module = std::move(module);
  record.index = index;
  record.uid = new_id();
  return record;
}

// The records of new cells as a save compares a tab's cells with them.
FreshCells fresh_cells(const SaveInputs& inputs) {
  FreshCells fresh;
  for (Cell cell : inputs.new_cells) {
    cell.index = 0;
    fresh.saved.push_back(to_json(cell));
    fresh.x_aside.push_back(x_range_aside(fresh.saved.back()));
  }
  return fresh;
}

// A tab's record as a save writes it, from `record`, the one the model holds, a field added to it
// saved with the rest. The save gives it a new uid, writes the cells that hold more than a new one
// (a cell the grid does not show, its X range aside) and those its file held, the time axis as the
// tab reads it, and the template only while one is in use.
Tab written_tab(Tab record, const SaveInputs& inputs, const FreshCells& fresh) {
  const bool time_axis = time_axis_on(record);
  if (!template_saved(record)) {
    record.template_block.reset();
    record.template_path_from_file = true;
  }
  Grid& grid = record.grid ? *record.grid : record.grid.emplace();
  std::vector<Cell> held = std::move(grid.plots);
  grid.plots.clear();
  for (Cell& cell : held) {
    const int index = cell.index;
    const bool shown = index < grid.rows * grid.cols;
    Cell saved = written_cell(std::move(cell), index, inputs);
    if (saved.written_before || fresh.saved.empty() || holds_more(saved, shown, fresh))
      grid.plots.push_back(std::move(saved));
  }
  grid.time_series_enabled = time_axis;
  record.uid = new_id();
  return record;
}

}  // namespace

Cell saved_cell(const Cell& held, int index, const SaveInputs& inputs) {
  return written_cell(held, index, inputs);
}

Tab saved_tab(const Tab& held, const SaveInputs& inputs) {
  return written_tab(held, inputs, fresh_cells(inputs));
}

std::vector<Book> saved_books(const Model& model, const SaveInputs& inputs) {
  const auto& held = model.document().plot_books;
  log().info("Serializing {} plot books", held.size());
  const FreshCells fresh = fresh_cells(inputs);
  std::vector<Book> books;
  books.reserve(held.size());
  for (const Book& book : held) {
    // The record as the model holds it, a field added to it saved with the rest, with a new uid
    // and every tab as a save writes it; a book that holds no tabs writes none.
    Book& saved = books.emplace_back(book);
    saved.uid = new_id();
    if (!saved.plots) saved.plots.emplace();
    for (Tab& tab : *saved.plots) tab = written_tab(std::move(tab), inputs, fresh);
  }
  return books;
}

}  // namespace trazzo::document
