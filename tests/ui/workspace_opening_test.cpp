// Opening workspace files: one save or load at a time, files outside the workspace, damaged or
// flawed files that open with their good parts, and the folder the Load Workspace dialog proposes.

#include "plotting/analysis_module_host.hpp"
#include "ui/workspace_fixture.hpp"

namespace trazzo::workspace {
namespace {

TEST_F(WorkspaceUiTest, OnlyOneSaveOrLoadRunsAtATime) {
  build_workspace();
  const auto path = home.path() / "plan.trazzo";
  test::LogCapture log("WORKSPACE_IO");
  bool first_done = false, second_done = false;
  save_workspace_to(path, [&] { first_done = true; });
  save_workspace_to(path, [&] { second_done = true; });
  settle();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(second_done);
  EXPECT_THAT(log.lines(), Contains("info Save already in progress - ignoring duplicate request"));
}

// A workspace that has loaded hands back what it freed and logs the freeze that follows large
// loads.
TEST_F(WorkspaceUiTest, ALoadedWorkspaceEndsWithTheFreezeOfLargeLoads) {
  build_workspace();
  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  test::LogCapture debug("DEBUG");
  load_workspace_file(path);
  settle();
  EXPECT_THAT(debug.lines(), Contains("debug GC: 0 objects frozen"));
}

// A workspace whose file read blocks (a pipe or an unreachable share named as its data file)
// no longer holds the window open: closing asks, and Quit cancels the load and closes.
TEST_F(WorkspaceUiTest, ClosingTheWindowDuringALoadAsksThenCancelsTheLoad) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const core::ScopedOverride blocked_loader(
      core::app().services<loaders::OpenServices>().load_file,
      [released](const std::filesystem::path&, const loaders::AskTimeColumn&,
                 const loaders::TimeFallback&) -> data::LoadResult {
        released.wait();
        throw std::invalid_argument("released");
      });
  const auto source = home.path() / "blocked.csv";
  test::write_file(source, "t,v\n0,1\n");
  const auto path = home.path() / "older.trazzo";
  {
    ZipWriter zip(path);
    zip.add_deflated(std::string(manifest_entry),
                     "version: '1.0'\nworkspace:\n  files:\n  - id: file_0\n    filename: "
                     "blocked\n    is_lazy: true\n"
                     "    original_path: " +
                         source.string() + "\n  plot_books: []\n  ui_state: {}\n");
    zip.close();
  }
  load_workspace_file(path);
  ASSERT_TRUE(ui.frames_until([&] { return ui.find(outside_files_title) != nullptr; }));
  ui.frame(2);
  ui.click(*ui.find(outside_files_title)->find("Read Files"));
  ui.frame(5);
  ASSERT_TRUE(load_running());
  app::on_close_request(ui.viewport());
  ASSERT_TRUE(ui.frames_until([&] { return ui.find("Quit Trazzo") != nullptr; }));
  ui.frame(3);
  EXPECT_THAT(
      ui.find("Quit Trazzo")->find("A workspace is being loaded. Quit and cancel the load?"),
      ::testing::NotNull());
  ui.click(*ui.find("Quit Trazzo")->find("Quit"));
  ui.frame(3);
  EXPECT_TRUE(ui.viewport().closed());
  EXPECT_FALSE(ui.find(std::string(loading_title))) << "the progress window closed at once";
  release.set_value();  // the blocked read returns; its result is dropped
  EXPECT_TRUE(ui.frames_until([] { return !operation_running(); }, 5, "the cancelled load to end"));
  ui.frame(3);
  join_worker();
}

// A workspace of the older layout names data files on disk instead of holding them. Before
// any is read, one question lists them all; "Skip Them" loads the rest of the workspace.
TEST_F(WorkspaceUiTest, AWorkspaceAsksOnceBeforeReadingFilesOutsideItself) {
  const fs::path outside = home.path() / "elsewhere";
  test::write_file(outside / "feeder.csv", "t,v\n0,1\n1,2\n2,3\n");
  test::write_file(outside / "bus.csv", "t,w\n0,5\n1,6\n");
  fs::create_directories(home.path() / "shared");
  const std::string embedded_bytes = stored_table({0, 1}, "X", {4, 5});
  const Json files = Json::array(
      {{{"id", "file_0"},
        {"filename", "embedded.csv"},
        {"parquet_path", "files/file_0.parquet"},
        {"columns", {"__index__", "X"}},
        {"rows", 2},
        {"folder", nullptr}},
       {{"id", "file_1"},
        {"filename", "report.csv"},
        {"is_lazy", true},
        {"original_path", (outside / "feeder.csv").string()}},
       {{"id", "file_2"},
        {"filename", "notes.csv"},
        {"is_lazy", true},
        {"original_path", (home.path() / "shared" / ".." / "elsewhere" / "bus.csv").string()}}});
  const auto file = home.path() / "shared" / "older.trazzo";
  write_archive(file,
                {{"version", "1.0"},
                 {"workspace",
                  {{"files", files}, {"plot_books", Json::array()}, {"ui_state", Json::object()}}}},
                {{"files/file_0.parquet", embedded_bytes}});
  const auto labels = [] {
    std::vector<std::string> out;
    for (const auto& row : save_order()) out.push_back(row->label());
    return out;
  };
  const auto restore_warning = [] {
    std::string last;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with("Could not restore")) last = toast->message;
    return last;
  };
  struct Case {
    const char* what;
    const char* button;
    std::vector<std::string> rows;
    std::string warning;
  };
  const Case cases[] = {
      {"read", "Read Files", {"embedded.csv", "report.csv", "notes.csv"}, ""},
      {"skipped",
       "Skip Them",
       {"embedded.csv"},
       "Could not restore 2 files: report.csv (not read from " +
           fs::canonical(outside / "feeder.csv").string() + "); notes.csv (not read from " +
           fs::canonical(outside / "bus.csv").string() +
           "). Saving the workspace keeps what it holds of them."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load_workspace_file(file);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(outside_files_title) != nullptr; }));
    ui.frame(3);
    auto ask = ui.find_as<gui::Window>(outside_files_title);
    for (const fs::path& path : {outside / "feeder.csv", outside / "bus.csv"})
      EXPECT_TRUE(ask->find(fs::canonical(path).string())) << "the path as it would be read";
    EXPECT_TRUE(ui.find_as<gui::Window>(outside_files_title)->modal);
    EXPECT_TRUE(load_running()) << "nothing is read while the question stands";
    expect_dialog_shown(*ask, std::string("outside_files_") + c.what);
    ui.click(*ask->find(c.button));
    settle();
    EXPECT_FALSE(ui.find(outside_files_title));
    EXPECT_EQ(labels(), c.rows);
    EXPECT_EQ(restore_warning(), c.warning);
  }
}

