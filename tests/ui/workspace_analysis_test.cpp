// Analysis modules in workspace files: their settings and windows through a save and an open,
// and a copied tab's module.

#include "plotting/analysis_module_host.hpp"
#include "ui/workspace_fixture.hpp"

namespace trazzo::workspace {
namespace {

// A cell's analysis module comes back whole: its settings with the analysed series (the second
// of two lines of one label), the results table at the station the user dragged it to, the
// docked spectrum window, and only the windows of the tab on show are shown. The selected
// book and plot tabs are the last ones again, as after any load.
TEST_F(WorkspaceUiTest, AnalysisModulesComeBackWithTheirSettingsAndWindows) {
  build_workspace();
  auto first =
      plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));  // in the book not on show
  auto shown = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(1)).at(0));
  const auto f1 = save_order().at(0);
  auto& twins = *first->plot_list()[1];
  plot_series(twins, f1, "A", plotting::SeriesType::Line, false, "twin");
  const auto second_twin = plot_series(twins, f1, "B", plotting::SeriesType::Line, false, "twin");
  plotting::PlotMenuHandler(twins).add_analysis_module("damping");
  plotting::PlotMenuHandler(twins).configure_analysis(
      {{"selected_series", plotting::SeriesRef{plotting::series_record_uid(*second_twin)}},
       {"damping_num_modes", std::int64_t{2}},
       {"start_time", 1.5},
       {"end_time", 90.0}});
  auto& rise = *shown->plot_list()[2];
  plotting::PlotMenuHandler(rise).add_analysis_module("rise_settling");
  plotting::PlotMenuHandler(rise).configure_analysis(
      {{"ner_method", std::string("NER 233")}, {"start_time", 20.0}, {"end_time", 300.0}});
  auto& fft = *shown->plot_list()[0];
  plot_series(fft, f1, "A", plotting::SeriesType::Line, false, "spectrum source");
  plotting::PlotMenuHandler(fft).add_analysis_module("fft");
  const auto settled = [&] {
    for (auto* cell : {&rise, &fft})
      if (!analysis_host(*cell).results_table() ||
          analysis_host(*cell).results_table()->state().measuring)
        return false;
    return fft_overlay(fft.module_host()) != nullptr;
  };
  ASSERT_TRUE(ui.frames_until(settled));
  // The user drags the rise table away from its corner.
  auto* table = analysis_host(rise).results_table();
  table->on_dragging({-120, 60});
  ui.frame();
  table->on_dragged();
  ui.frame(5);
  ASSERT_FALSE(table->state().docked);
  // The book on show and its plot tab on show.
  const auto selected = [&] {
    const auto label = [](const std::shared_ptr<gui::Item>& tab) {
      return tab ? tab->label() : std::string("(none)");
    };
    const auto book = books()->selected();
    return std::pair{label(book),
                     label(book ? plotting::find_tab_bar(*book)->selected() : nullptr)};
  };
  const Json before = describe();
  const auto selected_before = selected();
  const auto table_rect = analysis_host(rise).stats_overlay()->state().rect;
  const auto spectrum_rect = fft_overlay(fft.module_host())->window()->state().rect;
  const auto rows_before = analysis_host(rise).results_table()->shown_rows();
  ASSERT_FALSE(rows_before.empty());
  save_and_reopen(home.path() / "plan.trazzo");

  first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  shown = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(1)).at(0));
  auto& twins_after = *first->plot_list()[1];
  auto& rise_after = *shown->plot_list()[2];
  auto& fft_after = *shown->plot_list()[0];
  const auto restored = [&] {
    return analysis_host(rise_after).results_table() &&
           !analysis_host(rise_after).results_table()->state().measuring &&
           fft_overlay(fft_after.module_host()) && analysis_host(fft_after).results_table() &&
           !analysis_host(fft_after).results_table()->state().measuring &&
           analysis_host(rise_after).results_table()->shown_rows() == rows_before;
  };
  ASSERT_TRUE(ui.frames_until(restored));
  ui.frame(5);
  EXPECT_FALSE(core::workspace_state().dirty()) << "putting the windows back is no edit";
  // A docked window is placed by its cell each time it shows; where a hidden one stood is no
  // part of what comes back.
  const auto without_docked_places = [](Json workspace) {
    for (auto& book : workspace["books"])
      for (auto& plot : book["plots"])
        for (auto& cell : plot["subplots"][0]["plots"])
          for (const char* key : {"stats_overlay_pos", "fft_overlay_pos"})
            if (cell.contains(key) && cell[key].value("docked", false)) {
              cell[key].erase("x");
              cell[key].erase("y");
            }
    return workspace;
  };
  EXPECT_EQ(nlohmann::json::diff(nlohmann::json(without_docked_places(before)),
                                 nlohmann::json(without_docked_places(describe())))
                .dump(),
            "[]");
  EXPECT_EQ(selected(), selected_before);
  EXPECT_TRUE(analysis_host(twins_after).has_analysis_module());
  const Json& saved_config =
      before["books"][0]["plots"][0]["subplots"][0]["plots"][1]["analysis_config"];
  EXPECT_EQ(saved_config["selected_series"], nullptr);
  EXPECT_EQ(saved_config["selected_series_label"], "twin");
  EXPECT_EQ(saved_config["selected_series_occurrence"], 1);
  std::vector<std::shared_ptr<plot::PlotSeries>> twin_lines;
  for (const auto& line : analysis_host(twins_after).candidate_series())
    if (line->label() == "twin") twin_lines.push_back(line);
  ASSERT_EQ(twin_lines.size(), 2u);
  EXPECT_EQ(analysis_host(twins_after).selected_series(), twin_lines[1])
      << "the second of the two lines labelled twin";
  EXPECT_FALSE(analysis_host(twins_after).stats_overlay()->state().visible)
      << "its tab is not on show";
  EXPECT_FALSE(analysis_host(rise_after).results_table()->state().docked);
  const auto table_after = analysis_host(rise_after).stats_overlay()->state().rect;
  EXPECT_NEAR(table_after.min.x, table_rect.min.x, 1.0);
  EXPECT_NEAR(table_after.min.y, table_rect.min.y, 1.0);
  const auto spectrum_after = fft_overlay(fft_after.module_host())->window()->state().rect;
  EXPECT_NEAR(spectrum_after.min.x, spectrum_rect.min.x, 1.0);
  EXPECT_NEAR(spectrum_after.min.y, spectrum_rect.min.y, 1.0);
  EXPECT_TRUE(fft_overlay(fft_after.module_host())->state().docked);
  ui.save_screenshot("analysis_modules_reopened");
}

