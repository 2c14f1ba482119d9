// Every kind of record a workspace file holds, with every field set away from its default,
// written as a manifest and read back, and saved from a model that holds it: each comes back as
// it was. Each record's fields are named here by a structured binding, so that a field added to a
// record fails to build this test until it is named: set here, written by to_json and read by
// parse_manifest (document/codec.cpp) and kept by the save (document/saved_records.cpp), or named
// among those a file never holds (what the program holds while it runs, and what a load keeps as
// read).

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "document/codec.hpp"
#include "document/model.hpp"
#include "document/saved_records.hpp"

namespace trazzo::document {
namespace {

// The fields of each record that a file holds, as a tuple.
auto written(const Series& s) {
  [[maybe_unused]] const auto& [label, enabled, column, display_name, file_id, orphaned, transforms,
                                transforms_as_read, use_timestamp, metadata, datetime_offset,
                                series_type, y_axis2, link_x_files, color,
                                // never written
                                cached, carried_file, uid, file, unshown, as_read] = s;
  return std::tie(label, enabled, column, display_name, file_id, orphaned, transforms,
                  transforms_as_read, use_timestamp, metadata, datetime_offset, series_type,
                  y_axis2, link_x_files, color);
}

auto written(const Markup& m) {
  [[maybe_unused]] const auto& [kind, fields,
                                // never written: the entry kept as read, the uid
                                as_read, uid] = m;
  return std::tie(kind, fields);
}

auto written(const Band& b) {
  [[maybe_unused]] const auto& [
      // never written: the base series' uid, which a file names by its label
      base_series, base_series_label, base_series_index, percentage, mode, absolute, start_time,
      end_time, mask_enabled,
      // never written: the entry kept as read, what a rebuild found, the uid
      as_read, unreadable, uid] = b;
  return std::tie(base_series_label, base_series_index, percentage, mode, absolute, start_time,
                  end_time, mask_enabled);
}

auto written(const Module& m) {
  [[maybe_unused]] const auto& [settings, results_table, spectrum, uid] = m;
  return std::tie(settings, results_table, spectrum);
}

auto written(const AxisLimits& a) {
  const auto& [x_min, x_max, y_min, y_max, y2] = a;
  return std::tie(x_min, x_max, y_min, y_max, y2);
}

auto written(const Legend& l) {
  const auto& [location, horizontal, outside, sorted, visible] = l;
  return std::tie(location, horizontal, outside, sorted, visible);
}

// Its series, markup, bands, module, limits and legend are compared by their own fields.
auto written(const Cell& c) {
  [[maybe_unused]] const auto& [index, series, unshown_series, axis_limits, y_axis_label,
                                y_axis2_label, x_axis_label, title, legend, markup, bands, module,
                                // never written: the records a load could not show (written
                                // back by the save in their place), the X label, whether its
                                // file held it, the uid
                                written_before, uid] = c;
  return std::tie(index, y_axis_label, y_axis2_label, title);
}

auto written(const Grid& g) {
  [[maybe_unused]] const auto& [rows, cols, plots, row_ratios, col_ratios, time_series_enabled,
                                unshown_cells] = g;
  return std::tie(rows, cols, row_ratios, col_ratios, time_series_enabled);
}

auto written(const Tab& t) {
  [[maybe_unused]] const auto& [name, grid, template_block,
                                // never written: where the template path came from, the uid
                                template_path_from_file, uid] = t;
  return std::tie(name, template_block);
}

auto written(const Book& b) {
  [[maybe_unused]] const auto& [name, plots, color, uid] = b;
  return std::tie(name, color);
}

auto written(const File& f) {
  [[maybe_unused]] const auto& [id, filename, parquet_path, columns, rows, original_path,
                                file_metadata, folder, channel_names, last_data_of,
                                // never written: the older layout's flag (its record goes back
                                // as read), the record as read, the uid
                                older_lazy, as_read, uid] = f;
  return std::tie(id, filename, parquet_path, columns, rows, original_path, file_metadata, folder,
                  channel_names, last_data_of);
}

template <class Record>
void expect_same(const Record& back, const Record& record, const char* kind) {
  EXPECT_TRUE(written(back) == written(record)) << "a " << kind << " record";
}

// A record of each kind with every field it writes set away from its default, each held by the
// one above it.
struct EveryField {
  Series series;
  Markup markup;
  Band band;
  Module module;
  Cell cell;
  Grid grid;
  Tab tab;
  Book book;
  File file;
};

EveryField every_field() {
  EveryField r;
  Series& series = r.series;
  series.label = "Bus 1 on Y2";
  series.enabled = false;
  series.column = "V";
  series.display_name = "Bus 1";
  series.file_id = "file_0";
  series.orphaned = true;
  series.transforms = TransformValues{2, 1, 0, 1, 1, 7};
  series.transforms_as_read = Json{{"y_add", 7}, {"x_mult", 2}};
  series.use_timestamp = true;
  series.metadata = Json{{"unit", "kV"}, {"scale", 2.5}};
  series.datetime_offset = 5.5;
  series.series_type = SeriesType::Stairs;
  series.y_axis2 = true;
  series.link_x_files = true;
  series.color = "#1a2b3c";

  r.markup.kind = "VerticalLineAnnotation";
  r.markup.fields = Json{{"x_position", 12.5}, {"color", {202, 158, 230}}};

  Band& band = r.band;
  band.base_series_label = "Bus 1 on Y2";
  band.base_series_index = 1;
  band.percentage = 15.0;
  band.mode = "absolute";
  band.absolute = 0.5;
  band.start_time = 2.0;
  band.end_time = 8.0;
  band.mask_enabled = true;

  // The results table's place as a save writes it: one stored while the table was up.
  r.module.settings = Json{{"module_active", true}, {"module_type", "damping"}};
  r.module.results_table =
      Json{{"docked", true}, {"x", 10}, {"y", 12}, {"visible", true}, {"logical", true}};
  r.module.spectrum = Json{{"docked", false}, {"x", 60}, {"y", 70}};

  Cell& cell = r.cell;
  cell.index = 3;
  cell.series = {series};
  cell.axis_limits = AxisLimits{-5.0, 50.0, 0.9, 1.1, std::pair{-20.0, 20.0}};
  cell.y_axis_label = "pu";
  cell.y_axis2_label = "deg";
  cell.title = "Voltages";
  cell.legend = Legend{10, true, true, true, false};
  cell.markup = {r.markup};
  cell.bands = {band};
  cell.module = r.module;

  Grid& grid = r.grid;
  grid.rows = 2;
  grid.cols = 3;
  grid.plots = {cell};
  grid.row_ratios = {1.0, 2.0};
  grid.col_ratios = {1.0, 1.5, 2.0};
  grid.time_series_enabled = true;
  grid.unshown_cells = {{1, Json{{"index", 3}, {"title", "a second record of cell 4"}}}};

  r.tab.name = "Currents";
  r.tab.grid = grid;
  r.tab.template_block = Json{{"data", {{"rows", 2}}}, {"state", {{"name", "Two rows"}}}};

  r.book.name = "Book \u00e9";
  r.book.plots = std::vector{r.tab};
  r.book.color = {0.25, 0.5, 0.75, 1.0};

  File& file = r.file;
  file.id = "file_0";
  file.filename = "feeder.csv";
  file.parquet_path = "files/file_0.parquet";
  file.columns = {"__index__", "V"};
  file.rows = 400;
  file.original_path = "/data/feeder.csv";
  file.file_metadata = Json{{"format", "csv"}};
  file.folder = "Group A";
  file.channel_names = {{"V", "Bus voltage"}};
  file.last_data_of = "/data/feeder.csv";
  return r;
}

// `back`, a book written from the records of `r`, holds every field of each as it was.
void expect_every_field(const Book& back, const EveryField& r) {
  expect_same(back, r.book, "book");
  ASSERT_TRUE(back.plots && back.plots->size() == 1);
  const Tab& tab = back.plots->front();
  expect_same(tab, r.tab, "tab");
  ASSERT_TRUE(tab.grid);
  expect_same(*tab.grid, r.grid, "grid");
  ASSERT_EQ(tab.grid->unshown_cells.size(), 1u);
  EXPECT_EQ(tab.grid->unshown_cells[0].place, 1u);
  EXPECT_EQ(tab.grid->unshown_cells[0].as_read, r.grid.unshown_cells[0].as_read);
  ASSERT_EQ(tab.grid->plots.size(), 1u);
  const Cell& cell = tab.grid->plots[0];
  expect_same(cell, r.cell, "cell");
  ASSERT_TRUE(cell.axis_limits && cell.legend && cell.module);
  expect_same(*cell.axis_limits, *r.cell.axis_limits, "axis limits");
  expect_same(*cell.legend, *r.cell.legend, "legend");
  expect_same(*cell.module, r.module, "module");
  ASSERT_EQ(cell.series.size(), 1u);
  expect_same(cell.series[0], r.series, "series");
  ASSERT_EQ(cell.markup.size(), 1u);
  expect_same(cell.markup[0], r.markup, "markup");
  ASSERT_EQ(cell.bands.size(), 1u);
  expect_same(cell.bands[0], r.band, "band");
}

Manifest read_back(const Manifest& manifest) {
  return parse_manifest(manifest_text(manifest, "2026-12-28T21:00:00"));
}

TEST(RecordCodec, EveryRecordKindComesBackWithEveryFieldItWrites) {
  const EveryField r = every_field();
  Manifest manifest;
  manifest.files = {r.file};
  manifest.plot_books = {r.book};
  manifest.ui_state = Json{{"sidebar", {{"view", "tree"}}}};
  const Manifest back = read_back(manifest);

  // The one note: the second record of a cell, kept as read.
  ASSERT_EQ(back.flaws.size(), 1u);
  EXPECT_EQ(back.flaws[0].problem,
            "the record names the cell of an earlier record: it is kept as read, not shown");
  ASSERT_EQ(back.files.size(), 1u);
  expect_same(back.files[0], r.file, "file");
  EXPECT_EQ(back.ui_state, manifest.ui_state);
  ASSERT_EQ(back.plot_books.size(), 1u);
  expect_every_field(back.plot_books[0], r);
}

// The save starts from each record the model holds: every field it writes comes out of the save
// as the model held it, and through a file, beside what only the live document holds.
TEST(RecordCodec, TheSaveWritesEveryFieldOfEveryRecordTheModelHolds) {
  const EveryField r = every_field();
  Model model;
  const Id file = model.add_file(r.file);
  Book held = r.book;
  Cell& cell = held.plots->front().grid->plots.front();
  cell.series.front().file = file;
  cell.x_axis_label = "s";
  model.add_book(held);
  SaveInputs inputs;
  inputs.file_id = [file, id = r.file.id](Id uid) {
    return uid == file ? std::optional(id) : std::nullopt;
  };
  const std::vector<Book> saved = saved_books(model, inputs);
  ASSERT_EQ(saved.size(), 1u);
  expect_every_field(saved[0], r);
  EXPECT_FALSE(saved[0].plots->front().grid->plots.front().x_axis_label);

  Manifest manifest;
  manifest.files = {r.file};
  manifest.plot_books = saved;
  const Manifest back = read_back(manifest);
  ASSERT_EQ(back.plot_books.size(), 1u);
  expect_every_field(back.plot_books[0], r);
}

}  // namespace
}  // namespace trazzo::document