// A damaged data entry costs its file only: the load names it, and the next save writes its
// bytes and record back so that nothing of it is lost.
TEST_F(WorkspaceUiTest, ADamagedEntryIsNamedAndTheNextSaveKeepsIt) {
  build_workspace();
  const auto first = home.path() / "first.trazzo";
  save_workspace_to(first);
  settle();
  {
    std::string bytes = test::read_file(first);
    const auto at = bytes.find("PAR1");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 40] = static_cast<char>(bytes[at + 40] ^ 0x5a);
    test::write_file(first, bytes);
  }
  const std::string damaged_label = save_order().at(0)->label();  // its entry comes first
  const ZipReader damaged(first);
  ASSERT_TRUE(damaged.entry("files/file_0.parquet"));
  gui::toasts().dismiss_all();
  load_workspace_file(first);
  settle();
  std::vector<std::string> rows;
  for (const auto& row : save_order()) rows.push_back(row->label());
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), damaged_label), 0);
  std::string warning;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Could not restore")) warning = toast->message;
  EXPECT_EQ(warning,
            "Could not restore 1 file: " + damaged_label +
                " (entry files/file_0.parquet fails its checksum). Saving the workspace keeps "
                "what it holds of them.");
  ui.frame(3);
  ui.save_screenshot("damaged_entry_toast");

  const auto second = home.path() / "second.trazzo";
  save_workspace_to(second);
  settle();
  const ZipReader saved(second);
  const auto kept = saved.entry("files/file_2.parquet");
  ASSERT_TRUE(kept) << "the damaged file comes after the two that loaded";
  const auto was = damaged.entry("files/file_0.parquet");
  EXPECT_EQ(kept->crc, was->crc);
  EXPECT_EQ(kept->size, was->size);
  // The damaged file's series stay in their cells, naming its kept record.
  const auto series_of = [](const fs::path& path, const std::string& id) {
    std::vector<std::string> out;
    for (const auto& book : read_workspace(path).manifest.plot_books)
      for (const auto& plot : book.plots ? *book.plots : std::vector<document::Tab>{})
        for (const auto& cell : plot.grid ? plot.grid->plots : std::vector<document::Cell>{})
          for (const auto& series : cell.series)
            if (series.file_id == id)
              out.push_back(plot.name + " " + std::to_string(cell.index) + " " + series.label);
    return out;
  };
  const auto damaged_series = series_of(first, "file_0");
  EXPECT_FALSE(damaged_series.empty());
  EXPECT_EQ(series_of(second, "file_2"), damaged_series);
  gui::toasts().dismiss_all();
  load_workspace_file(second);
  settle();
  warning.clear();
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Could not restore")) warning = toast->message;
  EXPECT_NE(warning.find(damaged_label + " (entry files/file_2.parquet fails its checksum)"),
            std::string::npos)
      << warning;
}