// The analysed series is held by its record: renamed and put first before a save, it is the
// series the saved settings name, and the reopened cell analyses it again rather than the line
// that now holds the old name.
TEST_F(WorkspaceUiTest, AnAnalysedSeriesRenamedAndMovedBeforeASaveIsAnalysedWhenReopened) {
  auto area = sidebar::selection().file_area();
  auto f1 = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
  auto widget = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  auto& cell = *widget->plot_list()[0];
  plot_series(cell, f1, "A", plotting::SeriesType::Line, false, "twin");
  const auto analysed = plot_series(cell, f1, "B", plotting::SeriesType::Line, false, "twin");
  plotting::PlotMenuHandler(cell).add_analysis_module("rise_settling");
  plotting::PlotMenuHandler(cell).configure_analysis(
      {{"selected_series", plotting::SeriesRef{plotting::series_record_uid(*analysed)}}});
  const document::Id analysed_uid = plotting::series_record_uid(*analysed);
  commands::bus().dispatch(plotting::tab_command<plotting::RenameLineCommand>(
      widget->record_uid(), analysed_uid, "Feeder B"));
  commands::bus().dispatch(plotting::tab_command<plotting::MoveLineToEndCommand>(
      widget->record_uid(), analysed_uid, true));
  const auto measured = [&] {
    return analysis_host(cell).results_table() &&
           !analysis_host(cell).results_table()->state().measuring;
  };
  ASSERT_TRUE(ui.frames_until(measured));
  ASSERT_EQ(analysis_host(cell).selected_series(), analysed);
  const Json before = describe();
  const Json& saved = before["books"][0]["plots"][0]["subplots"][0]["plots"][0]["analysis_config"];
  EXPECT_EQ(saved["selected_series_label"], "Feeder B");
  EXPECT_EQ(saved["selected_series_occurrence"], 0);
  save_and_reopen(home.path() / "renamed.trazzo");
  auto& again = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(again).results_table() &&
           !analysis_host(again).results_table()->state().measuring;
  }));
  ui.frame(3);
  const auto lines = plotting::plot_lines(again);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->label(), "Feeder B");
  EXPECT_EQ(analysis_host(again).selected_series(), lines[0])
      << "the renamed line, first on the cell now";
  ui.save_screenshot("renamed_analysed_series_reopened");
}

