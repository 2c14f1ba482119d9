// The live document and the plot tabs and cells that show it, without a window: an edit of a
// record shows on its items and comes back in a capture; the records come and go with the
// items.

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/linked_vline.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/bands/band_record.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/bands.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drawn_series.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/menus/markup_edit.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_copies.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_controls.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/cell_records.hpp"
#include "support/fresh_document.hpp"
#include "support/loaded_markup.hpp"
#include "support/plotted_series.hpp"
#include "support/template_mark.hpp"

namespace trazzo::plotting {
namespace {

using document::Axis;
constexpr int kSouthEast = plot::kSouth | plot::kEast;

struct DocumentBinderTest : test::FreshDocumentTest {
  std::shared_ptr<gui::TabBar> books = std::make_shared<gui::TabBar>("books");
  std::shared_ptr<gui::Tab> book = add_plot_book(*books);
  std::shared_ptr<PlotTab> tab = subplot_of(*plot_tabs_in_bar(*find_tab_bar(*book)).front());
  document::Model& model = live_document();

  PlotCell& cell(std::size_t i) const { return *tab->plot_list()[i]; }
  document::Tab captured() const { return captured_with(TabCapture{}); }
  document::Tab captured_with(const TabCapture& how) const {
    return capture_tab(static_cast<const gui::Tab&>(*tab->tab()), how);
  }
  // The cell of a captured tab at `index`; none: the capture left it out, as it holds no more
  // than a new cell.
  static std::optional<document::Cell> cell_at(const document::Tab& record, int index) {
    for (const auto& cell : record.grid->plots)
      if (cell.index == index) return cell;
    return std::nullopt;
  }

  // A line of 101 samples, Y = X over X = 0 .. 100, of the file record `file` when given.
  std::shared_ptr<plot::PlotSeries> add_line(PlotCell& on, const std::string& name,
                                             document::Id file = 0) {
    std::vector<double> x(101);
    std::vector<float> y(101);
    for (std::size_t k = 0; k < x.size(); ++k) y[k] = static_cast<float>(x[k] = double(k));
    return plot_named_record(on, name, name, drawn_series(x, y), {}, file);
  }
  // A band around the series record `series`.
  static document::Band band_on(document::Id series, double percentage) {
    document::Band band;
    band.base_series = series;
    band.percentage = percentage;
    band.start_time = 0.0;
    band.end_time = 100.0;
    return band;
  }
};

TEST_F(DocumentBinderTest, AnEditOfTheDocumentShowsOnTheItemsAndComesBackInACapture) {
  PlotCell& second = cell(1);
  model.set_title(second.record_uid(), "Voltages");
  model.set_axis_label(second.record_uid(), Axis::y1, "kV");
  model.set_axis_label(second.record_uid(), Axis::y2, "MW");
  model.set_axis_label(second.record_uid(), Axis::x, "Custom");
  model.set_legend_visible(second.record_uid(), false);
  model.rename_tab(tab->record_uid(), "Phase A");
  model.set_grid(tab->record_uid(), 2, 3);

  EXPECT_EQ(second.title(), "Voltages");
  EXPECT_EQ(second.axis(plot::AxisSlot::Y1).label, "kV");
  EXPECT_EQ(second.axis(plot::AxisSlot::Y2).label, "MW");
  EXPECT_FALSE(second.legend_visible());
  EXPECT_EQ(tab->tab()->label(), "Phase A");
  EXPECT_EQ(tab->rows(), 2);
  EXPECT_EQ(tab->cols(), 3);
  EXPECT_EQ(tab->rows_stepper().value(), 2);
  EXPECT_TRUE(test::template_marked(*tab));
  // The grid change relabelled the bottom row: the second cell of two rows is at the bottom.
  EXPECT_EQ(second.axis(plot::AxisSlot::X1).label, kSecondsLabel);
  EXPECT_EQ(cell(0).axis(plot::AxisSlot::X1).label, "");
  EXPECT_EQ(document::axis_label(model.cell(cell(0).record_uid()), Axis::x), "");

  const document::Tab record = captured();
  EXPECT_EQ(record.name, "Phase A");
  ASSERT_TRUE(record.grid);
  EXPECT_EQ(record.grid->rows, 2);
  EXPECT_EQ(record.grid->cols, 3);
  ASSERT_TRUE(cell_at(record, 1));
  const document::Cell saved = *cell_at(record, 1);
  EXPECT_EQ(saved.title, "Voltages");
  EXPECT_EQ(saved.y_axis_label, "kV");
  EXPECT_EQ(saved.y_axis2_label, "MW");
  ASSERT_TRUE(saved.legend);
  EXPECT_FALSE(saved.legend->visible);
  EXPECT_FALSE(saved.x_axis_label) << "a workspace keeps no X label";
}

TEST_F(DocumentBinderTest, AViewEditShowsOnTheItemsAndComesBackInACapture) {
  PlotCell& second = cell(1);
  model.set_grid(tab->record_uid(), 2, 2);
  model.set_legend_options(second.record_uid(), {kSouthEast, true, true, true});
  model.set_time_axis(tab->record_uid(), true);
  model.set_grid_ratios(tab->record_uid(), {3, 1}, {1, 2});

  EXPECT_EQ(second.plot_state().legend, (plot::LegendConfig{kSouthEast, true, true, true}));
  EXPECT_EQ(cell(0).plot_state().legend, plot::LegendConfig{});
  EXPECT_TRUE(tab->time_series_enabled());
  EXPECT_EQ(second.axis(plot::AxisSlot::X1).scale, plot::AxisScale::Time);
  EXPECT_EQ(tab->subplots().grid.row_ratios(), (std::vector<double>{3, 1}));
  EXPECT_EQ(tab->subplots().grid.col_ratios(), (std::vector<double>{1, 2}));
  // A resize keeps the ratios of the rows that stay, on the grid as in the record.
  model.set_grid(tab->record_uid(), 3, 2);
  EXPECT_EQ(tab->subplots().grid.row_ratios(), (std::vector<double>{3, 1, 1}));

  const document::Tab record = captured();
  ASSERT_TRUE(record.grid);
  EXPECT_EQ(record.grid->row_ratios, (std::vector<double>{3, 1, 1}));
  EXPECT_EQ(record.grid->col_ratios, (std::vector<double>{1, 2}));
  EXPECT_EQ(record.grid->time_series_enabled, true);
  ASSERT_TRUE(cell_at(record, 1));
  const auto legend = cell_at(record, 1)->legend;
  ASSERT_TRUE(legend);
  EXPECT_EQ(legend->location, kSouthEast);
  EXPECT_TRUE(legend->horizontal && legend->outside && legend->sorted && legend->visible);
}

// What the user changes on the items (the legend menu, a divider's drag) goes to the records.
TEST_F(DocumentBinderTest, TheItemsHandTheirViewChangesToTheirRecords) {
  PlotCell& first = cell(0);
  ASSERT_TRUE(first.legend_chosen);
  first.legend_chosen({plot::kNorth, false, true, false});
  const document::LegendOptions held = document::legend_options(model.cell(first.record_uid()));
  EXPECT_EQ(held, (document::LegendOptions{plot::kNorth, true, false, false}));
  EXPECT_EQ(first.plot_state().legend, (plot::LegendConfig{plot::kNorth, false, true, false}));

  tab->change_subplot_count(1, 2);
  ASSERT_TRUE(tab->subplots().grid.drag_col_divider({0, 0, 300, 100}, 0, 50, 10));
  ASSERT_TRUE(tab->subplots().ratios_dragged);
  tab->subplots().ratios_dragged();
  EXPECT_EQ(model.tab(tab->record_uid()).grid->col_ratios, tab->subplots().grid.col_ratios());
  EXPECT_NE(model.tab(tab->record_uid()).grid->col_ratios, (std::vector<double>{1, 1}));

  tab->set_time_series_enabled(true);
  EXPECT_TRUE(document::time_axis_on(model.tab(tab->record_uid())));
  EXPECT_EQ(first.axis(plot::AxisSlot::X1).scale, plot::AxisScale::Time);
}

// Pan and zoom change a cell's limits every frame and a drag moves a floating window, with no
// write to the record; a capture stores them first, so its record and the cell's hold them.
TEST_F(DocumentBinderTest, AZoomedCellsLimitsAndItsMovedTableReachItsRecordAndTheCapture) {
  PlotCell& first = cell(0);
  const document::Id uid = first.record_uid();
  add_line(first, "V");
  first.axis(plot::AxisSlot::Y2).enabled = true;
  model.configure_module(uid, {{"module_type", "fft"}, {"module_active", true}}, true);
  ASSERT_TRUE(analysis_host(first).results_table());

  auto& state = first.plot_state();
  const auto zoomed = state.wheel({0, 0, 400, 300}, {true, std::nullopt}, {100, 150}, true);
  EXPECT_TRUE(zoomed.test(static_cast<std::size_t>(plot::AxisSlot::X1)));
  analysis_host(first).results_table()->state().docked = false;
  analysis_host(first).results_table()->state().saved_pos = ImVec2{120, 80};
  EXPECT_FALSE(model.cell(uid).axis_limits) << "the view alone changed";

  const document::Cell saved = captured().grid->plots.at(0);
  const auto& x = state.axis(plot::AxisSlot::X1);
  const auto& y1 = state.axis(plot::AxisSlot::Y1);
  const auto& y2 = state.axis(plot::AxisSlot::Y2);
  for (const auto* limits : {&saved.axis_limits, &model.cell(uid).axis_limits}) {
    ASSERT_TRUE(*limits);
    EXPECT_EQ((*limits)->x_min, x.min());
    EXPECT_EQ((*limits)->x_max, x.max());
    EXPECT_EQ((*limits)->y_min, y1.min());
    EXPECT_EQ((*limits)->y_max, y1.max());
    EXPECT_EQ((*limits)->y2, (std::pair{y2.min(), y2.max()}));
  }
  EXPECT_GT(x.min(), 0.0) << "zoomed in on the line's X = 0 .. 100";
  const document::Json place = {{"x", 120}, {"y", 80}, {"visible", true}, {"logical", true}};
  ASSERT_TRUE(saved.module);
  EXPECT_EQ(saved.module->results_table, place);
  EXPECT_EQ(model.cell(uid).module->results_table, place);

  // Once the table is gone, the next capture keeps no place for it.
  model.show_results_table(uid, false);
  EXPECT_FALSE(captured().grid->plots.at(0).module->results_table);
  EXPECT_EQ(model.cell(uid).module->results_table, (document::Json{{"visible", false}}));
}

// A file may hold ratios the grid cannot show: the rebuild keeps what the grid keeps of them,
// in the record as on the grid, and loads the tab; one that holds none keeps none.
TEST_F(DocumentBinderTest, ARebuildKeepsTheRatiosTheGridCanShow) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> rows, cols, shown_rows, shown_cols;
  };
  const Case cases[] = {
      {"as saved", {2, 1}, {1, 3}, {2, 1}, {1, 3}},
      {"none", {}, {}, {1, 1}, {1, 1}},
      {"too many and too few", {2, 1, 5}, {4}, {2, 1}, {4, 1}},
      {"not positive", {-1, nan}, {0, 2}, {1, 1}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document::Tab record;
    auto& grid = record.grid.emplace();
    grid.rows = grid.cols = 2;
    grid.row_ratios = c.rows;
    grid.col_ratios = c.cols;
    std::shared_ptr<PlotTab> loaded;
    ASSERT_NO_THROW(loaded = add_loaded_tab(*find_tab_bar(*book), record, "Loaded", {}));
    loaded->plot_list();
    EXPECT_EQ(loaded->subplots().grid.row_ratios(), c.shown_rows);
    EXPECT_EQ(loaded->subplots().grid.col_ratios(), c.shown_cols);
    // A file that holds no ratios is written with none.
    const document::Tab saved = capture_tab(static_cast<const gui::Tab&>(*loaded->tab()), {});
    EXPECT_EQ(saved.grid->row_ratios, c.rows.empty() ? c.rows : c.shown_rows);
    EXPECT_EQ(saved.grid->col_ratios, c.cols.empty() ? c.cols : c.shown_cols);
  }
}

TEST_F(DocumentBinderTest, ACommandFromTheItemsEditsTheRecordsOfTheirUids) {
  commands::bus().dispatch(plotting::tab_command<SetYLabelCommand>(
      tab->record_uid(), tab->plot_list()[2]->record_uid(), "pu"));
  EXPECT_EQ(document::axis_label(model.cell(cell(2).record_uid()), Axis::y1), "pu");
  EXPECT_EQ(cell(2).axis(plot::AxisSlot::Y1).label, "pu");
  commands::bus().undo(tab->record_uid());
  EXPECT_EQ(cell(2).axis(plot::AxisSlot::Y1).label, "");
}

// A tab restored lazily sets its grid when its cells are made: a grid command on it first
// makes them, so that it keeps the count it leaves out and undoes to the restored grid.
TEST_F(DocumentBinderTest, AGridCommandOnATabNotYetBuiltActsOnTheRestoredGrid) {
  document::Tab record;
  record.name = "Currents";
  record.grid.emplace();
  record.grid->rows = 3;
  record.grid->cols = 2;
  auto waiting =
      add_rebuilt_tab(*book, *find_tab_bar(*book), record, std::make_shared<const FileUids>());
  ASSERT_TRUE(waiting);
  ASSERT_FALSE(waiting->cells_built());
  commands::bus().dispatch(plotting::tab_command<SetGridCommand>(
      waiting->record_uid(), waiting->record_uid(), 2, std::nullopt));
  const auto size = [&] {
    const document::Grid& grid = *model.tab(waiting->record_uid()).grid;
    return std::pair(grid.rows, grid.cols);
  };
  EXPECT_EQ(size(), std::pair(2, 2));
  EXPECT_EQ(waiting->cols(), 2);
  commands::bus().undo(waiting->record_uid());
  EXPECT_EQ(size(), std::pair(3, 2));
  EXPECT_EQ(waiting->rows(), 3);
}

TEST_F(DocumentBinderTest, AModuleEditShowsOnTheCellAndTheCellWritesItsModuleThroughTheRecord) {
  PlotCell& first = cell(0);
  const document::Id uid = first.record_uid();
  model.configure_module(
      uid, {{"module_type", "fft"}, {"module_active", true}, {"start_time", 1.5}}, true);
  EXPECT_TRUE(analysis_host(first).has_analysis_module());
  EXPECT_EQ(analysis_host(first).analysis_module_type(), "fft");
  EXPECT_TRUE(analysis_host(first).stats_overlay());
  EXPECT_EQ(analysis_host(first).analysis_config().real("start_time"), 1.5);

  model.show_results_table(uid, false);
  EXPECT_FALSE(analysis_host(first).stats_overlay());
  // A drag of a window line writes the record, which the cell then shows.
  analysis_host(first).window_lines().set_window_time_live("end_time", 4.0, false);
  EXPECT_EQ(document::module_settings(model.cell(uid)).at("end_time"), 4.0);
  EXPECT_EQ(analysis_host(first).analysis_config().real("end_time"), 4.0);

  const document::Cell saved = captured().grid->plots.at(0);
  ASSERT_TRUE(saved.module && saved.module->settings);
  EXPECT_EQ(saved.module->settings->at("module_type"), "fft");
  EXPECT_EQ(saved.module->settings->at("start_time"), 1.5);
  EXPECT_EQ(saved.module->settings->at("end_time"), 4.0);
  EXPECT_FALSE(saved.module->results_table) << "a hidden table keeps no place";

  model.configure_module(uid, {{"module_active", false}});
  EXPECT_FALSE(analysis_host(first).has_analysis_module());
  EXPECT_FALSE(analysis_host(first).stats_overlay());
  EXPECT_FALSE(analysis_host(cell(1)).has_analysis_module());
}

TEST_F(DocumentBinderTest, ABandRecordOfTheDocumentMakesReshapesAndRemovesItsBandItem) {
  PlotCell& first = cell(0);
  auto line = add_line(first, "Voltage");
  const document::Id cell_uid = first.record_uid();
  const document::Id band = model.add_band(cell_uid, band_on(series_record_uid(*line), 15.0));

  auto bands = confidence_bands_of(*line);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0]->label(), "Voltage \u00b115%");
  EXPECT_EQ(band_record(*bands[0])->record_uid, band);

  document::Band wider = band_on(series_record_uid(*line), 25.0);
  wider.mask_enabled = true;
  model.set_band(band, wider);
  EXPECT_EQ(bands[0]->label(), "Voltage \u00b125%");
  EXPECT_EQ(band_params(*band_record(*bands[0])).percentage, 25.0);
  EXPECT_TRUE(band_record(*bands[0])->downsample->shape.load()->window) << "drawn masked";
  // The capture reads the record.
  const document::Tab record = captured();
  const auto& saved = record.grid->plots.at(0).bands;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].percentage, 25.0);
  EXPECT_TRUE(saved[0].mask_enabled);
  EXPECT_EQ(saved[0].base_series_label, "Voltage") << "a capture names the series as a file does";

  // A command edits the record, which the item shows.
  commands::bus().dispatch(tab_command<ConfigureConfidenceBandCommand>(
      tab->record_uid(), band, std::nullopt, BandValues{{"percentage", 5.0}}));
  EXPECT_EQ(model.band(band).percentage, 5.0);
  EXPECT_EQ(bands[0]->label(), "Voltage \u00b15%");

  model.remove_band(band);
  EXPECT_TRUE(confidence_bands_of(*line).empty());
  EXPECT_EQ(bands[0]->parent(), nullptr);
}