// The series plotted from a file that the load did not read stay in their cell through the next
// save, naming that file's record there, so that a later load that reads the file plots them.
TEST_F(WorkspaceUiTest, SeriesOfAFileTheLoadDidNotReadAreKeptByTheNextSave) {
  const fs::path outside = home.path() / "elsewhere";
  test::write_file(outside / "feeder.csv", "t,v\n0,1\n1,2\n2,3\n");
  const std::string embedded_bytes = stored_table({0, 1}, "X", {4, 5});
  const Json files = Json::array({{{"id", "file_0"},
                                   {"filename", "report.csv"},
                                   {"is_lazy", true},
                                   {"original_path", (outside / "feeder.csv").string()}},
                                  {{"id", "file_1"},
                                   {"filename", "embedded.csv"},
                                   {"parquet_path", "files/file_0.parquet"},
                                   {"columns", {"__index__", "X"}},
                                   {"rows", 2}}});
  const auto series = [](const char* label, const char* column, const char* file) {
    return Json{{"label", label}, {"column", column}, {"display_name", label}, {"file_id", file}};
  };
  const Json cell = {{"index", 1},
                     {"series", Json::array({series("Feeder V", "v", "file_0"),
                                             series("Embedded X", "X", "file_1")})}};
  const Json plot = {
      {"name", "Plot 1"},
      {"subplots", Json::array({{{"rows", 2}, {"cols", 1}, {"plots", Json::array({cell})}}})}};
  const auto file = home.path() / "older.trazzo";
  write_archive(
      file,
      {{"version", "1.0"},
       {"workspace",
        {{"files", files},
         {"plot_books", Json::array({{{"name", "Book"}, {"plots", Json::array({plot})}}})},
         {"ui_state", Json::object()}}}},
      {{"files/file_0.parquet", embedded_bytes}});
  const auto load_answering = [&](const fs::path& path, const char* button) {
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([&] { return ui.find(outside_files_title) != nullptr; }));
    ui.frame(3);
    ui.click(*ui.find_as<gui::Window>(outside_files_title)->find(button));
    settle();
  };
  const auto plotted = [&] {
    std::vector<std::pair<std::string, std::size_t>> out;
    const auto widget = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
    for (const auto& item : plotting::plot_lines(*widget->plot_list().at(1)))
      out.emplace_back(item->label(), plotting::draw_data_of(*item)->normal_series()->size());
    return out;
  };
  using Plotted = std::vector<std::pair<std::string, std::size_t>>;

  load_answering(file, "Skip Them");
  EXPECT_EQ(plotted(), (Plotted{{"Embedded X", 2}}));
  const auto again = home.path() / "again.trazzo";
  save_workspace_to(again);
  settle();
  const LoadedWorkspace saved = read_workspace(again);
  ASSERT_EQ(saved.manifest.files.size(), 2u);
  EXPECT_EQ(saved.manifest.files[1].filename, "report.csv") << "kept after the file that loaded";
  const auto& cells = saved.manifest.plot_books.at(0).plots->at(0).grid->plots;
  const auto second_cell = std::find_if(cells.begin(), cells.end(),
                                        [](const document::Cell& c) { return c.index == 1; });
  ASSERT_NE(second_cell, cells.end());
  std::vector<std::pair<std::string, std::string>> written;
  for (const document::Series& s : second_cell->series)
    written.emplace_back(s.label, s.file_id.value_or("none"));
  EXPECT_EQ(written, (std::vector<std::pair<std::string, std::string>>{{"Feeder V", "file_1"},
                                                                       {"Embedded X", "file_0"}}))
      << "each at its place";

  load_answering(again, "Read Files");
  EXPECT_EQ(plotted(), (Plotted{{"Feeder V", 3}, {"Embedded X", 2}}));
}

TEST_F(WorkspaceUiTest, AFileThatIsNoWorkspaceLeavesTheOpenOneAsItWas) {
  build_workspace();
  const Json before = describe();
  const auto bad = home.path() / "notes.trazzo";
  test::write_file(bad, "just some text");
  load_workspace_file(bad);
  settle();
  EXPECT_EQ(describe().dump(), before.dump());
  EXPECT_FALSE(ui.find(std::string(loading_title)));
}

