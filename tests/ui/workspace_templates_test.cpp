// Templates in workspace files: a tab's template and its modified mark through a save, an open
// and copies, and the template files a workspace names.

#include "ui/workspace_fixture.hpp"

namespace trazzo::workspace {
namespace {

// File dialogs that the user cancels.
class CancellingDialog : public platform::FileDialog {
 public:
  void open_files(const platform::OpenFilesRequest&, platform::FilesChosen done) override {
    done({});
  }
  void save_file(const platform::SaveFileRequest&, platform::FilesChosen done) override {
    done({});
  }
};

TEST_F(WorkspaceUiTest, TabsKeepTheirTemplateAndModifiedMarkThroughSaveOpenAndCopies) {
  build_workspace();
  const auto template_of = [&](const gui::Tab& plot_tab) {
    return app::template_tab_of(*plotting::subplot_of(plot_tab));
  };
  const auto use_template = [&](const gui::Tab& plot_tab, const std::string& stem, int rows,
                                bool dirty) {
    templates::Template t(stem);
    t.grid = {rows, 1};
    t.description = "for " + plot_tab.label();
    const std::string path = templates::template_manager().save_template(t, stem + ".yaml");
    auto tab = template_of(plot_tab);
    templates::load_template_from_file(*tab, path);
    templates::set_template_file(*tab, stem, path);
    if (dirty) templates::mark_template_dirty(*tab);
    return path;
  };
  auto first = plot_tabs(*tabs(*books()).at(0)).at(0);
  auto second = plot_tabs(*tabs(*books()).at(0)).at(1);
  const std::string kept = use_template(*first, "Layout", 2, true);
  const std::string gone = use_template(*second, "Gone", 3, false);
  ui.frame(2);
  ASSERT_EQ(template_of(*first)->state.shown_text, "Layout *");
  const auto as_dict = [](const templates::TemplateTab& tab) {
    return templates::TemplateManager::template_to_dict(*tab.current_template).dump();
  };
  const std::string layout_dict = as_dict(*template_of(*first));

  duplicate_plot(*first);
  ui.frame(2);
  auto copy = template_of(*plot_tabs(*tabs(*books()).at(0)).back());
  ASSERT_TRUE(copy && copy->current_template);
  EXPECT_EQ(as_dict(*copy), layout_dict);
  EXPECT_EQ(copy->state.current_template_name, "Layout");
  EXPECT_EQ(copy->state.current_template_path, kept);
  EXPECT_TRUE(copy->state.is_dirty);
  EXPECT_EQ(copy->state.shown_text, "Layout *");
  plotting::close_tab(*plot_tabs(*tabs(*books()).at(0)).back());

  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  std::filesystem::remove(gone);
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();

  auto loaded = template_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  ASSERT_TRUE(loaded && loaded->current_template);
  EXPECT_EQ(as_dict(*loaded), layout_dict);
  EXPECT_EQ(loaded->state.current_template_path, kept);
  EXPECT_TRUE(loaded->state.is_dirty) << "the saved mark stands over what the rebuild marked";
  EXPECT_EQ(loaded->state.shown_text, "Layout *");
  auto moved_away = template_of(*plot_tabs(*tabs(*books()).at(0)).at(1));
  ASSERT_TRUE(moved_away && moved_away->current_template);
  EXPECT_EQ(moved_away->current_template->name, "Gone");
  EXPECT_EQ(moved_away->state.current_template_name, "Gone");
  EXPECT_EQ(moved_away->state.current_template_path, std::nullopt)
      << "a template file that has gone";
  EXPECT_FALSE(moved_away->state.is_dirty);
  EXPECT_EQ(moved_away->state.shown_text, "Gone");
  auto untouched = template_of(*plot_tabs(*tabs(*books()).at(1)).at(0));
  EXPECT_FALSE(untouched->current_template);
  EXPECT_EQ(untouched->state.current_template_name, std::nullopt);
}

// A tab of thousands of series is rebuilt a frame's worth at a time. An edit between two steps
// that the template describes marks the template modified, and the end of the rebuild leaves
// that mark; without one the template comes back as saved, unmarked.
TEST_F(WorkspaceUiTest, AnEditWhileABigTabIsRebuiltMarksItsTemplateModified) {
  constexpr std::size_t series_count = 2000;
  auto file = sidebar::open_file_row("wide.csv", eager_file(50, 1.0f));
  {
    auto& widget = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
    templates::Template layout("Layout");
    layout.grid = {1, 1};
    const std::string path = templates::template_manager().save_template(layout, "Layout.yaml");
    auto control = app::template_tab_of(widget);
    templates::load_template_from_file(*control, path);
    auto& cell = *widget.plot_list()[0];
    for (std::size_t i = 0; i < series_count; ++i)
      plot_series(cell, file, i % 2 ? "A" : "B", plotting::SeriesType::Line, false,
                  "S" + std::to_string(i));
    // Saved to its file with the series: unmarked.
    templates::set_template_file(*control, "Layout", path);
  }
  settle();
  const auto path = home.path() / "wide.trazzo";
  save_workspace_to(path);
  settle();
  // Each series takes a moment longer, so that the rebuild spans many frames on any machine.
  auto& decorations = core::app().services<plotting::SeriesServices>().decorate_item;
  const core::ScopedOverride slow_series(decorations);
  decorations.push_back([](plotting::PlotCell&, plot::PlotSeries&, document::Series&) {
    std::this_thread::sleep_for(std::chrono::microseconds(1500));
  });
  const auto widget = [&] { return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0)); };
  struct Case {
    const char* what;
    std::function<void(plotting::PlotTab&)> edit;
    const char* shown;
  };
  const Case cases[] = {
      {"no edit", [](plotting::PlotTab&) {}, "Layout"},
      {"a grid resize", [](plotting::PlotTab& tab) { tab.change_subplot_count(2, 1); }, "Layout *"},
      {"a band",
       [](plotting::PlotTab& tab) {
         const auto series = plotting::plot_lines(*tab.plot_list()[0]).front();
         plotting::add_confidence_band(tab, *series, plotting::BandArgs{});
       },
       "Layout *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until(
        [&] {
          const auto book = tabs(*books());
          if (operation_running() || book.empty() || plot_tabs(*book[0]).empty()) return false;
          const auto tab = widget();
          return tab->cells_built() && !plotting::plot_lines(*tab->plot_list()[0]).empty();
        },
        30, "the load to end and the cell to show its first series"));
    auto tab = widget();
    ASSERT_TRUE(tab->restoring()) << "the whole tab was rebuilt in one frame";
    ASSERT_EQ(app::template_tab_of(*tab)->state.shown_text, "Layout");
    c.edit(*tab);
    ASSERT_TRUE(tab->restoring());
    ASSERT_TRUE(ui.frames_until([&] { return !tab->restoring(); }, 60, "the rebuild to end"));
    ui.frame(2);
    EXPECT_EQ(app::template_tab_of(*tab)->state.shown_text, c.shown);
  }
}