TEST_F(DocumentBinderTest, ABandTakenOffWithItsSeriesComesBackToItsPlaceInTheCellsRecords) {
  PlotCell& first = cell(0);
  auto a = add_line(first, "A");
  auto b = add_line(first, "B");
  BandArgs args;
  add_confidence_band(*tab, *a, args);
  args.percentage = 20.0;
  add_confidence_band(*tab, *b, args);
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& band : model.cell(first.record_uid()).bands)
      out.push_back(model.series(band.base_series).label);
    return out;
  };
  ASSERT_EQ(labels(), (std::vector<std::string>{"A", "B"}));

  const auto taken = take_bands(confidence_bands_of(*a));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"B"}));
  restore_bands(*a, taken);
  EXPECT_EQ(labels(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(confidence_bands_of(*a), taken) << "the same item stands again";
}

// The records of a cell's markup, and the fields of each kind as its record keeps them.
std::vector<std::pair<std::string, document::Json>> markup_fields(const document::Cell& cell) {
  std::vector<std::pair<std::string, document::Json>> out;
  for (const document::Markup& m : cell.markup) out.emplace_back(m.kind, m.fields);
  return out;
}

TEST_F(DocumentBinderTest, MarkupRecordsMakeMoveAndRemoveTheirItemsAsTheirKindsRebuildThem) {
  using document::Json;
  PlotCell& first = cell(0);
  const document::Id uid = first.record_uid();
  struct Case {
    const char* kind;
    Json fields;
    Json moved;  // the same record after a move, a new text or a new style
  };
  const Case cases[] = {
      {"VerticalLineAnnotation",
       {{"x_position", 2.5}, {"color", {10, 20, 30}}, {"show_intersections", true}},
       {{"x_position", 4.0}, {"color", {10, 20, 30}}, {"show_intersections", false}}},
      {"HorizontalLineAnnotation",
       {{"y_position", 0.5}, {"color", {1, 2, 3}}, {"show_intersections", true}, {"y_axis", "Y2"}},
       {{"y_position", 0.75},
        {"color", {4, 5, 6}},
        {"show_intersections", true},
        {"y_axis", "Y1"}}},
      {"DragPoint",
       {{"x", 1.0}, {"y", 2.0}, {"text", "Trip"}, {"color", {9, 8, 7, 255}}, {"radius", 3.0}},
       {{"x", 1.5}, {"y", 2.5}, {"text", "Reclose"}, {"color", {9, 8, 7, 255}}, {"radius", 3.0}}},
      {"LinkedVLine",
       {{"x_position", 3.0}, {"shared_line_id", "linked_vline_900"}, {"show_intersections", true}},
       {{"x_position", 6.0}, {"shared_line_id", "linked_vline_900"}, {"show_intersections", true}}},
      {"PlotAnnotation",
       {{"x", 0.25}, {"y", 0.5}, {"text", "Fault"}},
       {{"x", 0.5}, {"y", 0.75}, {"text", "Cleared"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const document::Id markup = model.add_markup(uid, {c.kind, c.fields});
    // What the items show comes back in a capture as the record holds it.
    EXPECT_EQ(markup_fields(captured().grid->plots.at(0)),
              (std::vector<std::pair<std::string, Json>>{{c.kind, c.fields}}));
    model.set_markup_fields(markup, c.moved);
    EXPECT_EQ(markup_fields(captured().grid->plots.at(0)),
              (std::vector<std::pair<std::string, Json>>{{c.kind, c.moved}}));
    model.remove_markup(markup);
    EXPECT_FALSE(cell_at(captured(), 0)) << "the cell holds no more than a new one";
    // Nothing of the item stays: no container, no axis tag, no crossing label.
    EXPECT_TRUE(annotation_items<plot::DrawInPlot>(first).empty());
    EXPECT_TRUE(annotation_items<plot::AxisTag>(first).empty());
    EXPECT_TRUE(annotation_items<plot::PlotAnnotation>(first).empty());
  }
}

TEST_F(DocumentBinderTest, AMarkupRecordItsKindCannotRebuildShowsNothingUntilItIsRewritten) {
  PlotCell& first = cell(0);
  const document::Id markup = model.add_markup(
      first.record_uid(), {"VerticalLineAnnotation", {{"x_position", "not a number"}}});
  EXPECT_TRUE(model.holds_markup(markup));
  EXPECT_TRUE(annotation_items<plot::DrawInPlot>(first).empty());
  // Rewritten to what its kind can rebuild, it shows.
  model.set_markup_fields(markup, {{"x_position", 2.0}});
  ASSERT_EQ(annotation_items<VerticalLineAnnotation>(first).size(), 1u);
  EXPECT_EQ(annotation_items<VerticalLineAnnotation>(first)[0]->position(), 2.0);
  model.remove_markup(markup);
  EXPECT_TRUE(annotation_items<plot::DrawInPlot>(first).empty());
}

TEST_F(DocumentBinderTest, AMovedLineIsTheSameItemInItsNewPlace) {
  PlotCell& first = cell(0);
  const document::Id markup = model.add_markup(
      first.record_uid(),
      {"VerticalLineAnnotation", {{"x_position", 1.0}, {"show_intersections", true}}});
  const auto before = annotation_items<VerticalLineAnnotation>(first);
  ASSERT_EQ(before.size(), 1u);
  model.set_markup_fields(markup, {{"x_position", 7.0}, {"show_intersections", true}});
  const auto after = annotation_items<VerticalLineAnnotation>(first);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[0]->position(), 7.0);
}

// What the markup items do on their own (a menu's Delete and switch of labels, a number typed
// in the menu) writes their records, which the items then show.
TEST_F(DocumentBinderTest, TheMarkupItemsOwnEditsWriteTheirRecords) {
  using document::Json;
  install_markup_edit();  // a line's typed position is a move step
  PlotCell& first = cell(0);
  PlotCell& second = cell(1);
  // Each cell's records, as "<kind> <show_intersections or the position>".
  const auto records = [&](const PlotCell& c) {
    std::vector<std::string> out;
    for (const document::Markup& m : model.cell(c.record_uid()).markup)
      out.push_back(m.kind + " " +
                    (m.fields.contains("y_position")
                         ? m.fields["y_position"].dump()
                         : m.fields.value("show_intersections", Json()).dump()));
    return out;
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> first, second;
  };
  const Case cases[] = {
      {"a vertical line's Delete",
       [&] {
         add_vertical_line(first, 2.0);
         annotation_items<VerticalLineAnnotation>(first).at(0)->delete_line();
       },
       {},
       {}},
      {"a vertical line's switch of its labels",
       [&] {
         add_vertical_line(first, 2.0);
         annotation_items<VerticalLineAnnotation>(first).at(0)->toggle_intersections();
         EXPECT_FALSE(annotation_items<VerticalLineAnnotation>(first).at(0)->show_intersections());
       },
       {"VerticalLineAnnotation false"},
       {}},
      {"a horizontal line's typed position",
       [&] {
         add_horizontal_line(first, 4.0);
         auto items = annotation_items<HorizontalLineAnnotation>(first).at(0)->context_menu_items();
         items[0].input_callback(4.5);
         items[0].commit_callback(4.0, 4.5);
       },
       {"HorizontalLineAnnotation 4.5"},
       {}},
      {"a text label's Delete",
       [&] {
         add_annotation(first, {1.0, 2.0}, "Trip");
         annotation_items<DragPoint>(first).at(0)->delete_point();
       },
       {},
       {}},
      {"a linked line's Delete All Linked Lines",
       [&] {
         add_linked_vertical_line(first, 3.0);
         annotation_items<LinkedVLine>(second).at(0)->delete_all_linked();
       },
       {},
       {}},
      {"a linked copy's switch of its labels",
       [&] {
         add_linked_vertical_line(first, 3.0);
         annotation_items<LinkedVLine>(second).at(0)->toggle_intersections();
         EXPECT_FALSE(annotation_items<LinkedVLine>(second).at(0)->show_intersections());
       },
       {"LinkedVLine true"},
       {"LinkedVLine false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(records(first), c.first);
    EXPECT_EQ(records(second), c.second);
    // The next case starts from empty cells.
    for (const auto& each : tab->plot_list())
      for (const document::Markup& m : std::vector(model.cell(each->record_uid()).markup))
        model.remove_markup(m.uid);
  }
}

// A theme switch gives the lines and labels of a cell the colours of their kinds' cycles by
// writing their records.
TEST_F(DocumentBinderTest, AThemeSwitchRecoloursTheMarkupRecords) {
  PlotCell& first = cell(0);
  add_vertical_line(first, 1.0);
  add_vertical_line(first, 2.0);
  add_annotation(first, {1.0, 1.0}, "Trip");
  for (const document::Markup& m : std::vector(model.cell(first.record_uid()).markup))
    model.set_markup_fields(m.uid, with_field(m.fields, "color", {9, 9, 9}));
  EXPECT_EQ(annotation_items<VerticalLineAnnotation>(first).at(1)->color(),
            (plot::Rgba{9, 9, 9, 255}));
  refresh_plot_markup(first);
  const auto& records = model.cell(first.record_uid()).markup;
  EXPECT_EQ(stored_color(records[0].fields), cycle_entry(vline_colors(), 0));
  EXPECT_EQ(stored_color(records[1].fields), cycle_entry(vline_colors(), 1));
  EXPECT_EQ(stored_color(records[2].fields), cycle_entry(accent_colors(), 0));
  EXPECT_EQ(annotation_items<VerticalLineAnnotation>(first).at(1)->color(),
            cycle_entry(vline_colors(), 1));
  EXPECT_EQ(annotation_items<DragPoint>(first).at(0)->label_item()->bg(),
            cycle_entry(accent_colors(), 0));
}

// A rebuild (a workspace load, a tab copy) puts the records into the cell's record, each under
// a uid of its own, in the form a save writes.
TEST_F(DocumentBinderTest, RebuiltMarkupIsTheCellsOwnRecordsInTheFormASaveWrites) {
  add_vertical_line(cell(0), 2.0);
  const auto source = model.cell(cell(0).record_uid()).markup;
  std::vector<document::Markup> older = source;
  older[0].fields.erase("color");
  test::load_markup(cell(1), older);
  test::load_markup(cell(2), older);
  for (const std::size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    const auto& rebuilt = model.cell(cell(i).record_uid()).markup;
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].fields, source[0].fields);
    EXPECT_NE(rebuilt[0].uid, source[0].uid);
    EXPECT_EQ(annotation_items<VerticalLineAnnotation>(cell(i)).size(), 1u);
  }
}

TEST_F(DocumentBinderTest, TheRecordsComeAndGoWithTheirItems) {
  const document::Id book_uid = book->data<BookTabData>()->record->uid();
  const document::Id tab_uid = tab->record_uid();
  ASSERT_TRUE(model.holds_book(book_uid));
  const auto& tabs = *model.book(book_uid).plots;
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0].uid, tab_uid);
  EXPECT_EQ(tabs[0].name, "Plot 1");
  // A new tab's record holds its cells' records before the cells are made; each cell adopts
  // the record of its place.
  ASSERT_FALSE(tab->cells_built());
  std::vector<document::Id> recorded;
  for (const document::Cell& c : model.tab(tab_uid).grid->plots) recorded.push_back(c.uid);
  ASSERT_EQ(recorded.size(), std::size_t{kCellCount});
  EXPECT_EQ(bound_cell(recorded[0]), nullptr) << "no item before the cells are made";
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cell(i).record_uid(), recorded[i]);
    EXPECT_EQ(bound_cell(recorded[i]), &cell(i));
    EXPECT_EQ(model.cell(recorded[i]).index, static_cast<int>(i));
  }
  EXPECT_EQ(model.tab(tab_uid).grid->plots.size(), std::size_t{kCellCount});
  const document::Id cell_uid = cell(14).record_uid();
  EXPECT_EQ(model.tab_of_cell(cell_uid), tab_uid);

  close_tab(static_cast<gui::Tab&>(*tab->tab()));
  tab.reset();
  EXPECT_FALSE(model.holds_tab(tab_uid));
  EXPECT_FALSE(model.holds_cell(cell_uid));
  EXPECT_EQ(bound_tab(tab_uid), nullptr);
  EXPECT_EQ(bound_cell(cell_uid), nullptr);

  book->remove();
  book.reset();
  EXPECT_FALSE(model.holds_book(book_uid));
}