// A workspace whose records hold values that cannot be read opens with everything else: a cell
// loses only its legend or Y range, a tab only its template, a cell record that names no cell
// of the grid only itself, and markup and bands that cannot be shown stay in their cell's record.
// The user is told what could not be read and what is not shown; the next save writes back
// every record it did not show, and a tab's template is not marked modified by the load.
TEST_F(WorkspaceUiTest, AFlawedWorkspaceOpensWithItsGoodPartsAndTheNextSaveKeepsItsRecords) {
  const std::string embedded_bytes = [] {
    std::vector<double> t(50);
    std::vector<float> v(50);
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<double>(i);
      v[i] = static_cast<float>(i % 10);
    }
    return stored_table(std::move(t), "V", std::move(v));
  }();
  const Json files = Json::array({{{"id", "file_0"},
                                   {"filename", "feeder.csv"},
                                   {"parquet_path", "files/file_0.parquet"},
                                   {"columns", {"__index__", "V"}},
                                   {"rows", 50}}});
  const Json markup = Json::array({{{"type", "VerticalLineAnnotation"}, {"x_position", 10.0}},
                                   {{"type", "HorizontalLineAnnotation"}, {"y_position", "abc"}},
                                   "not a mapping",
                                   {{"type", "VerticalLineAnnotation"}, {"x_position", 30.0}}});
  const Json bands = Json::array({{{"base_series_label", "V"}, {"percentage", "ten"}},
                                  {{"base_series_label", "Gone"}, {"percentage", 20.0}},
                                  {{"base_series_label", "V"}, {"percentage", 5.0}}});
  const Json flawed_cell = {
      {"index", 0},
      {"series",
       Json::array(
           {{{"label", "V"}, {"column", "V"}, {"display_name", "V"}, {"file_id", "file_0"}}})},
      {"confidence_bands", bands},
      {"axis_limits", {{"x_min", 5.0}, {"x_max", 40.0}, {"y_min", -1.0}}},
      {"title", "Voltages"},
      {"legend", {{"horizontal", true}, {"visible", true}}},
      {"annotations", markup}};
  const Json wrapping_cell = {{"index", 4294967296LL}, {"title", "Wrapped"}};
  const auto plot = [](const char* name, const Json& cells, int rows) {
    return Json{{"name", name},
                {"subplots", Json::array({{{"rows", rows}, {"cols", 1}, {"plots", cells}}})}};
  };
  Json bad_template = plot("Bad template", Json::array({{{"index", 0}, {"title", "Kept"}}}), 1);
  bad_template["template"] = Json::array({1, 2});
  const Json books_json = Json::array(
      {{{"name", "Book 1"},
        {"plots", Json::array({plot("Flawed", Json::array({flawed_cell, wrapping_cell}), 2),
                               bad_template})}}});
  const auto path = home.path() / "flawed.trazzo";
  write_archive(
      path,
      {{"version", "1.0"},
       {"workspace", {{"files", files}, {"plot_books", books_json}, {"ui_state", Json::object()}}}},
      {{"files/file_0.parquet", embedded_bytes}});
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();

  const auto book = tabs(*books()).at(0);
  const auto shown = plot_tabs(*book);
  ASSERT_EQ(shown.size(), 2u) << "a bad template costs the template, not the tab";
  EXPECT_EQ(shown[1]->label(), "Bad template");
  plotting::find_tab_bar(*book)->select(*shown[0]);
  ui.frame(30);
  settle();
  const auto widget = plotting::subplot_of(*shown[0]);
  auto& cell = *widget->plot_list().at(0);
  EXPECT_EQ(cell.title(), "Voltages") << "cell 0's title is not overwritten";
  EXPECT_EQ(cell.axis(plot::AxisSlot::X1).min(), 0.0) << "the X axis is fitted to the data";
  ASSERT_EQ(plotting::plot_lines(cell).size(), 1u);
  EXPECT_EQ(plotting::markup_items<plotting::VerticalLineAnnotation>(cell).size(), 2u);
  const auto drawn_bands = plotting::confidence_bands_of(*plotting::plot_lines(cell).at(0));
  ASSERT_EQ(drawn_bands.size(), 1u);
  EXPECT_EQ(plotting::band_params(*plotting::band_record(*drawn_bands[0])).percentage, 5.0);
  EXPECT_EQ(plotting::subplot_of(*shown[1])->plot_list().at(0)->title(), "Kept");
  EXPECT_FALSE(app::template_tab_of(*widget)->state.is_dirty)
      << app::template_tab_of(*widget)->state.shown_text;
  EXPECT_EQ(app::template_tab_of(*widget)->state.shown_text, "New");

  std::string all;
  for (const auto& toast : gui::toasts().toasts()) all += toast->message + "\n";
  for (const char* part :
       {"cell 1 of tab \"Flawed\" in book \"Book 1\": legend.location is missing",
        "axis_limits.y_max is missing", "index 4294967296 names no cell of the grid",
        "template must be a mapping", "Some records of tab \"Flawed\" could not be shown",
        "annotation 2 (could not convert y_position to float",
        "annotation 3 (an annotation record must be a mapping)",
        "confidence band 1 (percentage must be a number)",
        "confidence band 2 (its series 'Gone' is not in the cell)"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " in " << all;
  EXPECT_EQ(all.find("could not be restored"), std::string::npos) << all;
  // The warnings stand in the window, the file name whole on its line.
  const auto warnings = [] {
    std::vector<std::shared_ptr<gui::Toast>> out;
    for (const auto& toast : gui::toasts().toasts())
      if (toast->message.starts_with("Some ")) out.push_back(toast);
    return out;
  };
  ASSERT_EQ(warnings().size(), 2u) << "what could not be read, and what is not shown";
  // The harness draws frames without the program's start, which puts the toasts in the window,
  // and without its frame hooks, which move them.
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : warnings())
          if (toast->state != gui::ToastState::shown) return false;
        return true;
      },
      10, "the warnings to be shown"));
  ui.save_screenshot("flawed_workspace_opened");
  const gui::Image shot = ui.screenshot();
  for (const auto& toast : warnings()) {
    const gui::Rect r = toast->window->state().rect;
    EXPECT_GE(r.min.x, 0);
    EXPECT_LE(r.max.x, static_cast<float>(shot.width));
    EXPECT_LE(r.max.y, static_cast<float>(shot.height));
  }

  const auto saved = home.path() / "saved.trazzo";
  save_workspace_to(saved);
  settle();
  const Json again = core::yaml_load(manifest_of(saved));
  const Json& plots = again["workspace"]["plot_books"][0]["plots"];
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(plots[1]["name"], "Bad template");
  const Json& first = plots[0]["subplots"][0]["plots"][0];
  EXPECT_EQ(first["title"], "Voltages");
  ASSERT_EQ(first["annotations"].size(), 4u);
  EXPECT_EQ(first["annotations"][1], markup[1]);
  EXPECT_EQ(first["annotations"][2], markup[2]);
  EXPECT_EQ(first["annotations"][3]["x_position"], 30.0);
  ASSERT_EQ(first["confidence_bands"].size(), 3u);
  EXPECT_EQ(first["confidence_bands"][0], bands[0]);
  EXPECT_EQ(first["confidence_bands"][1], bands[1]);
  EXPECT_EQ(first["confidence_bands"][2]["percentage"], 5.0);
  EXPECT_TRUE(first["legend"].contains("location")) << "the cell's legend as it now stands";
}