// After an open, a module window shows only while its own tab is the selected tab of the
// selected book, also in a book first drawn after the load. In the fixture the first book holds
// a damping table on its first tab and has its second tab ("Currents", no windows) selected;
// the second book, on show after the load, holds a spectrum and two tables.
TEST_F(WorkspaceUiTest, ModuleWindowsShowOnlyWithTheirTabAfterAnOpen) {
  const auto path = home.path() / "earlier.trazzo";
  std::filesystem::copy_file(
      std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "markup_bands_analysis.trazzo",
      path);
  load_workspace_file(path);
  settle();
  const auto book1 = tabs(*books()).at(0), book2 = tabs(*books()).at(1);
  const auto cell = [&](const std::shared_ptr<gui::Tab>& book, std::size_t tab, std::size_t index) {
    return plotting::subplot_of(*plot_tabs(*book).at(tab))->plot_list().at(index);
  };
  const auto damping = cell(book1, 0, 1), fft = cell(book2, 0, 0), rise = cell(book2, 0, 2);
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(*damping).results_table() && analysis_host(*fft).results_table() &&
           fft_overlay(fft->module_host()) && analysis_host(*rise).results_table();
  }));

  // On screen: drawn in the last frame, and a table no longer laid out unseen.
  const std::vector<std::pair<std::string, std::function<bool()>>> windows = {
      {"damping table",
       [&] {
         return analysis_host(*damping).stats_overlay()->state().visible &&
                !analysis_host(*damping).results_table()->state().measuring;
       }},
      {"spectrum table",
       [&] {
         return analysis_host(*fft).stats_overlay()->state().visible &&
                !analysis_host(*fft).results_table()->state().measuring;
       }},
      {"spectrum", [&] { return fft_overlay(fft->module_host())->window()->state().visible; }},
      {"rise table",
       [&] {
         return analysis_host(*rise).stats_overlay()->state().visible &&
                !analysis_host(*rise).results_table()->state().measuring;
       }},
  };
  const auto on_screen = [&] {
    std::set<std::string> shown;
    for (const auto& [name, visible] : windows)
      if (visible()) shown.insert(name);
    return shown;
  };
  struct Step {
    std::string name;
    std::shared_ptr<gui::Tab> click;  // none: as the load left it
    std::string selected_tab;
    std::set<std::string> shown;
  };
  const std::set<std::string> book2_windows = {"spectrum table", "spectrum", "rise table"};
  const std::vector<Step> steps = {
      {"after_open", nullptr, "Plot 1", book2_windows},
      {"book1_currents", book1, "Currents", {}},
      {"book1_plot1", plot_tabs(*book1).at(0), "Plot 1", {"damping table"}},
      {"book2_again", book2, "Plot 1", book2_windows},
      {"book1_again", book1, "Plot 1", {"damping table"}},
  };
  for (const auto& step : steps) {
    if (step.click) ui.click(*step.click);
    ui.frames_for(0.5);  // past the windows' own delayed passes
    const auto book = books()->selected();
    ASSERT_TRUE(book) << step.name;
    EXPECT_EQ(plotting::find_tab_bar(*book)->selected()->label(), step.selected_tab) << step.name;
    EXPECT_EQ(on_screen(), step.shown) << step.name;
    ui.save_screenshot("module_windows_" + step.name);
  }
}

// A copy of a plot tab brings its analysis module along, with the table at its station, shown
// for the copy on show and hidden for the tab it was copied from.
TEST_F(WorkspaceUiTest, ACopiedTabCarriesItsAnalysisModule) {
  build_workspace();
  auto book = tabs(*books()).at(1);
  auto& cell = *plotting::subplot_of(*plot_tabs(*book).at(0))->plot_list()[2];
  plotting::PlotMenuHandler(cell).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(cell).results_table() &&
           !analysis_host(cell).results_table()->state().measuring;
  }));
  analysis_host(cell).results_table()->on_dragging({-100, 50});
  ui.frame();
  analysis_host(cell).results_table()->on_dragged();
  ui.frame(3);
  const auto station = analysis_host(cell).results_table()->state().anchor;
  ASSERT_TRUE(station);

  duplicate_plot(*plot_tabs(*book).at(0));
  auto& copy = *plotting::subplot_of(*plot_tabs(*book).at(1))->plot_list()[2];
  ASSERT_TRUE(ui.frames_until([&] {
    return analysis_host(copy).results_table() &&
           analysis_host(copy).stats_overlay()->state().visible;
  }));
  ui.frame(3);
  EXPECT_TRUE(analysis_host(copy).has_analysis_module());
  EXPECT_EQ(analysis_host(copy).analysis_config().get("start_time"),
            analysis_host(cell).analysis_config().get("start_time"));
  EXPECT_FALSE(analysis_host(copy).results_table()->state().docked);
  ASSERT_TRUE(analysis_host(copy).results_table()->state().anchor);
  EXPECT_NEAR(analysis_host(copy).results_table()->state().anchor->x, station->x, 1e-6);
  EXPECT_FALSE(analysis_host(cell).stats_overlay()->state().visible)
      << "the tab copied from is not on show";
}

}  // namespace
}  // namespace trazzo::workspace
