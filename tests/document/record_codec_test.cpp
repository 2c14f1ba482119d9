// Every kind of record a workspace file holds, with every field set away from its default,
// written as a manifest and read back: each comes back as it was. Each record's fields are named
// here by a structured binding, so that a field added to a record fails to build this test until
// it is named: set here, written by to_json and read by parse_manifest (document/codec.cpp), or
// named among those a file never holds (what the program holds while it runs, and what a load
// keeps as read).

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "document/codec.hpp"

namespace trazzo::document {
namespace {

// The fields of each record that a file holds, as a tuple.
auto written(const Series& s) {
  [[maybe_unused]] const auto& [label, enabled, column, display_name, file_id, orphaned, transforms,
                                transforms_as_read, use_timestamp, metadata, datetime_offset,
                                series_type, y_axis2, link_x_files,
                                // never written
                                cached, carried_file, uid, file, unshown, as_read] = s;
  return std::tie(label, enabled, column, display_name, file_id, orphaned, transforms,
                  transforms_as_read, use_timestamp, metadata, datetime_offset, series_type,
                  y_axis2, link_x_files);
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
                                file_metadata, folder, channel_names,
                                // never written: the older layout's flag (its record goes back
                                // as read), the record as read, the uid
                                older_lazy, as_read, uid] = f;
  return std::tie(id, filename, parquet_path, columns, rows, original_path, file_metadata, folder,
                  channel_names);
}

template <class Record>
void expect_same(const Record& back, const Record& record, const char* kind) {
  EXPECT_TRUE(written(back) == written(record)) << "a " << kind << " record";
}

TEST(RecordCodec, EveryRecordKindComesBackWithEveryFieldItWrites) {
  Series series;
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

  Markup markup;
  markup.kind = "VerticalLineAnnotation";
  markup.fields = Json{{"x_position", 12.5}, {"color", {202, 158, 230}}};

  Band band;
  band.base_series_label = "Bus 1 on Y2";
  band.base_series_index = 1;
  band.percentage = 15.0;
  band.mode = "absolute";
  band.absolute = 0.5;
  band.start_time = 2.0;
  band.end_time = 8.0;
  band.mask_enabled = true;

  Module module;
  module.settings = Json{{"module_active", true}, {"module_type", "damping"}};
  module.results_table = Json{{"docked", true}, {"x", 10}, {"y", 12}};
  module.spectrum = Json{{"docked", false}, {"x", 60}, {"y", 70}};

  Cell cell;
  cell.index = 3;
  cell.series = {series};
  cell.axis_limits = AxisLimits{-5.0, 50.0, 0.9, 1.1, std::pair{-20.0, 20.0}};
  cell.y_axis_label = "pu";
  cell.y_axis2_label = "deg";
  cell.title = "Voltages";
  cell.legend = Legend{10, true, true, true, false};
  cell.markup = {markup};
  cell.bands = {band};
  cell.module = module;

  Grid grid;
  grid.rows = 2;
  grid.cols = 3;
  grid.plots = {cell};
  grid.row_ratios = {1.0, 2.0};
  grid.col_ratios = {1.0, 1.5, 2.0};
  grid.time_series_enabled = true;
  grid.unshown_cells = {{1, Json{{"index", 3}, {"title", "a second record of cell 4"}}}};

  Tab tab;
  tab.name = "Currents";
  tab.grid = grid;
  tab.template_block = Json{{"data", {{"rows", 2}}}, {"state", {{"name", "Two rows"}}}};

  Book book;
  book.name = "Book \u00e9";
  book.plots = std::vector{tab};
  book.color = {0.25, 0.5, 0.75, 1.0};

  File file;
  file.id = "file_0";
  file.filename = "feeder.csv";
  file.parquet_path = "files/file_0.parquet";
  file.columns = {"__index__", "V"};
  file.rows = 400;
  file.original_path = "/data/feeder.csv";
  file.file_metadata = Json{{"format", "csv"}};
  file.folder = "Group A";
  file.channel_names = {{"V", "Bus voltage"}};

  Manifest manifest;
  manifest.files = {file};
  manifest.plot_books = {book};
  manifest.ui_state = Json{{"sidebar", {{"view", "tree"}}}};
  const Manifest back = parse_manifest(manifest_text(manifest, "2026-12-28T21:00:00"));

  // The one note: the second record of a cell, kept as read.
  ASSERT_EQ(back.flaws.size(), 1u);
  EXPECT_EQ(back.flaws[0].problem,
            "the record names the cell of an earlier record: it is kept as read, not shown");
  ASSERT_EQ(back.files.size(), 1u);
  expect_same(back.files[0], file, "file");
  EXPECT_EQ(back.ui_state, manifest.ui_state);
  ASSERT_EQ(back.plot_books.size(), 1u);
  expect_same(back.plot_books[0], book, "book");
  ASSERT_TRUE(back.plot_books[0].plots && back.plot_books[0].plots->size() == 1);
  const Tab& tab_back = back.plot_books[0].plots->front();
  expect_same(tab_back, tab, "tab");
  ASSERT_TRUE(tab_back.grid);
  expect_same(*tab_back.grid, grid, "grid");
  ASSERT_EQ(tab_back.grid->unshown_cells.size(), 1u);
  EXPECT_EQ(tab_back.grid->unshown_cells[0].place, 1u);
  EXPECT_EQ(tab_back.grid->unshown_cells[0].as_read, grid.unshown_cells[0].as_read);
  ASSERT_EQ(tab_back.grid->plots.size(), 1u);
  const Cell& cell_back = tab_back.grid->plots[0];
  expect_same(cell_back, cell, "cell");
  ASSERT_TRUE(cell_back.axis_limits && cell_back.legend && cell_back.module);
  expect_same(*cell_back.axis_limits, *cell.axis_limits, "axis limits");
  expect_same(*cell_back.legend, *cell.legend, "legend");
  expect_same(*cell_back.module, module, "module");
  ASSERT_EQ(cell_back.series.size(), 1u);
  expect_same(cell_back.series[0], series, "series");
  ASSERT_EQ(cell_back.markup.size(), 1u);
  expect_same(cell_back.markup[0], markup, "markup");
  ASSERT_EQ(cell_back.bands.size(), 1u);
  expect_same(cell_back.bands[0], band, "band");
}

}  // namespace
}  // namespace trazzo::document