// An analysis setting the module cannot use costs the module that setting only: the module
// computes with the rest and the key's default, and the load's warning names each such setting
// with its cell.
TEST_F(WorkspaceUiTest, AFlawedAnalysisSettingCostsOnlyItselfAndIsNamed) {
  const std::string embedded_bytes = [] {
    std::vector<double> t;
    std::vector<float> v;
    for (int i = 0; i <= 500; ++i) {
      t.push_back(i * 0.01);
      v.push_back(
          static_cast<float>(t.back() < 1.0 ? 0.0 : 1.0 - std::exp(-5.0 * (t.back() - 1.0))));
    }
    return stored_table(std::move(t), "V", std::move(v));
  }();
  const Json files = Json::array({{{"id", "file_0"},
                                   {"filename", "step.csv"},
                                   {"parquet_path", "files/file_0.parquet"},
                                   {"columns", {"__index__", "V"}},
                                   {"rows", 501}}});
  const Json cell = {
      {"index", 0},
      {"series",
       Json::array(
           {{{"label", "V"}, {"column", "V"}, {"display_name", "V"}, {"file_id", "file_0"}}})},
      {"axis_limits", {{"x_min", 0.0}, {"x_max", 5.0}, {"y_min", -0.1}, {"y_max", 1.1}}},
      {"analysis_config",
       {{"module_active", true},
        {"module_type", "fit"},
        {"start_time", "soon"},
        {"end_time", 4.5},
        {"ner_method", 42},
        {"use_mean_window", true},
        {"damping_min_freq", "low"},
        {"selected_series_label", "V"}}},
      {"stats_overlay_pos", {{"visible", true}}}};
  const Json plot = {{"name", "Grid"},
                     {"subplots", Json::array({{{"rows", 1}, {"cols", 1}, {"plots", {cell}}}})}};
  const auto path = home.path() / "flawed module.trazzo";
  write_archive(path,
                {{"version", "1.0"},
                 {"workspace",
                  {{"files", files},
                   {"plot_books", Json::array({{{"name", "Study"}, {"plots", {plot}}}})},
                   {"ui_state", Json::object()}}}},
                {{"files/file_0.parquet", embedded_bytes}});
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();

  std::string all;
  for (const auto& toast : gui::toasts().toasts()) all += toast->message + "\n";
  for (const char* part : {"cell 1 of tab \"Grid\" in book \"Study\": analysis module_type must be "
                           "\"rise_settling\", \"fft\" or \"damping\"",
                           "analysis start_time must be a number",
                           "analysis ner_method must be \"NER 234+\" or \"NER 233\"",
                           "analysis damping_min_freq must be a number"})
    EXPECT_NE(all.find(part), std::string::npos) << part << " in " << all;
  // The module computes with the rest: the window from 0 s, its default start, to 4.5 s.
  auto& analysed = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return analysis_host(analysed).results_table() &&
               !analysis_host(analysed).results_table()->state().measuring &&
               !analysis_host(analysed).results_table()->shown_rows().empty() &&
               analysis_host(analysed).results_table()->shown_rows()[0][0] != "Status";
      },
      10, "the module's results"));
  std::vector<std::string> labels;
  for (const auto& row : analysis_host(analysed).results_table()->shown_rows())
    labels.push_back(row.at(0));
  EXPECT_EQ(labels, (std::vector<std::string>{"Sustained Mean", "Rise Time", "Settling Time"}));
  EXPECT_EQ(analysis_host(analysed).results_table()->headers(),
            (std::vector<std::string>{"NER 234+", "Value"}));
  EXPECT_EQ(analysis_host(analysed).analysis_config().get("start_time"),
            plotting::AnalysisValue{0.0});
  EXPECT_EQ(analysis_host(analysed).analysis_config().get("damping_min_freq"),
            plotting::AnalysisValue{0.1});
  EXPECT_EQ(plotting::reference_lines(analysed.module_host()).size(), 3u)
      << "rise markers, start line and settling band, each with its legend entry";
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->message.starts_with("Some ") && toast->state != gui::ToastState::shown)
            return false;
        return true;
      },
      10, "the warning to be shown"));
  ui.save_screenshot("flawed_module_setting_opened");
  // Without the toasts, the results table in its corner of the cell.
  gui::toasts().dismiss_all();
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        return gui::toasts().toasts().empty() &&
               analysis_host(analysed).stats_overlay()->state().visible;
      },
      10, "the toasts to go and the results table to show"));
  ui.save_screenshot("flawed_module_setting_results");
}