// The cell records of a tab come before its cells: what they hold when the cells are made shows
// on them, a bare tab record gets the cell records it lacks, a tab restored lazily holds its
// cell records while it waits, and a cell item is made only for a record the document holds.
TEST_F(DocumentBinderTest, ACellItemShowsTheRecordItAdoptsWhichTheTabRecordHeldBefore) {
  const auto cell_uids = [&](document::Id tab_uid) {
    std::vector<document::Id> uids;
    for (const document::Cell& c : model.tab(tab_uid).grid->plots) uids.push_back(c.uid);
    return uids;
  };
  const auto item_uids = [](const PlotTab& widget) {
    std::vector<document::Id> uids;
    for (const auto& c : widget.plot_list()) uids.push_back(c->record_uid());
    return uids;
  };

  const document::Id feeder = model.add_tab(book_uid(*book), new_tab_record("Feeder"));
  PlotTab& waiting = *bound_tab(feeder);
  ASSERT_FALSE(waiting.cells_built());
  const std::vector<document::Id> before = cell_uids(feeder);
  ASSERT_EQ(before.size(), std::size_t{kCellCount});
  model.set_title(before[1], "Bus 1");
  model.set_axis_label(before[1], Axis::y1, "kV");
  model.set_axis_label(before[1], Axis::y2, "MW");
  model.set_legend_visible(before[1], false);
  model.set_legend_options(before[1], {kSouthEast, true, false, true});
  EXPECT_EQ(item_uids(waiting), before);
  PlotCell& shown = *waiting.plot_list()[1];
  EXPECT_EQ(shown.title(), "Bus 1");
  EXPECT_EQ(shown.axis(plot::AxisSlot::Y1).label, "kV");
  EXPECT_EQ(shown.axis(plot::AxisSlot::Y2).label, "MW");
  EXPECT_TRUE(shown.plot_state().no_legend);
  EXPECT_EQ(shown.plot_state().legend, (plot::LegendConfig{kSouthEast, false, true, true}));
  EXPECT_EQ(waiting.plot_list()[2]->title(), "");
  // The module settings a made cell starts from are its record's, which a save writes.
  EXPECT_EQ(document::module_settings(model.cell(before[2])),
            settings_json(analysis_host(*waiting.plot_list()[2]).analysis_config().values()));
  EXPECT_EQ(document::module_settings(model.cell(before[2])),
            settings_json(AnalysisConfig().values()));

  const document::Id bare = model.add_tab(book_uid(*book), {});
  const std::vector<document::Id> made = item_uids(*bound_tab(bare));
  EXPECT_EQ(made, cell_uids(bare));
  EXPECT_EQ(made.size(), std::size_t{kCellCount});

  document::Tab saved;
  saved.name = "Restored";
  saved.grid.emplace().plots.emplace_back().title = "Saved title";
  auto restored =
      add_rebuilt_tab(*book, *find_tab_bar(*book), saved, std::make_shared<const FileUids>());
  ASSERT_TRUE(restored);
  ASSERT_FALSE(restored->cells_built());
  const std::vector<document::Id> held = cell_uids(restored->record_uid());
  EXPECT_EQ(held.size(), std::size_t{kCellCount});
  EXPECT_EQ(item_uids(*restored), held);
  EXPECT_EQ(restored->plot_list()[0]->title(), "Saved title");

  EXPECT_THROW(PlotCell(*tab, document::new_id()), document::UnknownRecord);
}

// The live record of a loaded series, from the saved record alone: what the file holds, and no
// more, so that a save of it unchanged writes what the file holds.
TEST(RebuiltSeriesRecord, HoldsTheSavedSeriesInTheFormTheLiveDocumentKeeps) {
  struct Case {
    const char* name;
    std::function<void(document::Series& saved)> set;
    std::function<void(const document::Series& live)> check;
  };
  const Case cases[] = {
      {"the name and column as saved", [](auto& saved) { saved.column = "V"; },
       [](const auto& live) {
         EXPECT_FALSE(live.display_name);
         EXPECT_EQ(live.column, "V");
       }},
      {"the type", [](auto& saved) { saved.series_type = SeriesType::Stairs; },
       [](const auto& live) { EXPECT_EQ(live.series_type, SeriesType::Stairs); }},
      {"the factors, those not saved at their identity",
       [](auto& saved) {
         saved.transforms = document::TransformValues{.y_mult = 2.0};
         saved.transforms_as_read = document::Json{{"y_mult", 2.0}};
       },
       [](const auto& live) {
         EXPECT_EQ(live.transforms, (document::TransformValues{.y_mult = 2.0}));
         EXPECT_TRUE(live.transforms_as_read.is_null());
       }},
      {"no factors, none", [](auto& saved) { saved.transforms.reset(); },
       [](const auto& live) { EXPECT_FALSE(live.transforms); }},
      {"the switch and offset as saved",
       [](auto& saved) {
         saved.use_timestamp = true;
         saved.datetime_offset = 5.0;
       },
       [](const auto& live) {
         EXPECT_EQ(live.use_timestamp, true);
         EXPECT_EQ(live.datetime_offset, 5.0);
       }},
      {"shown, axis and link as saved",
       [](auto& saved) {
         saved.enabled = false;
         saved.y_axis2 = true;
         saved.link_x_files = true;
       },
       [](const auto& live) {
         EXPECT_FALSE(live.enabled);
         EXPECT_TRUE(live.y_axis2);
         EXPECT_TRUE(live.link_x_files);
       }},
  };
  const std::string label = "Bus 1 voltage";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document::Series saved;
    saved.label = label;
    c.set(saved);
    const document::Series live = rebuilt_series_record(saved, 7);
    EXPECT_EQ(live.label, label);
    EXPECT_EQ(live.file, 7u);
    EXPECT_NE(live.uid, saved.uid);
    c.check(live);
  }
}