// A tab saved as a template keeps no template of its own, only the new file's name and path:
// the workspace holds those and gives them back on reopen, where the tab had read "New".
TEST_F(WorkspaceUiTest, TheTemplateNameOfATabSavedAsATemplateSurvivesAReopen) {
  build_workspace();
  auto saved_from =
      app::template_tab_of(*plotting::subplot_of(*plot_tabs(*tabs(*books()).at(1)).at(0)));
  ASSERT_TRUE(saved_from);
  const auto file = templates::template_manager().template_dir() / "Saved here.yaml";
  templates::save_tab_as_template(*saved_from, file.string());
  ui.frame(2);
  ASSERT_EQ(saved_from->state.shown_text, "Saved here");
  EXPECT_FALSE(saved_from->current_template) << "saving applies nothing";

  const auto path = home.path() / "plan.trazzo";
  save_workspace_to(path);
  settle();
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  const auto& reopened_tab = *plot_tabs(*tabs(*books()).at(1)).at(0);
  auto reopened = app::template_tab_of(*plotting::subplot_of(reopened_tab));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->state.current_template_name, "Saved here");
  EXPECT_EQ(reopened->state.current_template_path, file.string());
  EXPECT_FALSE(reopened->state.is_dirty);
  EXPECT_EQ(reopened->state.shown_text, "Saved here");
  EXPECT_FALSE(reopened->current_template);
  plotting::subplot_of(reopened_tab)->plot_list();
  ui.frame(3);
  EXPECT_TRUE(plotting::subplot_of(reopened_tab)->toolbar().find("Saved here##template_name"));
  ui.save_screenshot("template_name_after_reopen");
}