// A manifest edited by hand in YAML 1.1 as PyYAML reads it: a series' transforms merged from
// another's with a merge key, its own key winning, and a file name given as binary data. The
// workspace opens with every setting in force and no warning.
TEST_F(WorkspaceUiTest, AManifestWithMergeKeysAndBinaryTextOpensAsWritten) {
  const auto path = home.path() / "merged.trazzo";
  {
    ZipWriter zip(path);
    const std::string table = stored_table({0, 1, 2}, "V", {4, 5, 6});
    zip.add_stored("files/file_0.parquet", std::vector<std::uint8_t>(table.begin(), table.end()));
    const std::string manifest = R"(version: '1.0'
workspace:
  files:
  - id: file_0
    filename: !!binary c3RlcC5jc3Y=
    parquet_path: files/file_0.parquet
    columns: [__index__, V]
    rows: 3
  plot_books:
  - name: Study
    plots:
    - name: Grid
      subplots:
      - rows: 1
        cols: 1
        plots:
        - index: 0
          series:
          - {label: V, column: V, display_name: V, file_id: file_0,
             transforms: &scaled {y_mult: 7, y_add: 1.5}}
          - label: W
            column: V
            display_name: W
            file_id: file_0
            transforms:
              <<: [*scaled, {x_mult: 2, y_mult: 9}]
              y_add: 0
  ui_state: {}
)";
    zip.add_deflated(std::string(manifest_entry), manifest);
    zip.close();
  }
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();
  for (const auto& toast : gui::toasts().toasts())
    EXPECT_TRUE(toast->kind == gui::NotificationKind::success ||
                toast->kind == gui::NotificationKind::info)
        << toast->message;
  auto& cell = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 2u);
  const auto v = plotting::series_transforms(*lines[0]);
  EXPECT_EQ(v.y_mult, 7.0);
  EXPECT_EQ(v.y_add, 1.5);
  const auto w = plotting::series_transforms(*lines[1]);
  EXPECT_EQ(w.y_mult, 7.0) << "the earlier merged mapping wins";
  EXPECT_EQ(w.x_mult, 2.0);
  EXPECT_EQ(w.y_add, 0.0) << "the mapping's own key wins";
  const auto rows = sidebar::bound_file_rows(*sidebar::selection().file_area());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->label(), "step.csv");
}