// A saved record given its data keeps its timestamp switch and its offset as saved; one whose
// column the table lacks is left as read, and a column of text fails the read (the load then
// keeps the record as read), though drawing it would come later.
TEST(ReadSeriesData, KeepsTheRecordsTimeFieldsAsSaved) {
  std::vector<data::Field> fields;
  fields.push_back(
      {std::string(data::index_column_name), data::make_column(std::vector<double>{0, 1})});
  fields.push_back({"V", data::make_column(std::vector<float>{1, 2})});
  data::StringValues texts;
  texts.push_back("on");
  texts.push_back("off");
  fields.push_back({"S", std::make_shared<data::Column>(data::ColumnValues{std::move(texts)})});
  const auto table = std::make_shared<const data::Dataset>(std::move(fields));
  struct Case {
    const char* name;
    std::string column;
    std::optional<double> offset;
    bool read;
    std::optional<double> offset_after;
  };
  const Case cases[] = {
      {"no offset stays none", "V", std::nullopt, true, std::nullopt},
      {"the saved offset kept", "V", 5.0, true, 5.0},
      {"a column the table lacks", "W", std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document::Series saved;
    saved.column = c.column;
    saved.use_timestamp = true;
    saved.datetime_offset = c.offset;
    read_series_data(saved, table, data::DatasetMetadata{});
    EXPECT_EQ(saved.cached != nullptr, c.read);
    EXPECT_EQ(saved.use_timestamp, true);
    EXPECT_EQ(saved.datetime_offset, c.offset_after);
  }
  document::Series text;
  text.column = "S";
  EXPECT_ANY_THROW(read_series_data(text, table, data::DatasetMetadata{}));
}

// The series records of a loaded tab hold no draw data until the tab is shown: the records of
// one column share that column's source, which builds its pyramid when an item first draws it,
// for every item of that column. A tab never shown builds none.
TEST_F(DocumentBinderTest, ALoadedTabsSeriesDrawDataIsBuiltWhenShownOncePerColumn) {
  constexpr std::size_t rows = 500;
  std::vector<double> x(rows);
  std::vector<float> wave(rows);
  std::vector<double> ramp(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    x[i] = static_cast<double>(i) * 0.01;
    wave[i] = static_cast<float>(std::sin(x[i]));
    ramp[i] = static_cast<double>(i);
  }
  std::vector<data::Field> fields;
  fields.push_back({std::string(data::index_column_name), data::make_column(x)});
  fields.push_back({"V", data::make_column(wave)});
  fields.push_back({"R", data::make_column(ramp)});  // 64-bit, narrowed when drawn
  fields.push_back({"H", data::make_column(wave)});
  const auto table = std::make_shared<const data::Dataset>(std::move(fields));
  // A saved tab whose first cell shows `columns`, each `times` times, read as a load reads it.
  const auto saved_tab = [&](const std::vector<std::string>& columns, std::size_t times) {
    document::Tab saved;
    saved.name = "Saved";
    document::Cell& cell = saved.grid.emplace().plots.emplace_back();
    for (std::size_t k = 0; k < times; ++k)
      for (const auto& column : columns) {
        document::Series& series = cell.series.emplace_back();
        series.column = column;
        series.label = column + " " + std::to_string(k);
        series.file_id = "file_0";
        read_series_data(series, table, data::DatasetMetadata{});
      }
    return saved;
  };
  const auto sources_of = [](const document::Tab& saved) {
    // How many sources the records read, and how many of them hold a pyramid.
    std::set<const SeriesDrawData*> sources, built;
    for (const auto& series : saved.grid->plots[0].series) {
      sources.insert(series.cached.get());
      if (series.cached->pyramid()) built.insert(series.cached.get());
    }
    return std::pair(sources.size(), built.size());
  };
  const document::Tab shown = saved_tab({"V", "R"}, 50);
  const document::Tab never_shown = saved_tab({"H"}, 100);
  EXPECT_EQ(sources_of(shown), std::pair(std::size_t{2}, std::size_t{0}));
  EXPECT_EQ(sources_of(never_shown), std::pair(std::size_t{1}, std::size_t{0}));

  const auto files = std::make_shared<const FileUids>(FileUids{{"file_0", 0}});
  const auto shown_tab = add_rebuilt_tab(*book, *find_tab_bar(*book), shown, files);
  const auto waiting = add_rebuilt_tab(*book, *find_tab_bar(*book), never_shown, files);
  ASSERT_TRUE(shown_tab && waiting);
  EXPECT_EQ(sources_of(shown).second, 0u) << "a tab not shown yet builds nothing";
  const auto lines = plot_lines(*shown_tab->plot_list()[0]);
  ASSERT_EQ(lines.size(), 100u);
  std::map<std::string, std::set<const Pyramid*>> pyramids;
  for (const auto& line : lines) {
    const auto data = draw_data_of(*line);
    ASSERT_TRUE(data && data->pyramid() && !data->pyramid()->empty()) << line->label();
    EXPECT_EQ(data->pyramid()->finest()->size(), rows) << line->label();
    pyramids[series_column(*line)].insert(data->pyramid().get());
  }
  EXPECT_EQ(pyramids["V"].size(), 1u) << "the items of one column share its pyramid";
  EXPECT_EQ(pyramids["R"].size(), 1u);
  EXPECT_EQ(sources_of(shown).second, 2u);
  EXPECT_EQ(sources_of(never_shown).second, 0u) << "the tab never shown holds no pyramid";
  EXPECT_FALSE(waiting->cells_built());
}

// What a tab restored from a saved record starts with: the saved layout where a rebuild would
// write it, the rest as a new tab holds it.
TEST(RestoredTabRecord, HoldsTheSavedLayoutTheRebuildWrites) {
  const auto cell_at = [](int index, std::optional<std::string> title) {
    document::Cell cell;
    cell.index = index;
    cell.title = std::move(title);
    return cell;
  };
  struct Case {
    const char* what;
    std::function<void(document::Grid&)> saved;
    std::function<void(const document::Tab&)> check;
  };
  const Case cases[] = {
      {"a size and ratios",
       [](document::Grid& g) {
         g.rows = 2, g.cols = 3;
         g.row_ratios = {1.0, 3.0};
         g.col_ratios = {2.0, 1.0, 1.0};
       },
       [](const document::Tab& t) {
         EXPECT_EQ(std::pair(t.grid->rows, t.grid->cols), std::pair(2, 3));
         EXPECT_EQ(t.grid->row_ratios, (std::vector<double>{1.0, 3.0}));
         EXPECT_EQ(t.grid->col_ratios, (std::vector<double>{2.0, 1.0, 1.0}));
       }},
      {"a size past the grid's bounds and ratios of another count",
       [](document::Grid& g) {
         g.rows = 9, g.cols = 0;
         g.row_ratios = {2.0};
       },
       [](const document::Tab& t) {
         EXPECT_EQ(std::pair(t.grid->rows, t.grid->cols), std::pair(plot::kMaxSubplotRows, 1));
         EXPECT_EQ(t.grid->row_ratios.size(), std::size_t{plot::kMaxSubplotRows});
         EXPECT_TRUE(t.grid->col_ratios.empty()) << "none read, none held: an even share";
       }},
      {"the time axis", [](document::Grid& g) { g.time_series_enabled = true; },
       [](const document::Tab& t) { EXPECT_TRUE(document::time_axis_on(t)); }},
      {"cells by their index, empty texts and places outside the grid left out",
       [&](document::Grid& g) {
         g.plots = {cell_at(3, "Bus 4"), cell_at(0, ""), cell_at(kCellCount, "None"),
                    cell_at(-1, "None")};
         g.plots[0].y_axis_label = "kV";
         g.plots[0].y_axis2_label = "";
         g.plots[0].legend = document::Legend{kSouthEast, true, false, true, false};
       },
       [](const document::Tab& t) {
         const auto& cells = t.grid->plots;
         ASSERT_EQ(cells.size(), std::size_t{kCellCount});
         EXPECT_EQ(document::title_of(cells[3]), "Bus 4");
         EXPECT_EQ(document::axis_label(cells[3], Axis::y1), "kV");
         EXPECT_FALSE(document::legend_visible(cells[3]));
         EXPECT_EQ(document::legend_options(cells[3]),
                   (document::LegendOptions{kSouthEast, true, false, true}));
         const document::Cell fresh = new_cell_record(0);
         EXPECT_EQ(document::legend_options(cells[0]), document::legend_options(fresh));
         for (const auto& cell : cells) EXPECT_NE(document::title_of(cell), "None");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    document::Tab saved;
    saved.name = "Saved";
    c.saved(saved.grid.emplace());
    const document::Tab record = restored_tab_record(saved, "Saved Copy");
    EXPECT_EQ(record.name, "Saved Copy");
    EXPECT_NE(record.uid, saved.uid);
    c.check(record);
  }
}

// A tab copy and a tab read from a workspace file are their records first: when the binder
// hears the new record it holds the source's layout already, and the items show it.
TEST_F(DocumentBinderTest, ACopiedOrLoadedTabsRecordHoldsItsLayoutBeforeItsItemsAreMade) {
  model.set_grid(tab->record_uid(), 2, 2);
  model.set_grid_ratios(tab->record_uid(), {1.0, 2.0}, {3.0, 1.0});
  cell(1).set_title("Bus 2");
  cell(1).set_axis_label(Axis::y1, "kV");
  const document::Tab source = captured();

  struct Seen {
    int rows = 0, cols = 0;
    std::vector<double> row_ratios;
    std::string title, label;
  };
  std::vector<Seen> seen;
  auto hearing = model.subscribe([&](const document::Change& change) {
    if (const auto* added = std::get_if<document::TabAdded>(&change)) {
      const document::Tab& record = model.tab(added->tab);
      const document::Cell& second = record.grid->plots.at(1);
      seen.push_back({record.grid->rows, record.grid->cols, record.grid->row_ratios,
                      document::title_of(second), document::axis_label(second, Axis::y1)});
    }
  });
  const auto copy = recreate_plot_in_tab_bar(*find_tab_bar(*book), source, "Plot 1 Copy",
                                             std::nullopt, std::nullopt, {});
  const auto loaded =
      add_rebuilt_tab(*book, *find_tab_bar(*book), source, std::make_shared<const FileUids>());
  ASSERT_TRUE(copy);
  ASSERT_TRUE(loaded);
  ASSERT_FALSE(loaded->cells_built());
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(std::pair(s.rows, s.cols), std::pair(2, 2));
    EXPECT_EQ(s.row_ratios, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(s.title, "Bus 2");
    EXPECT_EQ(s.label, "kV");
  }
  for (const auto& made : {copy, loaded}) {
    EXPECT_EQ(made->rows(), 2);
    EXPECT_EQ(made->subplots().grid.col_ratios(), (std::vector<double>{3.0, 1.0}));
    EXPECT_EQ(made->plot_list()[1]->title(), "Bus 2");
    EXPECT_EQ(made->plot_list()[1]->axis(plot::AxisSlot::Y1).label, "kV");
  }
  EXPECT_EQ(copy->tab()->label(), "Plot 1 Copy");
}

// A book's colour comes from the theme by its place, on the item; a capture stores it in the
// record and writes it from there, whatever colour a file gave the record.
TEST_F(DocumentBinderTest, ABooksShownColourReachesItsRecordAndTheCapture) {
  const document::Id uid = book_uid(*book);
  model.store_book_color(uid, {0.1, 0.2, 0.3, 1.0});  // as a file's record may hold
  auto* data = book->data<BookTabData>();
  ASSERT_NE(data, nullptr);
  data->book_color = ImVec4(0.5f, 0.25f, 0.75f, 1.0f);  // as a theme switch shows

  const auto captured_books = capture_books(TabCapture{});
  ASSERT_EQ(captured_books.size(), 1u);
  const std::vector<double> shown{0.5, 0.25, 0.75, 1.0};
  EXPECT_EQ(captured_books[0].color, shown);
  EXPECT_EQ(model.book(uid).color, shown);
}

TEST_F(DocumentBinderTest, BooksAndPlotTabsAreFoundThroughTheirRecordsInTheirOrder) {
  auto second_book = add_plot_book(*books, "Second");
  auto second_plot = add_subplot(*plot_tab_bar_of(*second_book), "Plot 2");
  auto third_plot = add_subplot(*plot_tab_bar_of(*book), "Plot 2");
  auto other_bar = std::make_shared<gui::TabBar>("other books");
  auto elsewhere = add_plot_book(*other_bar);
  const auto first_plot = subplot_of(*plot_tabs_in_bar(*plot_tab_bar_of(*second_book)).front());

  EXPECT_EQ(bound_books(books.get()), (std::vector<std::shared_ptr<gui::Tab>>{book, second_book}));
  EXPECT_EQ(bound_book(book_uid(*elsewhere)), elsewhere);
  EXPECT_EQ(book_uid(*tab->tab()), document::Id{0}) << "a plot tab is no book";
  EXPECT_EQ(bound_tabs_of_book(book_uid(*second_book)),
            (std::vector<std::shared_ptr<PlotTab>>{first_plot, second_plot}));
  EXPECT_EQ(bound_plot_tabs(books.get()),
            (std::vector<std::shared_ptr<PlotTab>>{tab, third_plot, first_plot, second_plot}));
  EXPECT_EQ(bound_book_of(*second_plot), second_book);
  EXPECT_EQ(book_of(*third_plot->tab()), book);
  EXPECT_TRUE(is_plot_tab(*third_plot->tab()));
  EXPECT_FALSE(is_plot_tab(*second_book));

  // A tab taken off its bar is gone for its book, while something still holds its item.
  close_tab(static_cast<gui::Tab&>(*third_plot->tab()));
  EXPECT_EQ(bound_tabs_of_book(book_uid(*book)), (std::vector<std::shared_ptr<PlotTab>>{tab}));
  close_tab(*second_book);
  EXPECT_EQ(bound_books(books.get()), (std::vector<std::shared_ptr<gui::Tab>>{book}));
  EXPECT_TRUE(bound_tabs_of_book(book_uid(*second_book)).empty());
}

TEST_F(DocumentBinderTest, ABookNameIsTheRecordsAndShowsOnTheBook) {
  const document::Id uid = book_uid(*book);
  EXPECT_EQ(model.book(uid).name, "Book 1") << "a new book's record holds its name";
  model.rename_book(uid, "Feeder A");
  EXPECT_EQ(book->label(), "Feeder A");
  rename_tab(*book, "  Feeder B ");
  EXPECT_EQ(model.book(uid).name, "Feeder B");
  EXPECT_EQ(book->label(), "Feeder B");
  model.rename_book(uid, "Feeder C");
  const auto books_captured = capture_books(TabCapture{});
  ASSERT_EQ(books_captured.size(), 1u);
  EXPECT_EQ(books_captured[0].name, "Feeder C");
}

// A series record added with the data it draws gets an item of its own in its slot, which is
// kept by an item rebuilt in its place and moved with it to another cell, and goes with it; a
// rename, an axis and a transform of the record show on the item and come back in a capture.
TEST_F(DocumentBinderTest, ARecordAddedWithItsDataGetsItsItemAndItsValuesShowOnTheItem) {
  const auto plot = [&](std::size_t i, const std::string& name) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(
        data::downsample::make_xy(std::vector<double>{0, 1}, std::vector<float>{1, 2}));
    return plot_named_record(cell(i), name, name, draw_data);
  };
  const auto names_in = [&](std::size_t i) {
    std::vector<std::string> names;
    for (const auto& s : model.cell(cell(i).record_uid()).series)
      names.push_back(document::display_name_of(s));
    return names;
  };
  auto v2 = plot(0, "V2");
  document::Series first;
  first.label = "V1";
  first.display_name = "V1";
  first.cached = draw_data_of(*v2)->shallow_copy();
  model.add_series(cell(0).record_uid(), first, 0);
  const auto v1 = bound_series(first.uid);
  ASSERT_TRUE(v1);
  EXPECT_EQ(plot_lines(cell(0)), (SeriesItems{v1, v2})) << "in the record's slot";
  EXPECT_EQ(draw_data_of(*v1), first.cached) << "drawing the record's data";
  EXPECT_EQ(names_in(0), (std::vector<std::string>{"V1", "V2"}));
  const document::Id uid = series_record_uid(*v1);
  ASSERT_NE(uid, 0u);

  model.rename_series(uid, "Bus 1");
  EXPECT_EQ(v1->label(), "Bus 1");
  EXPECT_EQ(display_name_of(*v1), "Bus 1");
  EXPECT_TRUE(test::template_marked(*tab));
  EXPECT_EQ(captured().grid->plots[0].series[0].display_name, "Bus 1");
  model.set_series_y_axis(uid, true);
  EXPECT_EQ(v1->y_axis, plot::AxisSlot::Y2);
  EXPECT_EQ(v1->label(), "Bus 1 on Y2");
  EXPECT_TRUE(cell(0).axis(plot::AxisSlot::Y2).enabled);
  EXPECT_TRUE(captured().grid->plots[0].series[0].y_axis2);
  model.set_series_y_axis(uid, false);
  EXPECT_EQ(v1->label(), "Bus 1");
  ASSERT_FALSE(tab->transform_manager().busy());
  model.set_series_transform(uid, {.y_mult = 2.0});
  EXPECT_TRUE(tab->transform_manager().busy()) << "the item derives its data again";
  EXPECT_EQ(captured().grid->plots[0].series[0].transforms->y_mult, 2.0);
  tab->transform_manager().apply_transform_values(*v1, {});
  EXPECT_EQ(model.series(uid).transforms->y_mult, 1.0);

  // A type change of the record rebuilds the item in its slot, and the new item keeps the
  // record.
  model.set_series_type(uid, SeriesType::Stairs);
  const auto stairs = bound_series(uid);
  ASSERT_TRUE(stairs);
  EXPECT_NE(stairs, v1);
  EXPECT_EQ(series_type_of(*stairs), SeriesType::Stairs);
  EXPECT_EQ(plot_lines(cell(0)).front(), stairs);
  EXPECT_EQ(series_record_uid(*stairs), uid);
  EXPECT_EQ(series_draw_data(uid), draw_data_of(*stairs));
  EXPECT_EQ(captured().grid->plots[0].series[0].series_type, SeriesType::Stairs);

  // A series moved to another cell takes its record along.
  auto moved = move_series_between_plots(*stairs, cell(1), false);
  ASSERT_TRUE(moved);
  EXPECT_EQ(series_record_uid(*moved), uid);
  EXPECT_EQ(series_draw_data(uid), draw_data_of(*moved));
  EXPECT_EQ(model.cell_of_series(uid), cell(1).record_uid());
  EXPECT_EQ(names_in(0), (std::vector<std::string>{"V2"}));
  EXPECT_EQ(names_in(1), (std::vector<std::string>{"Bus 1"}));

  const document::Id removed = series_record_uid(*v2);
  EXPECT_EQ(series_draw_data(removed), draw_data_of(*v2));
  model.remove_series(removed);
  EXPECT_TRUE(names_in(0).empty());
  EXPECT_EQ(series_draw_data(removed), nullptr);
}

// Whether a series shows is its record's: a hide or show of the record shows on the item and in
// a capture, and a click on the item's legend entry edits the record.
TEST_F(DocumentBinderTest, WhetherASeriesShowsIsItsRecordsAndTheLegendClickEditsIt) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{0, 1}, std::vector<float>{1, 2}));
  auto line = plot_record(cell(0), "V1", draw_data, {});
  const document::Id uid = series_record_uid(*line);
  ASSERT_NE(uid, 0u);
  ASSERT_TRUE(line->legend_toggle);
  struct Case {
    const char* name;
    std::function<void(bool)> show;
  };
  const Case cases[] = {
      {"the record", [&](bool shown) { model.show_series(uid, shown); }},
      {"the legend", [&](bool shown) { line->legend_toggle(*line, shown); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool shown : {false, true}) {
      c.show(shown);
      EXPECT_EQ(model.series(uid).enabled, shown);
      EXPECT_EQ(line->enabled(), shown);
      EXPECT_EQ(captured().grid->plots[0].series[0].enabled, shown);
    }
  }
}