// A template command and its undo leave the workspace to save as it did before: a template that
// reshapes the grid, retitles and relabels the cells, moves an axis end and redraws every series
// (type, axis, factors, with their bands), and one that clears such a template.
TEST_F(WorkspaceUiTest, ATemplateCommandUndoneSavesTheWorkspaceAsBefore) {
  build_workspace();
  templates::Template t("Feeders");
  t.grid = {3, 1};
  templates::SubplotConfig top, middle;
  top.position = {0, 0};
  top.title = "Feeders";
  top.y_axis.label = "kV";
  top.y_axis.min = -5.0;
  top.y_axis.lock_min = true;
  top.scatter_series = {"*"};
  top.y2_series = {"A"};
  top.transformations = {{"*", "multiply_y", 3.0}};
  middle.position = {1, 0};
  middle.title = "Buses";
  middle.stairs_series = {"*"};
  t.subplots = {top, middle};
  const std::string path = templates::template_manager().save_template(t, "Feeders.yaml");
  const auto first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  auto& model = plotting::live_document();
  const auto run = [&](std::shared_ptr<commands::Command> command) {
    command->history_tab = first->record_uid();
    commands::bus().dispatch(command);
    settle();
  };
  const auto apply = [&] {
    return std::make_shared<templates::ApplyTemplateCommand>(model, first->record_uid(), path);
  };
  const auto clear = [&] {
    return std::make_shared<templates::ClearTemplateCommand>(model, first->record_uid());
  };
  const struct {
    const char* what;
    std::function<std::shared_ptr<commands::Command>()> before;  // run first, and kept
    std::function<std::shared_ptr<commands::Command>()> command;
    std::size_t bands_shown;  // on the first cell's series after the undo
  } cases[] = {
      {"apply", nullptr, apply, 2},
      {"clear", apply, clear, 0},  // the kept apply draws the banded series as scatter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) run(c.before());
    const auto before = home.path() / (std::string(c.what) + "_before.trazzo");
    save_workspace_to(before);
    settle();
    run(c.command());
    ASSERT_TRUE(commands::bus().undo(first->record_uid()));
    settle();
    const auto after = home.path() / (std::string(c.what) + "_after.trazzo");
    save_workspace_to(after);
    settle();
    EXPECT_EQ(manifest_of(after), manifest_of(before));
    std::size_t shown = 0;
    for (const auto& line : plotting::plot_lines(*first->plot_list()[0]))
      shown += plotting::confidence_bands_of(*line).size();
    EXPECT_EQ(shown, c.bands_shown);
  }
}

// A workspace from someone else names template files: only the user's own template folder
// counts, and Save in the template editor never writes over a file it did not create.
TEST_F(WorkspaceUiTest, ATemplatePathFromAWorkspaceMayOnlyNameAFileInTheTemplateFolder) {
  const fs::path folder = templates::template_manager().template_dir();
  const fs::path outside = home.path() / "notes" / "victim.yaml";
  const std::string victim_text = "not a template of yours\n";
  test::write_file(outside, victim_text);
  fs::create_directories(folder);
  const fs::path link = folder / "link.yaml";
  fs::remove(link);
  fs::create_symlink(outside, link);
  const auto cancel_dialogs = std::make_shared<CancellingDialog>();
  const core::ScopedOverride<app::ShellServices> shell(
      core::app().services<app::ShellServices>(),
      app::ShellServices{.file_dialog = cancel_dialogs});
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"a file outside the folder", outside.string()},
      {"a way out of the folder", (folder / fs::relative(outside, folder)).string()},
      {"a link in the folder to a file outside", link.string()},
      {"a relative path", "victim.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log("WORKSPACE_IO");
    const auto file = home.path() / "shared.trazzo";
    write_archive(file, manifest_with_template("Victim", c.path), {});
    load_workspace_file(file);
    settle();
    auto tab = app::template_tab_of(*plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0)));
    ASSERT_TRUE(tab && tab->current_template);
    EXPECT_EQ(tab->state.current_template_name, "Victim");
    EXPECT_EQ(tab->state.current_template_path, std::nullopt);
    auto editor = templates::show_template_editor(tab);
    ui.frame(3);
    ui.click(*ui.find("Template Editor")->find("Save"));
    ui.frame(3);
    EXPECT_FALSE(ui.find("Overwrite Template?"));
    EXPECT_EQ(test::read_file(outside), victim_text) << "Save asked for a file instead";
    EXPECT_TRUE(fs::is_symlink(link));
    editor->on_cancel();
    ui.frame(2);
  }
}

// A tab's template file in the user's templates folder keeps its path through a save, a
// reopen and the next save, on the tab shown and on one never shown since the open.
TEST_F(WorkspaceUiTest, ATemplatePathInTheTemplatesFolderSurvivesReopenAndSave) {
  templates::Template mine("Mine");
  mine.grid = {2, 1};
  const fs::path path = templates::template_manager().save_template(mine, "Mine.yaml");
  const auto first = home.path() / "first.trazzo";
  Json manifest = manifest_with_template("Mine", path.string());
  auto& plots = manifest["workspace"]["plot_books"][0]["plots"];
  plots.push_back(plots[0]);
  plots[1]["name"] = "Plot 2";
  write_archive(first, manifest, {});
  const auto saved_path = [&](const fs::path& file) {
    const Json saved = core::yaml_load(manifest_of(file));
    std::vector<Json> paths;
    for (const auto& plot : saved["workspace"]["plot_books"][0]["plots"])
      paths.push_back(plot["template"]["state"]["path"]);
    return paths;
  };
  fs::path from = first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    load_workspace_file(from);
    settle();
    const auto to = home.path() / ("saved" + std::to_string(round) + ".trazzo");
    save_workspace_to(to);
    settle();
    EXPECT_EQ(saved_path(to), (std::vector<Json>{path.string(), path.string()}));
    app::new_workspace_callback();
    ui.frame(3);
    from = to;
  }
}