// Series records whose file or column is not in the workspace cannot be shown: the load names
// each in its warning, the cell shows the others, and the next save writes them back as read at
// their places. The series of a file whose entry is missing go with that file's kept record.
TEST_F(WorkspaceUiTest, SeriesThatCannotBeShownAreNamedAndTheNextSaveWritesThemBackAsRead) {
  const std::string embedded_bytes = stored_table({0, 1, 2}, "V", {4, 5, 6});
  const auto file = [](int n) {
    return Json{{"id", "file_" + std::to_string(n)},
                {"filename", "feeder " + std::to_string(n) + ".csv"},
                {"parquet_path", "files/file_" + std::to_string(n) + ".parquet"},
                {"columns", {"__index__", "V"}},
                {"rows", 3}};
  };
  const auto series = [](const char* label, const Json& file_id, const char* column = "V") {
    return Json{
        {"label", label}, {"column", column}, {"display_name", label}, {"file_id", file_id}};
  };
  const Json records = Json::array({
      series("Shown", "file_0"),
      series("No such file", "file_9"),
      series("Null file", nullptr),
      series("Number", 0),
      series("List", Json::array({"file_0"})),
      series("Mapping", {{"id", "file_0"}}),
      series("No such column", "file_0", "W"),
      series("Entry missing", "file_1"),
      series("Shown too", "file_2"),
      "not a mapping",
  });
  const Json cell = {{"index", 0}, {"series", records}};
  const Json plot = {
      {"name", "Kept"},
      {"subplots", Json::array({{{"rows", 1}, {"cols", 1}, {"plots", Json::array({cell})}}})}};
  const auto path = home.path() / "unresolved.trazzo";
  write_archive(
      path,
      {{"version", "1.0"},
       {"workspace",
        {{"files", Json::array({file(0), file(1), file(2)})},
         {"plot_books", Json::array({{{"name", "Book"}, {"plots", Json::array({plot})}}})},
         {"ui_state", Json::object()}}}},
      {{"files/file_0.parquet", embedded_bytes}, {"files/file_2.parquet", embedded_bytes}});
  gui::toasts().dismiss_all();
  test::LogCapture template_log("TEMPLATE");
  load_workspace_file(path);
  settle();
  const auto shown = plot_tabs(*tabs(*books()).at(0));
  ASSERT_EQ(shown.size(), 1u);
  const auto widget = plotting::subplot_of(*shown[0]);
  std::vector<std::string> drawn;
  for (const auto& item : plotting::plot_lines(*widget->plot_list().at(0)))
    drawn.push_back(item->label());
  EXPECT_EQ(drawn, (std::vector<std::string>{"Shown", "Shown too"}));
  for (const auto& line : template_log.lines())
    EXPECT_EQ(line.find("Template marked as dirty"), std::string::npos)
        << "the load marks no template: " << line;

  std::string warning;
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with("Some records of tab \"Kept\"")) warning = toast->message;
  for (const char* part :
       {"cell 1: series 2 'No such file' (its file file_9 is not in the workspace)",
        "series 3 'Null file' (it names no file)", "series 4 'Number'", "series 5 'List'",
        "series 6 'Mapping'",
        "series 7 'No such column' (its column 'W' is not in file 'feeder 0.csv')",
        "series 10 '' (it is no series record)", "saving the workspace keeps them"})
    EXPECT_NE(warning.find(part), std::string::npos) << part << " in " << warning;
  EXPECT_EQ(warning.find("Entry missing"), std::string::npos)
      << "its file's record is kept, and named as a file that could not be restored";
  gui::toasts().attach(ui.root(), [this] { return ui.viewport().size().x; });
  const core::AtExit detached([] { gui::toasts().detach(); });
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        for (const auto& toast : gui::toasts().toasts())
          if (toast->state != gui::ToastState::shown) return false;
        return true;
      },
      10, "the warnings to be shown"));
  ui.save_screenshot("unshown_series_named");

  const auto saved = home.path() / "saved.trazzo";
  save_workspace_to(saved);
  settle();
  const Json again = core::yaml_load(manifest_of(saved));
  const Json& written =
      again["workspace"]["plot_books"][0]["plots"][0]["subplots"][0]["plots"][0]["series"];
  ASSERT_EQ(written.size(), records.size());
  for (const std::size_t kept : {1, 2, 3, 4, 5, 6, 9})
    EXPECT_EQ(written[kept], records[kept]) << "written back as read at its place";
  // The shown records as the program writes them, and the kept file after the two that loaded.
  std::vector<std::pair<std::string, std::string>> others;
  for (const std::size_t at : {0, 7, 8})
    others.emplace_back(written[at]["label"], written[at]["file_id"]);
  EXPECT_EQ(others,
            (std::vector<std::pair<std::string, std::string>>{
                {"Shown", "file_0"}, {"Entry missing", "file_2"}, {"Shown too", "file_1"}}));
  ASSERT_EQ(again["workspace"]["files"].size(), 3u);
  EXPECT_EQ(again["workspace"]["files"][2]["filename"], "feeder 1.csv");

  // A copy of the tab is a tab of its own with the same records, those it cannot show too.
  duplicate_plot(*shown[0]);
  settle();
  const auto copies = plot_tabs(*tabs(*books()).at(0));
  ASSERT_EQ(copies.size(), 2u);
  plotting::find_tab_bar(*tabs(*books()).at(0))->select(*copies[1]);
  ui.frame(5);
  settle();
  const auto copied = home.path() / "copied.trazzo";
  save_workspace_to(copied);
  settle();
  const Json with_copy = core::yaml_load(manifest_of(copied));
  const Json& copy_series =
      with_copy["workspace"]["plot_books"][0]["plots"][1]["subplots"][0]["plots"][0]["series"];
  // (The series of the file kept with its missing entry stay with the tab they were read in.)
  ASSERT_EQ(copy_series.size(), records.size() - 1);
  for (const std::size_t kept : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(copy_series[kept], records[kept]);
  EXPECT_EQ(copy_series[8], records[9]);
}