// A series' linked X factors and the column it reads are its record's: an edit of the record or
// of the item shows on the item's record and comes back in a capture.
TEST_F(DocumentBinderTest, ASeriesLinkOfFilesAndItsColumnAreItsRecordsAndShowOnTheItem) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{0, 1}, std::vector<float>{1, 2}));
  auto line = plot_record(cell(0), "V1", draw_data, {}, 0, "V1");
  const document::Id uid = series_record_uid(*line);
  ASSERT_NE(uid, 0u);
  EXPECT_EQ(model.series(uid).column, "V1");
  const auto saved = [&] { return captured().grid->plots[0].series[0]; };
  struct Case {
    const char* name;
    std::function<void()> edit;
    bool linked;
    std::string column;
  };
  const Case cases[] = {
      {"link on the record", [&] { model.link_series_files(uid, true); }, true, "V1"},
      {"unlink on the item", [&] { tab->transform_manager().set_link_files(*line, false); }, false,
       "V1"},
      {"column on the record", [&] { model.set_series_column(uid, "V2"); }, false, "V2"},
      {"column on the item", [&] { read_series_column(*line, "V3"); }, false, "V3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    EXPECT_EQ(model.series(uid).link_x_files, c.linked);
    EXPECT_EQ(series_files_linked(*line), c.linked);
    EXPECT_EQ(saved().link_x_files, c.linked);
    EXPECT_EQ(model.series(uid).column, c.column);
    EXPECT_EQ(series_column(*line), c.column);
    EXPECT_EQ(saved().column, c.column);
  }
}

// The records of a cell stand in the order of its items, and a moved series' record keeps its
// uid, through each reorder and move, their undo and their redo.
TEST_F(DocumentBinderTest, SeriesRecordsKeepTheirUidsInTheItemsOrderThroughMovesAndReorders) {
  const auto a = add_line(cell(0), "A");
  const auto b = add_line(cell(0), "B");
  const auto c = add_line(cell(0), "C");
  const document::Id A = series_record_uid(*a), B = series_record_uid(*b),
                     C = series_record_uid(*c);
  const auto records_in = [&](std::size_t i) {
    std::vector<document::Id> uids;
    for (const auto& series : model.cell(cell(i).record_uid()).series) uids.push_back(series.uid);
    return uids;
  };
  const auto items_in = [&](std::size_t i) {
    std::vector<document::Id> uids;
    for (const auto& line : plot_lines(cell(i))) uids.push_back(series_record_uid(*line));
    return uids;
  };
  using Uids = std::vector<document::Id>;
  struct Step {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    Uids first, second;  // the records of the two cells once it is done
  };
  const Step steps[] = {
      {"C up",
       [&] { return tab_command<ReorderLineCommand>(tab->record_uid(), C, -1); },
       {A, C, B},
       {}},
      {"A down",
       [&] { return tab_command<ReorderLineCommand>(tab->record_uid(), A, 1); },
       {C, A, B},
       {}},
      {"B to top",
       [&] { return tab_command<MoveLineToEndCommand>(tab->record_uid(), B, true); },
       {B, C, A},
       {}},
      {"C to the second cell",
       [&] { return tab_command<MoveLineCommand>(tab->record_uid(), C, cell(1).record_uid()); },
       {B, A},
       {C}},
      {"B to the second cell",
       [&] { return tab_command<MoveLineCommand>(tab->record_uid(), B, cell(1).record_uid()); },
       {A},
       {C, B}},
  };
  std::vector<std::shared_ptr<commands::Command>> done;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    done.push_back(step.make());
    done.back()->do_();
    EXPECT_EQ(items_in(0), step.first);
    EXPECT_EQ(records_in(0), step.first);
    EXPECT_EQ(records_in(1), step.second);
  }
  for (std::size_t i = done.size(); i-- > 0;) {
    SCOPED_TRACE(std::string("undo ") + steps[i].name);
    commands::refresh(*done[i]);
    done[i]->undo();
    const Uids first = i ? steps[i - 1].first : Uids{A, B, C};
    const Uids second = i ? steps[i - 1].second : Uids{};
    EXPECT_EQ(items_in(0), first);
    EXPECT_EQ(records_in(0), first);
    EXPECT_EQ(items_in(1), second);
    EXPECT_EQ(records_in(1), second);
  }
  for (std::size_t i = 0; i < done.size(); ++i) {
    SCOPED_TRACE(std::string("redo ") + steps[i].name);
    commands::refresh(*done[i]);
    done[i]->do_();
    EXPECT_EQ(records_in(0), steps[i].first);
    EXPECT_EQ(records_in(1), steps[i].second);
  }
  const auto saved = captured().grid->plots;
  ASSERT_EQ(saved[1].series.size(), 2u);
  EXPECT_EQ(saved[1].series[0].label, "C");
  EXPECT_EQ(saved[1].series[1].label, "B");
}