TEST_F(WorkspaceUiTest, SaveAsksBeforeReplacingATemplateFileAWorkspaceNamedAndNeverMovesIt) {
  const fs::path folder = templates::template_manager().template_dir();
  templates::Template mine("Mine");
  mine.grid = {3, 1};
  const fs::path path = templates::template_manager().save_template(mine, "Mine.yaml");
  const std::string my_text = test::read_file(path);
  const auto file = home.path() / "shared.trazzo";
  write_archive(file, manifest_with_template("Mine", path.string()), {});
  load_workspace_file(file);
  settle();
  auto tab = app::template_tab_of(*plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0)));
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->state.current_template_path, path.string()) << "a file in the folder is kept";

  auto editor = templates::show_template_editor(tab);
  ui.frame(3);
  const auto save = [&] {
    ui.click(*ui.find("Template Editor")->find("Save"));
    ui.frame(3);
  };
  save();
  auto ask = ui.find_as<gui::Window>("Overwrite Template?");
  ASSERT_TRUE(ask) << "the same name: replacing the file is asked first";
  ASSERT_TRUE(ask->find("'Mine' already exists. Overwrite?"));
  expect_dialog_shown(*ask, "overwrite_workspace_template");
  ui.click(*ask->find("Cancel"));
  ui.frame(3);
  EXPECT_EQ(test::read_file(path), my_text);

  editor->working().name = "Other";
  save();
  EXPECT_FALSE(ui.find("Overwrite Template?")) << "no file of the new name: nothing to ask";
  EXPECT_EQ(test::read_file(path), my_text) << "the file the workspace named is not moved";
  const fs::path other = folder / "Other.yaml";
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(tab->state.current_template_path, other.string());
  EXPECT_FALSE(tab->state.path_from_workspace);

  editor->working().name = "Other";
  save();
  EXPECT_FALSE(ui.find("Overwrite Template?")) << "a file this save wrote is its own to rewrite";
  editor->working().name = "Mine";
  save();
  ask = ui.find_as<gui::Window>("Overwrite Template?");
  ASSERT_TRUE(ask) << "a rename onto the user's file still asks";
  ui.click(*ask->find("Cancel"));
  ui.frame(3);
  EXPECT_EQ(test::read_file(path), my_text);
  EXPECT_TRUE(fs::exists(other));
  editor->on_cancel();
  ui.frame(2);
}

TEST_F(WorkspaceUiTest, ABrokenTemplateBlockCostsTheTabOnlyWhatIsBroken) {
  auto widget = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  auto tab = app::template_tab_of(*widget);
  const Json good = {
      {"name", "Saved"}, {"grid", {{"rows", 1}, {"cols", 1}}}, {"subplots", Json::array()}};
  struct Case {
    const char* what;
    Json block;
    std::optional<std::string> template_name;  // none: no template set
    std::optional<std::string> state_name;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"null block", nullptr, std::nullopt, std::nullopt, false},
      {"data not a mapping", {{"data", "text"}}, std::nullopt, std::nullopt, false},
      {"no state", {{"data", good}}, "Saved", std::nullopt, false},
      {"state as text", {{"data", good}, {"state", "broken"}}, "Saved", std::nullopt, true},
      {"data without subplots",
       {{"data", {{"name", "x"}}}, {"state", {{"name", "Kept"}}}},
       "Error Template",
       "Kept",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tab->current_template.reset();
    tab->state = {};
    test::LogCapture log("WORKSPACE_IO");
    document::Tab plot;
    plot.template_block = c.block;
    plotting::rebuild_tab_template(*widget, plot);
    EXPECT_EQ(tab->current_template ? std::optional(tab->current_template->name) : std::nullopt,
              c.template_name);
    EXPECT_EQ(tab->state.current_template_name, c.state_name);
    EXPECT_EQ(!log.lines().empty(), c.warned);
  }
  // A block that is no mapping costs the tab its template: the one it has stays, with a warning.
  tab->current_template.reset();
  tab->state = {};
  test::LogCapture log("WORKSPACE_IO");
  document::Tab not_a_mapping;
  not_a_mapping.template_block = Json::array();
  EXPECT_FALSE(plotting::rebuild_tab_template(*widget, not_a_mapping));
  EXPECT_FALSE(tab->current_template);
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace trazzo::workspace