// A file whose source moved away after the save is restored from the workspace's copy; its
// tooltip says so instead of a size of nothing and an unknown date.
TEST_F(WorkspaceUiTest, AFileWhoseSourceMovedAwaySaysItsDataIsHeldInTheWorkspace) {
  const auto source = home.path() / "recordings" / "feeder.csv";
  fs::create_directories(source.parent_path());
  test::write_file(source, "t,A,B\n0,1,2\n");
  auto model = std::const_pointer_cast<files::FileModel>(eager_file(40, 1.0f));
  model->file_path = source;
  sidebar::open_file_row("feeder.csv", model);
  const auto path = home.path() / "study.trazzo";
  save_workspace_to(path);
  settle();
  fs::rename(source.parent_path(), home.path() / "moved");
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();

  ASSERT_EQ(save_order().size(), 1u);
  const auto row = save_order().front();
  ui.move_mouse({row->state().rect.min.x + 60, row->state().rect.center().y});
  ASSERT_TRUE(
      ui.frames_until([&] { return row->info_tooltip() && row->info_tooltip()->state().visible; }));
  ui.frame(2);
  std::vector<std::string> lines;
  for (const auto& line : row->info_tooltip()->children()) lines.push_back(line->label());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "File: feeder.csv", "Type: Loaded whole", "Columns: 2",
                       "Data: held in the workspace (the source file is no longer at this path)",
                       "Path: " + source.string()}));
  ui.save_screenshot("workspace_file_source_moved");
}

// A desktop dialog that answers nothing and keeps the folder each open request proposed.
class ProposedFolderDialog : public platform::FileDialog {
 public:
  void open_files(const platform::OpenFilesRequest& request, platform::FilesChosen done) override {
    proposed.push_back(request.default_location);
    done({});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({});
  }
  std::vector<std::string> proposed;
};

// The Load Workspace dialog's folder outlives the run: it opens where an earlier run last saved
// or opened a workspace, and a save in this run keeps its folder for the next.
TEST_F(WorkspaceUiTest, TheLoadDialogOpensWhereAnEarlierRunLastSavedOrOpened) {
  const auto desktop = std::make_shared<ProposedFolderDialog>();
  const core::ScopedOverride dialog(core::app().services<app::ShellServices>().file_dialog,
                                    std::shared_ptr<platform::FileDialog>(desktop));
  const auto earlier = home.path() / "earlier run";
  fs::create_directories(earlier);
  core::write_config_value("last_workspace_folder", earlier.string());  // as that run left it
  app::load_workspace_dialog();
  ASSERT_TRUE(ui.frames_until([&] { return !desktop->proposed.empty(); }));
  EXPECT_EQ(desktop->proposed.back(), earlier.string());

  const auto now = home.path() / "this run" / "plan.trazzo";
  fs::create_directories(now.parent_path());
  sidebar::open_file_row("first.csv", eager_file(20, 1.0f));
  save_workspace_to(now);
  settle();
  EXPECT_EQ(core::read_config().value("last_workspace_folder", ""), now.parent_path().string());
  app::load_workspace_dialog();
  ASSERT_TRUE(ui.frames_until([&] { return desktop->proposed.size() == 2; }));
  EXPECT_EQ(desktop->proposed.back(), now.parent_path().string());
}

// File > "Open Workspace..." opens where a workspace was last saved or opened, also after a new
// workspace started; the program's own dialog shows the folder it starts in.
TEST_F(WorkspaceUiTest, TheLoadDialogOpensWhereAWorkspaceWasLastSavedOrOpened) {
  const core::ScopedOverride dialog(
      core::app().services<app::ShellServices>().file_dialog,
      std::shared_ptr<platform::FileDialog>(std::make_shared<gui::InProgramFileDialog>()));
  const auto saved = home.path() / "projects" / "plan.trazzo";
  const auto opened = home.path() / "archive" / "old.trazzo";
  for (const auto& folder : {saved.parent_path(), opened.parent_path()})
    fs::create_directories(folder);
  sidebar::open_file_row("first.csv", eager_file(20, 1.0f));
  save_workspace_to(opened);
  settle();
  const auto load_dialog_folder = [&] {
    app::load_workspace_dialog();
    std::shared_ptr<gui::Window> window;
    EXPECT_TRUE(ui.frames_until([&] {
      window = ui.find_as<gui::Window>("Load Workspace");
      return window && window->state().visible;
    }));
    if (!window) return std::string();
    ui.frame(2);
    const std::string folder = window->find_as<gui::InputText>("##folder")->value;
    ui.save_screenshot("workspace_load_dialog");
    ui.click(*window->find("Cancel"));
    EXPECT_TRUE(ui.frames_until([&] { return ui.find("Load Workspace") == nullptr; }));
    return folder;
  };

  save_workspace_to(saved);
  settle();
  app::new_workspace_callback();
  ui.frame(3);
  EXPECT_EQ(load_dialog_folder(), saved.parent_path().string()) << "last saved there";
  load_workspace_file(opened);
  settle();
  EXPECT_EQ(load_dialog_folder(), opened.parent_path().string()) << "last opened there";
}

}  // namespace
}  // namespace trazzo::workspace