// An item rebuilt for a type change or a move may take the X factors and "Link files" flag of a
// series of its file that links its transforms; its record takes the factors and flag it is
// made with, which a save writes.
TEST_F(DocumentBinderTest, ARebuiltSeriesRecordHoldsTheFactorsItsItemIsMadeWith) {
  install_series_edit();  // the popup, whose transform controls take the linked factors
  const document::Id file = document::new_id();
  const auto linked = add_line(cell(1), "linked", file);
  const auto other = add_line(cell(0), "other", file);
  model.link_series_files(series_record_uid(*linked), true);
  model.set_series_transform(series_record_uid(*linked), {.x_mult = 3.0});
  const document::Id uid = series_record_uid(*other);

  struct Case {
    const char* name;
    std::function<std::shared_ptr<plot::PlotSeries>(plot::PlotSeries&)> rebuild;
  };
  const Case cases[] = {
      {"type change",
       [&](plot::PlotSeries& line) { return set_line_series_type(line, SeriesType::Stairs); }},
      {"move",
       [&](plot::PlotSeries& line) { return move_series_between_plots(line, cell(1), true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = bound_series(uid);
    ASSERT_TRUE(line);
    model.link_series_files(uid, false);
    model.set_series_transform(uid, {.x_mult = 1.0, .y_add = 2.0});
    const auto rebuilt = c.rebuild(*line);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(series_transforms(*rebuilt).x_mult, 3.0);
    EXPECT_EQ(series_record_uid(*rebuilt), uid);
    EXPECT_EQ(model.series(uid).transforms->x_mult, 3.0);
    EXPECT_EQ(model.series(uid).transforms->y_add, 2.0);
    EXPECT_TRUE(model.series(uid).link_x_files);
    rebuilt->make_legend_popup();
    EXPECT_TRUE(transforms::link_files_box(*rebuilt)->value);
  }
}

// A record added with the data it draws, on a tab where a series of its file links its
// transforms, takes that series' X factors and flag as its item is made; a record of no linked
// file that holds no factors still holds none, as a save writes it.
TEST_F(DocumentBinderTest, ARecordAddedWithItsDataTakesTheFactorsOfItsFilesLinkedSeries) {
  install_series_edit();  // the popup, whose transform controls take the linked factors
  const document::Id file = document::new_id();
  const auto linked = add_line(cell(1), "linked", file);
  model.link_series_files(series_record_uid(*linked), true);
  model.set_series_transform(series_record_uid(*linked), {.x_mult = 3.0});

  struct Case {
    const char* name;
    document::Id file;
    std::optional<TransformValues> held;
    std::optional<TransformValues> expected;
  };
  const Case cases[] = {
      {"factors of its own", file, TransformValues{.y_add = 2.0},
       TransformValues{.x_mult = 3.0, .y_add = 2.0}},
      {"no factors", file, std::nullopt, TransformValues{.x_mult = 3.0}},
      {"no linked series", document::new_id(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x{0, 1, 2};
    const std::vector<float> y{1, 2, 3};
    auto data = drawn_series(x, y);
    document::Series record;
    record.label = c.name;
    record.file = c.file;
    record.transforms = c.held;
    const auto item = plot_record(cell(0), std::move(record), std::move(data));
    ASSERT_TRUE(item);
    const document::Series& held = model.series(series_record_uid(*item));
    EXPECT_EQ(held.transforms, c.expected);
    EXPECT_EQ(held.link_x_files, c.expected.has_value());
    item->make_legend_popup();
    EXPECT_EQ(transforms::transform_slider(*item, transforms::Factor::x_mult)->value,
              series_transforms(*item).x_mult);
  }
}

// A rebuilt item (a type change, a move) draws on the Y axis its record holds, and the
// downsampling passes draw it as its class does; an item that shows no record keeps the axis it
// draws on.
TEST_F(DocumentBinderTest, ARebuiltSeriesKeepsItsAxisAndItsPassesDrawItsType) {
  const document::Id uid = series_record_uid(*add_line(cell(0), "V"));
  model.set_series_y_axis(uid, true);
  std::shared_ptr<plot::PlotSeries> free = make_series_item(SeriesType::Line, "free");
  const std::vector<double> x{0, 1};
  const std::vector<float> y{1, 2};
  set_draw_data(*free, drawn_series(x, y));
  cell(2).attach(free);
  show_series_axis(*free, true);

  struct Case {
    const char* name;
    std::function<std::shared_ptr<plot::PlotSeries>()> rebuild;
    SeriesType type;
    downsampling::SeriesKind kind;
  };
  const Case cases[] = {
      {"type change", [&] { return set_line_series_type(*bound_series(uid), SeriesType::Scatter); },
       SeriesType::Scatter, downsampling::SeriesKind::Scatter},
      {"move", [&] { return move_series_between_plots(*bound_series(uid), cell(1), true); },
       SeriesType::Scatter, downsampling::SeriesKind::Scatter},
      {"type change of an item with no record",
       [&] { return free = set_line_series_type(*free, SeriesType::Stairs); }, SeriesType::Stairs,
       downsampling::SeriesKind::Stairs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rebuilt = c.rebuild();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->y_axis, plot::AxisSlot::Y2);
    EXPECT_TRUE(is_on_y2(*rebuilt));
    EXPECT_TRUE(rebuilt->label().ends_with(y2_suffix)) << rebuilt->label();
    EXPECT_TRUE(cell_of(*rebuilt)->axis(plot::AxisSlot::Y2).enabled);
    EXPECT_EQ(series_type_of(*rebuilt), c.type);
    EXPECT_EQ(draw_data_of(*rebuilt)->downsample->kind, c.kind);
    if (const document::Id shown = series_record_uid(*rebuilt)) {
      EXPECT_EQ(model.series(shown).series_type, c.type);
      EXPECT_TRUE(model.series(shown).y_axis2);
    }
  }
}

// A copied tab's and a loaded tab's series records are whole when they are added, the loaded
// one's only once its tab is first shown, each record's item on its cell by then, and the items
// show what the records hold.
TEST_F(DocumentBinderTest, ACopiedOrLoadedTabsSeriesRecordsAreWholeWhenAddedAndShownOnTheirItems) {
  const document::Id volts = series_record_uid(*add_line(cell(0), "V"));
  const document::Id amps = series_record_uid(*add_line(cell(1), "I"));
  model.set_series_transform(volts, {.y_mult = 2.0});
  model.show_series(volts, false);
  model.set_series_y_axis(amps, true);
  model.set_series_type(amps, SeriesType::Scatter);
  model.rename_series(amps, "Current");
  model.add_band(cell(0).record_uid(), band_on(volts, 15.0));
  model.configure_module(cell(0).record_uid(), {{"module_type", "fft"},
                                                {"module_active", true},
                                                {"start_time", 1.5},
                                                {"selected_series", {{"series_record", volts}}}});

  struct Seen {
    std::string label;
    bool enabled = true, y_axis2 = false;
    std::string series_type;
    std::optional<std::string> display_name;
    double y_mult = 0;
    bool item_on_cell = false;
    auto operator<=>(const Seen&) const = default;
  };
  const std::vector<Seen> expected{{"V", false, false, "line", "V", 2.0, true},
                                   {"Current on Y2", true, true, "scatter", "Current", 1.0, true}};
  // The series records of a tab's cells, as the document holds them.
  const auto records_of = [&](const PlotTab& shown) {
    std::vector<Seen> seen;
    for (const document::Cell& held : model.tab(shown.record_uid()).grid->plots)
      for (const document::Series& r : held.series) {
        const auto item = bound_series(r.uid);
        seen.push_back({r.label, r.enabled, r.y_axis2, std::string(series_type_key(r.series_type)),
                        r.display_name, r.transforms ? r.transforms->y_mult : 0.0,
                        item && cell_of(*item) && cell_of(*item)->record_uid() == held.uid});
      }
    return seen;
  };
  const auto uids_of = [&](const PlotTab& shown) {
    std::vector<document::Id> uids;
    for (const document::Cell& held : model.tab(shown.record_uid()).grid->plots)
      for (const document::Series& r : held.series) uids.push_back(r.uid);
    return uids;
  };
  const auto shows_its_record = [&](document::Id uid) {
    SCOPED_TRACE(model.series(uid).label);
    const auto item = bound_series(uid);
    ASSERT_TRUE(item);
    const document::Series& r = model.series(uid);
    EXPECT_EQ(item->enabled(), r.enabled);
    EXPECT_EQ(item->y_axis == plot::AxisSlot::Y2, r.y_axis2);
    EXPECT_EQ(series_type_of(*item), r.series_type);
    EXPECT_EQ(item->label(), series_label(r));
  };
  // The band and the module of the cell of `volts`' copy, around and on its item.
  const auto cell_content_shown = [&](document::Id uid) {
    const document::Cell& held = model.cell(model.cell_of_series(uid));
    const auto item = bound_series(uid);
    ASSERT_TRUE(item);
    ASSERT_EQ(held.bands.size(), 1u);
    EXPECT_EQ(held.bands[0].percentage, 15.0);
    const auto band = bound_band(held.bands[0].uid);
    ASSERT_TRUE(band);
    EXPECT_EQ(held.bands[0].base_series, uid);
    const document::Json settings = document::module_settings(held);
    EXPECT_EQ(settings.at("module_type"), "fft");
    EXPECT_EQ(settings.at("start_time"), 1.5);
    EXPECT_EQ(settings.at("selected_series"), (document::Json{{"series_record", uid}}));
  };

  TabCapture how;
  how.include_cached_arrays = true;
  const document::Tab saved = captured_with(how);
  duplicate_plot(static_cast<gui::Tab&>(*tab->tab()));
  const auto copy = subplot_of(*plot_tabs_in_bar(*find_tab_bar(*book)).back());
  ASSERT_NE(copy, tab);
  EXPECT_EQ(records_of(*copy), expected);
  for (const document::Id uid : uids_of(*copy)) shows_its_record(uid);
  ASSERT_FALSE(uids_of(*copy).empty());
  cell_content_shown(uids_of(*copy).front());

  const auto loaded =
      add_rebuilt_tab(*book, *find_tab_bar(*book), saved, std::make_shared<const FileUids>());
  ASSERT_TRUE(loaded);
  // The document holds the loaded tab whole before its items are made.
  std::vector<Seen> waiting = expected;
  for (Seen& one : waiting) one.item_on_cell = false;
  EXPECT_EQ(records_of(*loaded), waiting);
  std::size_t changes = 0;
  auto hearing = model.subscribe([&](const document::Change& change) {
    if (std::holds_alternative<document::SeriesAdded>(change) ||
        std::holds_alternative<document::BandAdded>(change))
      ++changes;
  });
  loaded->plot_list();
  EXPECT_EQ(changes, 0u) << "making the items adds no record";
  EXPECT_EQ(records_of(*loaded), expected);
  for (const document::Id uid : uids_of(*loaded)) shows_its_record(uid);
  ASSERT_FALSE(uids_of(*loaded).empty());
  cell_content_shown(uids_of(*loaded).front());
}

// A series record of a loaded tab not shown yet, moved into a cell that is shown (a command, an
// add-on), gets its item there; its own tab, shown later, has no item of it.
TEST_F(DocumentBinderTest, ASeriesOfATabNotShownMovedToAShownCellIsShownThere) {
  add_line(cell(0), "V");
  TabCapture how;
  how.include_cached_arrays = true;
  const document::Tab saved = captured_with(how);
  const auto loaded =
      add_rebuilt_tab(*book, *find_tab_bar(*book), saved, std::make_shared<const FileUids>());
  ASSERT_TRUE(loaded);
  const document::Id held = model.tab(loaded->record_uid()).grid->plots[0].series.at(0).uid;
  model.move_series(held, cell(1).record_uid(), 0);
  const auto item = bound_series(held);
  ASSERT_TRUE(item);
  EXPECT_EQ(cell_of(*item), &cell(1));
  EXPECT_FALSE(loaded->cells_built());
  EXPECT_TRUE(plot_lines(*loaded->plot_list()[0]).empty());
}

// A loaded tab's record holds its template block as read from the load on; when the tab is
// first shown, the template is rebuilt into it before any of its series items is made.
TEST_F(DocumentBinderTest, ALoadedTabsTemplateIsRebuiltBeforeItsSeriesAreShown) {
  std::vector<std::size_t> items_when_rebuilt;
  auto& hooks = core::app().services<TabDocumentServices>();
  const core::ScopedOverride restoring(
      hooks.restore_template, [&](PlotTab& shown, const Json* data, const TabTemplateState&) {
        items_when_rebuilt.push_back(plot_lines(*shown.plot_list()[0]).size());
        live_document().set_template(shown.record_uid(), Json{{"data", *data}}, false);
      });
  add_line(cell(0), "V");
  TabCapture how;
  how.include_cached_arrays = true;
  document::Tab saved = captured_with(how);
  saved.template_block = Json{{"data", {{"name", "Feeder"}}}};

  const auto loaded =
      add_rebuilt_tab(*book, *find_tab_bar(*book), saved, std::make_shared<const FileUids>());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(model.tab(loaded->record_uid()).template_block, saved.template_block);
  loaded->plot_list();
  EXPECT_EQ(items_when_rebuilt, std::vector<std::size_t>{0});
  EXPECT_EQ(plot_lines(*loaded->plot_list()[0]).size(), 1u);
}

// A series record names the open file it reads by that file's record uid, and keeps it through
// every rebuild of its item; a capture and the files of the plots find the file through it.
TEST_F(DocumentBinderTest, ASeriesRecordNamesItsFileByUidThroughTheRebuildsOfItsItem) {
  const document::Id file = document::new_id();
  const document::Id uid = series_record_uid(*add_line(cell(0), "V", file));
  add_line(cell(0), "I");  // of no file
  EXPECT_EQ(model.series(uid).file, file);

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"type change", [&] { set_line_series_type(*bound_series(uid), SeriesType::Stairs); }},
      {"move", [&] { move_series_between_plots(*bound_series(uid), cell(1), true); }},
      {"delete undone",
       [&] {
         DeleteLineCommand command(model, uid);
         command.do_();
         command.undo();
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    ASSERT_TRUE(bound_series(uid));
    EXPECT_EQ(model.series(uid).file, file);
    EXPECT_EQ(file_rows_in_plots(), std::vector<document::Id>{file});
    TabCapture how;
    how.file_id = [&](document::Id of) {
      return of == file ? std::optional<std::string>("file_0") : std::nullopt;
    };
    const auto saved = capture_tab(static_cast<const gui::Tab&>(*tab->tab()), how).grid->plots;
    std::vector<std::optional<std::string>> ids;
    for (const auto& plot : saved)
      for (const auto& series : plot.series) ids.push_back(series.file_id);
    EXPECT_EQ(std::ranges::count(ids, std::optional<std::string>("file_0")), 1);
    EXPECT_EQ(std::ranges::count(ids, std::optional<std::string>()), 1);
  }
}

// A deleted series' record comes back under its uid, and with it the very same item (its id,
// its bands, what it draws) in its slot, through the delete, its undo and its redo, for one
// series and for the others of a cell.
TEST_F(DocumentBinderTest, ADeletedSeriesComesBackAsTheSameItemWithItsIdAndBands) {
  auto a = add_line(cell(0), "A");
  auto b = add_line(cell(0), "B");
  auto c = add_line(cell(0), "C");
  BandArgs args;
  add_confidence_band(*tab, *b, args);
  const auto b_band = confidence_bands_of(*b);
  ASSERT_EQ(b_band.size(), 1u);
  // Given back, the band stands where it stood: after the series drawn after its own.
  const std::vector<std::shared_ptr<gui::Item>> children{a, b, c, b_band[0]};
  ASSERT_EQ(cell(0).children(), children);
  const auto record_order = [&] {
    std::vector<document::Id> uids;
    for (const auto& s : model.cell(cell(0).record_uid()).series) uids.push_back(s.uid);
    return uids;
  };
  const auto uids_before = record_order();
  const auto band_uid = model.cell(cell(0).record_uid()).bands.at(0).uid;
  const auto b_data = draw_data_of(*b);
  struct Case {
    const char* name;
    std::function<std::shared_ptr<commands::Command>()> make;
    std::vector<std::shared_ptr<gui::Item>> left;
  };
  const Case cases[] = {
      {"the middle one with its band",
       [&] { return tab_command<DeleteLineCommand>(tab->record_uid(), series_record_uid(*b)); },
       {a, c}},
      {"the others of the last",
       [&] {
         return tab_command<DeleteOtherLinesCommand>(tab->record_uid(), series_record_uid(*c));
       },
       {c}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto& bus = commands::bus();
    bus.dispatch(k.make());
    EXPECT_EQ(cell(0).children(), k.left);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_FALSE(model.holds_band(band_uid));
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(bus.undo(tab->record_uid()));
      EXPECT_EQ(cell(0).children(), children) << "round " << round;
      EXPECT_EQ(record_order(), uids_before);
      EXPECT_EQ(bound_series(uids_before[1]), b);
      EXPECT_EQ(confidence_bands_of(*b), b_band);
      EXPECT_TRUE(model.holds_band(band_uid));
      EXPECT_EQ(draw_data_of(*b), b_data) << "what it draws, never read again";
      ASSERT_TRUE(bus.redo(tab->record_uid()));
      EXPECT_EQ(cell(0).children(), k.left);
    }
    ASSERT_TRUE(bus.undo(tab->record_uid()));
  }
}

// A removed series' item stays parked for as long as the command that may give its record back
// holds it, and goes with that command.
TEST_F(DocumentBinderTest, AParkedSeriesItemLivesAsLongAsTheCommandThatMayGiveItBack) {
  std::weak_ptr<plot::PlotSeries> parked;
  auto command = [&] {
    auto line = add_line(cell(0), "A");
    parked = line;
    return tab_command<DeleteLineCommand>(tab->record_uid(), series_record_uid(*line));
  }();
  command->do_();
  EXPECT_FALSE(parked.expired());
  command->undo();
  command->do_();
  EXPECT_FALSE(parked.expired()) << "parked again by the redo";
  command.reset();
  EXPECT_TRUE(parked.expired());
}

// The items a drop drew come to their cells as the drop adds their records, after the cell's
// series; the drop's undo takes them off and its redo shows the same items again.
TEST_F(DocumentBinderTest, ADropsDrawnItemsComeWithTheirRecordsAndComeBackAfterItsUndo) {
  auto first = add_line(cell(0), "First");
  const auto drawn = [&](const std::string& name) {
    auto item = make_series_item(SeriesType::Line, name);
    const std::vector<double> x{0, 1};
    const std::vector<float> y{1, 2};
    set_draw_data(*item, drawn_series(x, y));
    return item;
  };
  const SeriesItems items{drawn("V1"), drawn("V2"), drawn("V3")};
  std::vector<document::Id> uids;
  for (const auto& [item, on] : {std::pair{items[0], 0}, {items[1], 0}, {items[2], 1}})
    uids.push_back(add_drawn_series(cell(on), item));
  EXPECT_EQ(plot_lines(cell(0)), (SeriesItems{first, items[0], items[1]}));
  EXPECT_EQ(plot_lines(cell(1)), SeriesItems{items[2]});
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(bound_series(uids[i]), items[i]);
    EXPECT_EQ(model.series(uids[i]).label, items[i]->label());
  }
  auto& bus = commands::bus();
  const auto result =
      bus.dispatch(tab_command<DistributeSeriesCommand>(tab->record_uid(), 3, uids, "data.csv"));
  EXPECT_EQ(std::any_cast<SeriesItems>(result), items);
  EXPECT_EQ(bus.undo_label(tab->record_uid()), "Distribute 'data.csv'");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(bus.undo(tab->record_uid()));
    EXPECT_EQ(plot_lines(cell(0)), SeriesItems{first});
    EXPECT_TRUE(plot_lines(cell(1)).empty());
    EXPECT_EQ(model.cell(cell(0).record_uid()).series.size(), 1u);
    ASSERT_TRUE(bus.redo(tab->record_uid()));
    EXPECT_EQ(plot_lines(cell(0)), (SeriesItems{first, items[0], items[1]}));
    EXPECT_EQ(plot_lines(cell(1)), SeriesItems{items[2]});
    EXPECT_EQ(bound_series(uids[2]), items[2]);
  }
}

// A series moved to a cell of another plot tab takes its record and its bands to the item
// rebuilt there; undo brings it back to its slot, the old id forwarded both ways.
TEST_F(DocumentBinderTest, ASeriesMovedToAnotherTabsCellTakesItsRecordAndBandsAndComesBack) {
  auto other = add_subplot(*plot_tab_bar_of(*book), "Plot 2");
  PlotCell& there = *other->plot_list()[0];
  auto a = add_line(cell(0), "A");
  auto b = add_line(cell(0), "B");
  add_line(there, "T");
  BandArgs args;
  add_confidence_band(*tab, *a, args);
  const document::Id uid = series_record_uid(*a);
  const commands::ItemId id = a->uid();
  const auto names = [&](const PlotCell& on) {
    std::vector<std::string> out;
    for (const auto& s : model.cell(on.record_uid()).series) out.push_back(s.label);
    std::vector<std::string> shown;
    for (const auto& line : plot_lines(on)) shown.push_back(line->label());
    EXPECT_EQ(out, shown) << "the items stand in the records' order";
    return out;
  };
  auto& bus = commands::bus();
  bus.dispatch(tab_command<MoveLineCommand>(tab->record_uid(), uid, there.record_uid()));
  EXPECT_EQ(bus.undo_label(tab->record_uid()), "Move Line");
  EXPECT_EQ(names(cell(0)), std::vector<std::string>{"B"});
  EXPECT_EQ(names(there), (std::vector<std::string>{"T", "A"}));
  const auto moved = bound_series(uid);
  ASSERT_TRUE(moved);
  EXPECT_EQ(cell_of(*moved), &there);
  EXPECT_EQ(commands::current(id), moved->uid());
  EXPECT_EQ(confidence_bands_of(*moved).size(), 1u);
  EXPECT_EQ(model.cell(there.record_uid()).bands.size(), 1u);

  ASSERT_TRUE(bus.undo(tab->record_uid()));
  EXPECT_EQ(names(cell(0)), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(names(there), std::vector<std::string>{"T"});
  const auto back = bound_series(uid);
  ASSERT_TRUE(back);
  EXPECT_EQ(cell_of(*back), &cell(0));
  EXPECT_EQ(commands::current(id), back->uid());
  EXPECT_EQ(confidence_bands_of(*back).size(), 1u);
  EXPECT_EQ(model.cell(cell(0).record_uid()).bands.size(), 1u);
  EXPECT_EQ(b->parent(), &cell(0));
}

// A tab record added to a book makes its tab item and widget before the book's "+" button, and
// one removed takes them off; a new plot tab of the window is such a record first, and a closed
// one such a removal. A book that shows no tabs gets no items.
TEST_F(DocumentBinderTest, ATabRecordAddedToOrRemovedFromABookMakesOrRemovesItsItems) {
  const document::Id uid = model.add_tab(book_uid(*book), new_tab_record("Feeder"));
  auto* made = bound_tab(uid);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->record_uid(), uid);
  EXPECT_EQ(subplot_of(*made->tab()).get(), made);
  EXPECT_EQ(made->tab()->label(), "Feeder");
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& child : plot_tab_bar_of(*book)->children())
      out.emplace_back(child->display_label());
    return out;
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{"Plot 1", "Feeder", "+"}));
  EXPECT_EQ(bound_tabs_of_book(book_uid(*book)).back().get(), made);

  std::vector<document::Change> told;
  auto hearing = model.subscribe([&](const document::Change& c) { told.push_back(c); });
  auto added = add_subplot(*plot_tab_bar_of(*book));
  ASSERT_TRUE(added);
  ASSERT_FALSE(told.empty());
  ASSERT_TRUE(std::holds_alternative<document::TabAdded>(told[0]));
  EXPECT_EQ(std::get<document::TabAdded>(told[0]).tab, added->record_uid());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Plot 1", "Feeder", "Plot 3", "+"}));
  EXPECT_EQ(plot_tab_bar_of(*book)->shown_next(), added->tab()) << "a new tab is selected";

  const document::Id loose = model.add_book({});
  EXPECT_EQ(bound_tab(model.add_tab(loose, new_tab_record("Alone"))), nullptr);

  // A removed record takes its items off; closing a tab is such a removal.
  model.remove_tab(uid);
  EXPECT_EQ(bound_tab(uid), nullptr);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Plot 1", "Plot 3", "+"}));
  told.clear();
  const document::Id closed = added->record_uid();
  close_tab(static_cast<gui::Tab&>(*added->tab()));
  ASSERT_FALSE(told.empty());
  ASSERT_TRUE(std::holds_alternative<document::TabRemoved>(told[0]));
  EXPECT_EQ(std::get<document::TabRemoved>(told[0]).tab, closed);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Plot 1", "+"}));
}

