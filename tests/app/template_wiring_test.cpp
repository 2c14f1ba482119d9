// The template side of a real plot tab, without a window: what a template writes of a tab's
// layout (its grid, the cells' titles and axis labels) lands in the tab's records of the live
// document, and the cells show it.

#include <gtest/gtest.h>

#include "app/template_wiring.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_document.hpp"
#include "support/fresh_document.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_binding.hpp"
#include "templates/template_commands.hpp"

namespace trazzo::app {
namespace {

using document::Axis;

using TemplateWiring = test::FreshDocumentTest;

TEST_F(TemplateWiring, AnAppliedTemplateWritesTheTabsLayoutIntoTheLiveDocument) {
  gui::ScopedUiQueue ui_thread;  // items belong to the thread that owns a UI queue
  wire_templates({});
  auto books = std::make_shared<gui::TabBar>("books");
  auto book = plotting::add_plot_book(*books);
  auto tab = plotting::subplot_of(*plotting::plot_tabs_in_bar(*plotting::find_tab_bar(*book))[0]);
  const auto side = template_tab_of(*tab);
  ASSERT_TRUE(side);

  auto tmpl = std::make_shared<templates::Template>("Feeders");
  tmpl->grid = {2, 1};
  templates::SubplotConfig bottom;
  bottom.position = {1, 0};
  bottom.title = "Voltages";
  bottom.x_axis.label = "Seconds";
  bottom.y_axis.label = "kV";
  bottom.y_axis2.label = "MW";
  tmpl->subplots = {bottom};
  templates::apply_template_to_plot(*side, tmpl);

  const auto& model = plotting::live_document();
  const document::Grid& grid = *model.tab(tab->record_uid()).grid;
  EXPECT_EQ(grid.rows, 2);
  EXPECT_EQ(grid.cols, 1);
  const plotting::PlotCell& cell = *tab->plot_list()[1];
  const document::Cell& record = model.cell(cell.record_uid());
  EXPECT_EQ(document::title_of(record), "Voltages");
  EXPECT_EQ(document::axis_label(record, Axis::x), "Seconds");
  EXPECT_EQ(document::axis_label(record, Axis::y1), "kV");
  EXPECT_EQ(document::axis_label(record, Axis::y2), "MW");
  EXPECT_EQ(cell.title(), "Voltages");
  EXPECT_EQ(cell.plot_state().axis(plot::AxisSlot::X1).label, "Seconds");
  EXPECT_EQ(cell.plot_state().axis(plot::AxisSlot::Y2).label, "MW");
  // The cell above it, which the template leaves, keeps the grid's own X label: none.
  EXPECT_EQ(document::axis_label(model.cell(tab->plot_list()[0]->record_uid()), Axis::x), "");
}

TEST_F(TemplateWiring, ATabsTemplateRecordShowsOnItsControlAndIsWhatACaptureSaves) {
  gui::ScopedUiQueue ui_thread;
  wire_templates({});
  auto books = std::make_shared<gui::TabBar>("books");
  auto book = plotting::add_plot_book(*books);
  const auto item = plotting::plot_tabs_in_bar(*plotting::find_tab_bar(*book))[0];
  auto tab = plotting::subplot_of(*item);
  const auto side = template_tab_of(*tab);
  ASSERT_TRUE(side);
  auto& model = plotting::live_document();
  const document::Id uid = tab->record_uid();

  templates::TemplateState state;
  state.current_template_name = "feeder";
  auto tmpl = std::make_shared<templates::Template>("Feeder");
  const document::Json block = templates::template_block(tmpl.get(), state);
  model.set_template(uid, block, false);
  ASSERT_TRUE(side->current_template);
  EXPECT_EQ(side->current_template->name, "Feeder");
  EXPECT_EQ(side->state.shown_text, "feeder");

  // A change the template describes (the tab's grid) marks the record; the control shows it.
  model.set_grid(uid, 2, 1);
  EXPECT_TRUE(document::template_modified(model.tab(uid)));
  EXPECT_EQ(side->state.shown_text, "feeder *");
  const auto captured = plotting::capture_tab(*item, {});
  ASSERT_TRUE(captured.template_block);
  EXPECT_EQ((*captured.template_block)["data"], block["data"]);
  EXPECT_EQ((*captured.template_block)["state"]["is_dirty"], true);
  EXPECT_FALSE(captured.template_path_from_file);

  // A state without a template keeps the name it shows (a tab saved as a template file applies
  // none); one that names no template is not saved.
  model.set_template(uid, templates::template_block(nullptr, state), false);
  EXPECT_EQ(side->current_template, nullptr);
  EXPECT_EQ(side->state.shown_text, "feeder");
  const auto named = plotting::capture_tab(*item, {});
  ASSERT_TRUE(named.template_block);
  EXPECT_EQ((*named.template_block)["state"]["name"], "feeder");
  model.set_template(uid, templates::template_block(nullptr, templates::TemplateState{}), false);
  EXPECT_FALSE(plotting::capture_tab(*item, {}).template_block);
  model.set_template(uid, templates::template_block(nullptr, state), false);

  // A tab whose record has gone while it lives on keeps its mark on itself.
  model.remove_tab(uid);
  EXPECT_NO_THROW(templates::mark_template_dirty(*side));
  EXPECT_EQ(side->state.shown_text, "feeder *");
}

// A template that draws the series a module works on as scatter hands the module on within its
// command, as the series commands do; its undo gives the module the series back.
TEST_F(TemplateWiring, ATemplateDrawingTheAnalysedSeriesAsScatterHandsTheModuleOnUntilUndone) {
  gui::ScopedUiQueue ui_thread;
  wire_templates({});
  auto books = std::make_shared<gui::TabBar>("books");
  auto book = plotting::add_plot_book(*books);
  auto tab = plotting::subplot_of(*plotting::plot_tabs_in_bar(*plotting::find_tab_bar(*book))[0]);
  auto& model = plotting::live_document();
  const document::Id cell = model.tab(tab->record_uid()).grid->plots[0].uid;
  const auto series = [&](std::string label, std::string column) {
    document::Series record;
    record.uid = document::new_id();
    record.label = std::move(label);
    record.column = std::move(column);
    record.transforms = document::TransformValues{};
    return model.add_series(cell, std::move(record));
  };
  const document::Id va = series("f - Va", "Va");
  const document::Id ib = series("f - Ib", "Ib");
  model.configure_module(cell,
                         plotting::settings_json({{"module_type", std::string("fft")},
                                                  {"module_active", true},
                                                  {"selected_series", plotting::SeriesRef{va}}}));
  auto tmpl = std::make_shared<templates::Template>("Scatter");
  templates::SubplotConfig entry;
  entry.series_names = {"V*"};
  entry.scatter_series = {"Va"};
  tmpl->subplots = {entry};
  templates::ApplyTemplateCommand apply(model, tab->record_uid(), std::nullopt, tmpl);
  const auto analysed = [&] { return plotting::analysed_series(model.cell(cell)); };

  apply.do_();
  ASSERT_EQ(model.series(va).series_type, document::SeriesType::Scatter);
  EXPECT_EQ(analysed(), ib);
  apply.undo();
  EXPECT_EQ(model.series(va).series_type, document::SeriesType::Line);
  EXPECT_EQ(analysed(), va);
  apply.do_();
  EXPECT_EQ(analysed(), ib);
}

}  // namespace
}  // namespace trazzo::app