// A book record added on the shown bar of books makes the book's item, selected, with its plot
// tab bar, a plot tab for each of its tab records, the first selected, and the "+" last; one
// removed takes them off. A new book of the window is such a record first and a closed one such
// a removal; a book record added while no bar shows books gets no items.
TEST_F(DocumentBinderTest, ABookRecordAddedOrRemovedMakesOrRemovesItsItems) {
  const auto labels = [](const gui::Item& bar) {
    std::vector<std::string> out;
    for (const auto& child : bar.children()) out.emplace_back(child->display_label());
    return out;
  };
  document::Book record;
  record.name = "Feeders";
  record.plots.emplace().push_back(new_tab_record("North"));
  record.plots->push_back(new_tab_record("South"));
  const document::Id north = record.plots->front().uid;
  const document::Id uid = record.uid;
  {
    const BooksShownOn here(*books);
    model.add_book(std::move(record));
  }
  const auto made = bound_book(uid);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->parent(), books.get());
  EXPECT_EQ(books->shown_next(), made) << "a new book is selected";
  EXPECT_EQ(labels(*books), (std::vector<std::string>{"Book 1", "Feeders"}));
  const auto bar = plot_tab_bar_of(*made);
  ASSERT_TRUE(bar);
  EXPECT_EQ(labels(*bar), (std::vector<std::string>{"North", "South", "+"}));
  EXPECT_EQ(bar->shown_next(), bound_tab(north)->tab());
  EXPECT_EQ(bound_tabs_of_book(uid).size(), 2u);
  EXPECT_EQ(made->data<BookTabData>()->color_index, 1u) << "the first free book colour";

  EXPECT_FALSE(bound_book(model.add_book({}))) << "no bar shows books";

  std::vector<document::Change> told;
  auto hearing = model.subscribe([&](const document::Change& c) { told.push_back(c); });
  const auto added = add_plot_book(*books);
  ASSERT_TRUE(added);
  ASSERT_FALSE(told.empty());
  ASSERT_TRUE(std::holds_alternative<document::BookAdded>(told[0]));
  EXPECT_EQ(std::get<document::BookAdded>(told[0]).book, book_uid(*added));
  EXPECT_EQ(labels(*books), (std::vector<std::string>{"Book 1", "Feeders", "Book 3"}));
  EXPECT_EQ(labels(*plot_tab_bar_of(*added)), (std::vector<std::string>{"Plot 1", "+"}));

  model.remove_book(uid);
  EXPECT_FALSE(bound_book(uid));
  EXPECT_EQ(bound_tab(north), nullptr);
  EXPECT_EQ(labels(*books), (std::vector<std::string>{"Book 1", "Book 3"}));
  told.clear();
  const document::Id closed = book_uid(*added);
  close_tab(*added);
  ASSERT_FALSE(told.empty());
  ASSERT_TRUE(std::holds_alternative<document::BookRemoved>(told[0]));
  EXPECT_EQ(std::get<document::BookRemoved>(told[0]).book, closed);
  EXPECT_EQ(labels(*books), (std::vector<std::string>{"Book 1"}));
}

// A tab moved to another book: its record takes its widget and cells along into that book's
// bar, before the "+" button, in that book's colours and under a name the book does not hold.
TEST_F(DocumentBinderTest, ATabMovedToAnotherBookTakesItsItemsThere) {
  auto other = add_plot_book(*books, "Other");
  const document::Id uid = tab->record_uid();
  const document::Id cell_uid = cell(3).record_uid();
  model.set_title(cell_uid, "Voltages");
  move_plot_to_book(static_cast<gui::Tab&>(*tab->tab()), *other);
  EXPECT_EQ(bound_tab(uid), tab.get()) << "the same widget, under the same record";
  EXPECT_EQ(model.book_of_tab(uid), book_uid(*other));
  EXPECT_EQ(bound_cell(cell_uid), &cell(3));
  EXPECT_EQ(cell(3).title(), "Voltages");
  EXPECT_EQ(bound_book_of(*tab), other);
  std::vector<std::string> labels;
  for (const auto& child : plot_tab_bar_of(*other)->children())
    labels.emplace_back(child->display_label());
  EXPECT_EQ(labels, (std::vector<std::string>{"Plot 1", "Plot 1 2", "+"}));
  EXPECT_TRUE(plot_tabs_in_bar(*plot_tab_bar_of(*book)).empty());
  const auto* look = tab->tab()->data<PlotTabData>();
  ASSERT_TRUE(look && look->color_index);
  EXPECT_EQ(*look->color_index, other->data<BookTabData>()->color_index);
  EXPECT_EQ(plot_tab_bar_of(*other)->shown_next(), tab->tab());
}

// Books in a bar and plot tabs in a book, moved by their records or dragged by the user: the
// items stand in the records' order, the "+" button last.
TEST_F(DocumentBinderTest, AMovedRecordMovesItsItemAndADraggedTabMovesItsRecord) {
  struct Case {
    const char* name;
    bool books;
    // Moves among the three items, given in the order they were made.
    std::function<void(const std::vector<std::shared_ptr<gui::Item>>&)> move;
    std::vector<std::string> order;
  };
  auto& m = model;
  const auto tab_uid = [](const std::shared_ptr<gui::Item>& item) {
    return subplot_of(*item)->record_uid();
  };
  const Case cases[] = {
      {"a tab's record to the end",
       false,
       [&](const auto& t) { m.move_tab(tab_uid(t[0]), m.book_of_tab(tab_uid(t[0])), 2); },
       {"Plot 2", "Plot 3", "Plot 1"}},
      {"a tab's record to the front",
       false,
       [&](const auto& t) { m.move_tab(tab_uid(t[2]), m.book_of_tab(tab_uid(t[2])), 0); },
       {"Plot 3", "Plot 1", "Plot 2"}},
      {"a tab dragged before another",
       false,
       [](const auto& t) { move_dragged_tab(*t[2], t[1].get()); },
       {"Plot 1", "Plot 3", "Plot 2"}},
      {"a tab dragged after the others",
       false,
       [](const auto& t) { move_dragged_tab(*t[0], nullptr); },
       {"Plot 2", "Plot 3", "Plot 1"}},
      {"a book's record one place on",
       true,
       [&](const auto& b) {
         // The document holds the books of other bars too.
         const auto& all = m.document().plot_books;
         const auto second = std::find_if(all.begin(), all.end(),
                                          [&](const auto& r) { return r.uid == book_uid(*b[1]); });
         m.move_book(book_uid(*b[0]), static_cast<std::size_t>(second - all.begin()));
       },
       {"Book 2", "Book 1", "Book 3"}},
      {"a book dragged before the first",
       true,
       [](const auto& b) { move_dragged_tab(*b[2], b[0].get()); },
       {"Book 3", "Book 1", "Book 2"}},
      {"a book dragged after the others",
       true,
       [](const auto& b) { move_dragged_tab(*b[1], nullptr); },
       {"Book 1", "Book 3", "Book 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bar = std::make_shared<gui::TabBar>("books");
    auto first = add_plot_book(*bar);
    std::vector<std::shared_ptr<gui::Item>> items;
    const auto plots = plot_tab_bar_of(*first);
    if (c.books) {
      items = {first, add_plot_book(*bar), add_plot_book(*bar)};
    } else {
      add_subplot(*plots);
      add_subplot(*plots);
      for (const auto& t : plot_tabs_in_bar(*plots)) items.push_back(t);
    }
    c.move(items);
    std::vector<std::string> shown, recorded;
    for (const auto& child : (c.books ? *bar : *plots).children())
      shown.emplace_back(child->display_label());
    if (c.books)
      for (const auto& b : bound_books(bar.get())) recorded.push_back(m.book(book_uid(*b)).name);
    else
      for (const auto& t : m.book(book_uid(*first)).plots.value()) recorded.push_back(t.name);
    EXPECT_EQ(recorded, c.order);
    auto with_plus = c.order;
    if (!c.books) with_plus.push_back("+");
    EXPECT_EQ(shown, with_plus);
  }
}

// A copied tab's and a loaded tab's markup records are whole when they are added, in the form a
// save writes, a colour the records lacked taken as the items count it (per direction, apart
// from linked lines), and the items the binder makes of them show that.
TEST_F(DocumentBinderTest, ACopiedOrLoadedTabsMarkupRecordsAreWholeWhenAddedAndShownOnTheirItems) {
  const document::Id source = cell(0).record_uid();
  const std::vector<document::Markup> older = {
      {"VerticalLineAnnotation", {{"x_position", 1.0}}},
      {"HorizontalLineAnnotation", {{"y_position", 1.0}}},
      {"LinkedVLine", {{"x_position", 5.0}, {"shared_line_id", "binder_norm_1"}}},
      {"VerticalLineAnnotation", {{"x_position", 2.0}, {"show_intersections", false}}},
      {"HorizontalLineAnnotation", {{"y_position", 2.0}, {"y_axis", "Y2"}}},
      {"DragPoint", {{"x", 3.0}, {"y", 4.0}, {"text", "Peak"}}},
      {"PlotAnnotation", {{"x", 9.0}, {"y", 7.0}, {"text", "note"}}},
  };
  for (const auto& record : older) model.add_markup(source, record);
  const std::vector<document::Markup> whole = {
      {"PlotAnnotation", free_label_fields(9.0, 7.0, "note")},
      {"VerticalLineAnnotation", vline_fields(1.0, cycle_entry(vline_colors(), 0))},
      {"HorizontalLineAnnotation", hline_fields(1.0, cycle_entry(hline_colors(), 0), true, "Y1")},
      {"LinkedVLine", linked_vline_fields(5.0, "binder_norm_1")},
      {"VerticalLineAnnotation", vline_fields(2.0, cycle_entry(vline_colors(), 1), false)},
      {"HorizontalLineAnnotation", hline_fields(2.0, cycle_entry(hline_colors(), 1), true, "Y2")},
      {"DragPoint", text_point_fields(3.0, 4.0, "Peak", cycle_entry(accent_colors(), 0))},
  };
  const std::string expected = test::as_json(whole).dump();

  // The cells of a tab whose records hold markup; each record whole, none kept as read.
  const auto cells_with_markup = [&](const PlotTab& shown) {
    std::vector<document::Id> cells;
    for (const document::Cell& held : model.tab(shown.record_uid()).grid->plots) {
      if (held.markup.empty()) continue;
      cells.push_back(held.uid);
      for (const document::Markup& record : held.markup) EXPECT_TRUE(record.as_read.is_null());
    }
    return cells;
  };
  const auto shows_its_records = [&](document::Id uid) {
    auto* made = bound_cell(uid);
    ASSERT_TRUE(made);
    const auto vlines = annotation_items<VerticalLineAnnotation>(*made);
    const auto hlines = annotation_items<HorizontalLineAnnotation>(*made);
    const auto points = annotation_items<DragPoint>(*made);
    ASSERT_EQ(vlines.size(), 2u);
    ASSERT_EQ(hlines.size(), 2u);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(annotation_items<LinkedVLine>(*made).size(), 1u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(vlines[i]->color(), cycle_entry(vline_colors(), static_cast<long>(i)));
      EXPECT_EQ(hlines[i]->color(), cycle_entry(hline_colors(), static_cast<long>(i)));
    }
    EXPECT_FALSE(vlines[1]->show_intersections());
    EXPECT_EQ(hlines[1]->y_axis(), "Y2");
    EXPECT_EQ(points[0]->color(), cycle_entry(accent_colors(), 0));
    EXPECT_EQ(points[0]->radius(), 2.0);
    EXPECT_EQ(test::as_json(model.cell(uid).markup).dump(), expected);
  };

  const document::Tab saved = captured();
  duplicate_plot(static_cast<gui::Tab&>(*tab->tab()));
  const auto copy = subplot_of(*plot_tabs_in_bar(*find_tab_bar(*book)).back());
  auto cells = cells_with_markup(*copy);
  ASSERT_EQ(cells.size(), 1u);
  shows_its_records(cells[0]);

  const auto loaded =
      add_rebuilt_tab(*book, *find_tab_bar(*book), saved, std::make_shared<const FileUids>());
  ASSERT_TRUE(loaded);
  cells = cells_with_markup(*loaded);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(test::as_json(model.cell(cells[0]).markup).dump(), expected)
      << "the document holds the records before the tab is shown";
  EXPECT_EQ(bound_cell(cells[0]), nullptr);
  loaded->plot_list();
  shows_its_records(cells[0]);
}

}  // namespace
}  // namespace trazzo::plotting
