// Big workspaces: many tabs and books, and tabs of thousands of series, rebuilt a frame's worth
// at a time and drawn when shown.

#include "ui/workspace_fixture.hpp"

namespace trazzo::workspace {
namespace {

// After an open only the plot tab on show has its cells; every other tab waits without them
// until it is drawn or asked for them. A command on a tab never shown finds the content the file
// gave it; a save of tabs never shown writes back what the file holds; and showing tabs is no
// change to the workspace.
TEST_F(WorkspaceUiTest, TabsNotShownWaitWithoutCellsYetActAndSaveBackWhatTheFileHolds) {
  const auto path = earlier_workspace();
  // What the file holds, with the places of its bands' series, which the save adds.
  const std::string stored = test::with_band_places(manifest_of(path), {0, 1});
  // Opened in one go, so that no frame draws a tab while the open goes on.
  apply_workspace(read_workspace(path));
  settle();
  const auto shown_book = books()->selected();
  const auto shown_tab = plotting::find_tab_bar(*shown_book)->selected();
  std::vector<std::shared_ptr<plotting::PlotTab>> waiting;
  for (const auto& widget : all_tabs()) {
    const bool on_show = widget->tab() == shown_tab;
    EXPECT_EQ(widget->cells_built(), on_show) << widget->tab()->label();
    EXPECT_EQ(widget->built_cells().size(), on_show ? std::size_t{plotting::kCellCount} : 0u);
    EXPECT_EQ(widget->toolbar_built(), on_show) << widget->tab()->label();
    if (!on_show) waiting.push_back(widget);
  }
  ASSERT_EQ(waiting.size(), 2u);
  const auto currents = waiting[1];
  ASSERT_EQ(currents->tab()->label(), "Currents");

  // A grid change on the never-shown tab: its 3 x 2 grid becomes 2 x 2, and the cell the smaller
  // grid hides keeps what the file gave it; undo brings the third row back.
  commands::bus().dispatch(plotting::tab_command<plotting::SetGridCommand>(
      currents->record_uid(), currents->record_uid(), 2, std::nullopt));
  ui.frame(2);
  EXPECT_EQ(currents->rows(), 2);
  EXPECT_EQ(currents->cols(), 2);
  const auto& phase_b = *currents->plot_list()[4];
  EXPECT_EQ(phase_b.title(), "Phase B");
  ASSERT_EQ(plotting::plot_lines(phase_b).size(), 1u);
  EXPECT_EQ(plotting::plot_lines(phase_b)[0]->label(), "Current B");
  commands::bus().undo(currents->record_uid());
  ui.frame(2);
  EXPECT_EQ(currents->rows(), 3);
  EXPECT_FALSE(waiting[0]->cells_built()) << "a command on one tab builds no other";
  EXPECT_FALSE(currents->toolbar_built()) << "a command builds no toolbar";
  // Shown at last, the tab's toolbar has the steppers on the grid the command left.
  commands::bus().dispatch(plotting::tab_command<plotting::SetGridCommand>(
      currents->record_uid(), currents->record_uid(), std::nullopt, 1));
  ui.frame(2);
  for (const auto& book : tabs(*books()))
    for (const auto& tab : plot_tabs(*book))
      if (tab == currents->tab()) {
        books()->select(*book);
        plotting::find_tab_bar(*book)->select(*tab);
      }
  ui.frame(3);
  ASSERT_TRUE(currents->toolbar_built());
  EXPECT_EQ(currents->rows_stepper().value(), 3);
  EXPECT_EQ(currents->cols_stepper().value(), 1);
  EXPECT_GT(currents->toolbar().state().rect.width(), 100.0f) << "the toolbar is drawn";
  const document::Id currents_uid = currents->record_uid();
  ASSERT_EQ(commands::bus().undo_label(currents_uid), "Set Plot Grid");

  load_workspace_file(path);
  settle();
  // The open replaced the tabs, and their histories went with their records: neither the old
  // tab's record nor a tab the file gives again has a step to undo.
  EXPECT_EQ(commands::bus().undo_label(currents_uid), std::nullopt);
  for (const auto& widget : all_tabs())
    EXPECT_EQ(commands::bus().undo_label(widget->record_uid()), std::nullopt)
        << widget->tab()->label();
  // The floating windows of the tabs drawn during the open come back a moment after it.
  ui.frame(30);
  const auto untouched = home.path() / "untouched.trazzo";
  save_workspace_to(untouched);
  settle();
  EXPECT_EQ(manifest_of(untouched), stored);

  load_workspace_file(path);
  settle();
  show_every_tab();
  for (const auto& widget : all_tabs()) EXPECT_TRUE(widget->cells_built());
  EXPECT_FALSE(core::workspace_state().dirty()) << "showing tabs changed the workspace";
}

// Workspaces the load once refused after the program saved them (every grid wrote all its cells):
// many one-cell tabs, one book each; and many books that keep their default tab. Opened and saved
// by the program, each file opens again with all its tabs, each tab writing only the cell that
// holds its series; the tabs never shown are written from their records, their cells not made.
TEST_F(WorkspaceUiTest, WorkspacesOfManyOneCellTabsOrEmptyBooksTheProgramSavesOpenAgain) {
  struct Case {
    const char* what;
    std::size_t books;
    std::size_t tabs;  // per book; 0: the file lists none, and each book keeps its default tab
  };
  const Case cases[] = {
      {"900 one-cell tabs", 1, 900},
      {"3,000 one-cell tabs", 1, 3000},
      {"15,000 books without tabs of their own", 15000, 0},
  };
  const auto wait = [&](const char* what) {
    ASSERT_TRUE(ui.frames_until(
        [] { return !operation_running() && !plotting::TabBuildsHeld::held(); }, 300, what));
    join_worker();
    ui.frame(3);
  };
  const auto tab_count = [&] {
    std::size_t n = 0;
    for (const auto& book : tabs(*books())) n += plot_tabs(*book).size();
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = home.path() / "many.trazzo";
    if (c.tabs > 0) {
      WorkspaceSnapshot snapshot;
      snapshot.files.push_back({0, "threads.csv", eager_file(20, 1.0f), std::nullopt});
      std::vector<document::Tab> plots;
      for (std::size_t t = 0; t < c.tabs; ++t) {
        document::Cell cell;
        for (const char* column : {"A", "B"}) {
          document::Series& series = cell.series.emplace_back();
          series.label = std::string("threads.csv - ") + column;
          series.column = column;
          series.file_id = file_id(0);
        }
        document::Grid grid;
        grid.plots.push_back(std::move(cell));
        plots.push_back({"Thread " + std::to_string(t + 1), std::move(grid), {}});
      }
      snapshot.plot_books.push_back({"Threads", std::move(plots), {}});
      write_workspace(snapshot, path);
    } else {
      Json books_listed = Json::array();
      for (std::size_t b = 0; b < c.books; ++b)
        books_listed.push_back({{"name", "Book " + std::to_string(b + 1)}});
      write_archive(path,
                    {{"version", "1.0"},
                     {"workspace",
                      {{"files", Json::array()},
                       {"plot_books", books_listed},
                       {"ui_state", Json::object()}}}},
                    {});
    }
    const std::size_t expected_tabs = c.tabs > 0 ? c.tabs : c.books;
    load_workspace_file(path);
    wait("the load");
    ASSERT_EQ(core::workspace_state().path(), path);
    ASSERT_EQ(tab_count(), expected_tabs);

    const auto saved = home.path() / "saved.trazzo";
    save_workspace_to(saved);
    wait("the save");
    ASSERT_EQ(core::workspace_state().path(), saved) << "the save went through";
    std::size_t built = 0;
    for (const auto& widget : all_tabs()) built += widget->cells_built() ? 1 : 0;
    EXPECT_EQ(built, 1u) << "the save made the cells of no tab; the one on show has its own";
    const auto bytes = ZipReader(saved).read(std::string(manifest_entry), manifest_limits.bytes);
    const std::string manifest(bytes.begin(), bytes.end());
    std::size_t cells = 0;
    for (auto at = manifest.find("- index: "); at != std::string::npos;
         at = manifest.find("- index: ", at + 1))
      ++cells;
    EXPECT_EQ(cells, c.tabs > 0 ? c.tabs : 0u) << "the cells that hold series, and no other";

    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(saved);
    wait("the second load");
    EXPECT_EQ(core::workspace_state().path(), saved) << "the saved file opens again";
    EXPECT_EQ(tab_count(), expected_tabs);
  }
  app::new_workspace_callback();
  ui.frame(3);
}

// Tabs filled in the window: 2,000 one-cell tabs, two series dropped on each through the cell's
// drop target. Each drop fits the X axis and gives the cells the 1 x 1 grid does not show that
// range, but they hold nothing the user put there: the program's save writes one cell a tab, and
// the workspace opens again with each tab holding its two series. A cell the grid hides that the
// user filled before is still written, its view with it.
TEST_F(WorkspaceUiTest, TwoThousandTabsFilledByDropsSaveAndOpenAgain) {
  constexpr std::size_t count = 2000;
  const auto row = sidebar::open_file_row("drops.csv", eager_file(200, 1.0f));
  const auto book = tabs(*books()).at(0);
  const auto bar = plotting::find_tab_bar(*book);
  std::vector<std::shared_ptr<plotting::PlotTab>> filled{
      plotting::subplot_of(*plot_tabs(*book).at(0))};
  while (filled.size() < count) filled.push_back(plotting::add_subplot(*bar));
  // The first tab's grid shows two rows while its second cell is filled, then one.
  filled[0]->change_subplot_count(2, 1);
  ui.frame(2);
  const gui::DropData drop{std::string(gui::payload_item_series),
                           files::ChannelRefs{{row->record_uid(), "A"}, {row->record_uid(), "B"}}};
  const auto drop_on = [&](plotting::PlotCell& cell) {
    for (const auto& fn : cell.hooks.drop.fns()) fn(cell, drop);
  };
  drop_on(*filled[0]->plot_list()[1]);
  ASSERT_TRUE(
      ui.frames_until([&] { return plotting::plot_lines(*filled[0]->plot_list()[1]).size() == 2; },
                      30, "the drop on the second cell"));
  filled[0]->change_subplot_count(1, 1);
  for (const auto& tab : filled) drop_on(*tab->plot_list()[0]);
  const auto lines_in_first_cells = [&] {
    std::size_t n = 0;
    for (const auto& tab : all_tabs()) n += plotting::plot_lines(*tab->plot_list()[0]).size();
    return n;
  };
  ASSERT_TRUE(ui.frames_until([&] { return lines_in_first_cells() == 2 * count; }, 600,
                              "every tab's drop"));
  settle();
  ASSERT_EQ(all_tabs().size(), count);
  const auto& shown_x = filled[5]->plot_list()[0]->plot_state().axis(plot::AxisSlot::X1);
  const auto& hidden_x = filled[5]->plot_list()[3]->plot_state().axis(plot::AxisSlot::X1);
  ASSERT_GT(shown_x.max(), 90.0) << "the drop fits X to its series";
  EXPECT_EQ(hidden_x.max(), shown_x.max()) << "a hidden cell follows the X range";

  const auto path = home.path() / "drops.trazzo";
  const double started = core::monotonic_seconds();
  save_workspace_to(path);
  settle();
  const double save_seconds = core::monotonic_seconds() - started;
  ASSERT_EQ(core::workspace_state().path(), path) << "the save went through";
  RecordProperty("save_seconds", std::to_string(save_seconds));
  RecordProperty("save_bytes", std::to_string(fs::file_size(path)));
  std::printf("2,000 filled tabs saved in %.2f s, %ju bytes\n", save_seconds,
              static_cast<std::uintmax_t>(fs::file_size(path)));
  const Json manifest = core::yaml_load(manifest_of(path));
  const Json& plots = manifest["workspace"]["plot_books"][0]["plots"];
  ASSERT_EQ(plots.size(), count);
  EXPECT_EQ(plots[0]["subplots"][0]["plots"].size(), 2u) << "the hidden cell the user filled too";
  const Json& kept = plots[0]["subplots"][0]["plots"][1];
  EXPECT_EQ(kept["index"], 1);
  EXPECT_EQ(kept["series"].size(), 2u);
  EXPECT_TRUE(kept.contains("axis_limits"));
  for (std::size_t t = 0; t < count; ++t) {
    const Json& cells = plots[t]["subplots"][0]["plots"];
    ASSERT_EQ(cells.size(), t == 0 ? 2u : 1u) << "tab " << t + 1;
    ASSERT_EQ(cells[0]["series"].size(), 2u) << "tab " << t + 1;
  }

  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  ASSERT_EQ(all_tabs().size(), count);
  // The open holds every tab as saved: a save of it writes the same again, but that a rebuilt
  // series carries its date-time offset.
  const auto again = home.path() / "drops_again.trazzo";
  save_workspace_to(again);
  settle();
  const auto books_of = [](const fs::path& file) {
    Json books = core::yaml_load(manifest_of(file))["workspace"]["plot_books"];
    for (auto& plot : books[0]["plots"])
      for (auto& cell : plot["subplots"][0]["plots"])
        for (auto& series : cell["series"]) {
          series.erase("datetime_offset");
        }
    return books;
  };
  EXPECT_TRUE(books_of(again) == books_of(path)) << "the reopened tabs hold what was saved";
  // Tabs shown after the open draw their two series.
  const auto reopened = plotting::find_tab_bar(*tabs(*books()).at(0));
  for (const std::size_t t : {std::size_t{0}, count / 2, count - 1}) {
    const auto tab = all_tabs().at(t);
    reopened->select(*tab->tab());
    ASSERT_TRUE(ui.frames_until(
        [&] {
          return tab->cells_built() && plotting::plot_lines(*tab->plot_list()[0]).size() == 2;
        },
        10, "the tab shown drawing its series"));
  }
  settle();
  ui.save_screenshot("two_thousand_dropped_tabs_reopened");
  EXPECT_EQ(plotting::plot_lines(*all_tabs().front()->plot_list()[1]).size(), 2u);
  app::new_workspace_callback();
  ui.frame(3);
}

// A later tab of 5,000 horizontal lines that label their crossings with a sawtooth, clicked
// open after the load: once every line shows, the window rests without drawing, and Ctrl+S
// shows the save's progress window at once.
TEST_F(WorkspaceUiTest, ATabOfThousandsOfLabelledLinesRestsAndCtrlSShowsTheProgressWindowNext) {
  constexpr std::size_t line_count = 5000;
  ui.viewport().wait_for_input = true;  // as the program's window waits
  const auto path = home.path() / "many_lines.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "saw.csv", eager_file(40, 1.0f), std::nullopt});
    const auto grid_of = [](std::vector<document::Markup> markup) {
      document::Cell cell;
      document::Series& series = cell.series.emplace_back();
      series.label = "saw.csv - A";
      series.column = "A";
      series.file_id = file_id(0);
      cell.markup = std::move(markup);
      document::Grid grid;
      grid.plots.push_back(std::move(cell));
      return grid;
    };
    std::vector<document::Markup> lines;
    for (std::size_t i = 0; i < line_count; ++i)
      lines.push_back({std::string(plotting::hline_kind),
                       plotting::hline_fields(16.0 * (static_cast<double>(i) + 0.5) / line_count,
                                              {200, 0, 0, 255}, true, "Y1")});
    std::vector<document::Tab> plots;
    plots.push_back({"First", grid_of({}), {}});
    plots.push_back({"Lines", grid_of(std::move(lines)), {}});
    plots.push_back({"Last", grid_of({}), {}});
    snapshot.plot_books.push_back({"Book 1", std::move(plots), {}});
    write_workspace(snapshot, path);
  }
  load_workspace_file(path);
  settle();
  ASSERT_EQ(core::workspace_state().path(), path);
  const auto book = tabs(*books()).at(0);
  const auto lines_tab = plot_tabs(*book).at(1);
  ASSERT_FALSE(plotting::subplot_of(*lines_tab)->cells_built()) << "not shown by the load";
  ui.click(*lines_tab);
  const auto widget = plotting::subplot_of(*lines_tab);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return widget->cells_built() &&
               plotting::markup_items<plotting::HorizontalLineAnnotation>(*widget->plot_list()[0])
                       .size() == line_count;
      },
      120, "every line of the tab"));
  settle();
  gui::toasts().dismiss_all();  // the load's toast counts down in frames of its own
  ui.settle();
  EXPECT_EQ(ui.idle_frames(), 0) << "the shown tab rests";
  ui.save_screenshot("tab_of_five_thousand_lines");

  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.key_down(GLFW_KEY_S);  // the frame that sees Ctrl+S
  const std::uint64_t chord_frame = ui.viewport().frame_count();
  const auto popup = ui.find_as<gui::Window>(std::string(app::saving_title));
  ASSERT_TRUE(popup) << "the progress window, made for the frame after Ctrl+S";
  // The frame after the chord, read back as the window presents it.
  ui.viewport().set_retrieve_framebuffer(true);
  ui.key_up(GLFW_KEY_S);
  ui.viewport().set_retrieve_framebuffer(false);
  const gui::Framebuffer next = ui.viewport().framebuffer();
  ASSERT_EQ(next.frame, chord_frame + 1) << "read back from the frame after Ctrl+S";
  ASSERT_TRUE(next.image);
  ui.save_image(*next.image, "save_progress_over_five_thousand_lines");
  // Dear ImGui measures a new window hidden in its first frame: that frame is laid out unshown,
  // and the one presented shows the window.
  const ImGuiWindow* shown = ImGui::FindWindowByName(popup->imgui_name().c_str());
  ASSERT_TRUE(shown) << "the progress window, drawn before the save reads the workspace";
  EXPECT_TRUE(shown->WasActive && !shown->Hidden) << "shown in the frame after Ctrl+S";
  EXPECT_TRUE(popup->state().visible);
  EXPECT_GT(popup->state().rect.width(), 50.0f) << "drawn";
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  settle();
  EXPECT_FALSE(core::workspace_state().dirty());
  app::new_workspace_callback();
  ui.frame(3);
}

// A workspace of many books, each with a tab of two rows that plots a ramp under a template:
// the far book's tab, never shown during the open, draws its line and its toolbar once the user
// switches to it, the toolbar reading the tab's grid and template as an eager one would, and the
// books between stay without cells and toolbar.
TEST_F(WorkspaceUiTest, AFarTabOfAWorkspaceOfManyBooksDrawsWhenShown) {
  constexpr std::size_t book_count = 400;
  const auto path = home.path() / "many_books.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "ramp.csv", eager_file(200, 1.0f), std::nullopt});
    const Json template_block = {
        {"data",
         {{"name", "Ramps"}, {"grid", {{"rows", 2}, {"cols", 1}}}, {"subplots", Json::array()}}},
        {"state", {{"name", "Ramps"}, {"path", ""}, {"is_dirty", true}}}};
    for (std::size_t i = 0; i < book_count; ++i) {
      document::Series series;
      series.label = "ramp.csv - A";
      series.column = "A";
      series.file_id = file_id(0);
      document::Cell cell;
      cell.series.push_back(series);
      document::Grid grid;
      grid.rows = 2;
      grid.plots.push_back(cell);
      grid.plots.emplace_back();
      snapshot.plot_books.push_back({"Book " + std::to_string(i + 1),
                                     std::vector<document::Tab>{{"Plot 1", grid, template_block}},
                                     {}});
    }
    write_workspace(snapshot, path);
  }
  apply_workspace(read_workspace(path));
  settle();
  const auto books_shown = tabs(*books());
  ASSERT_EQ(books_shown.size(), book_count);
  const auto far_book = books_shown[book_count / 3];
  const auto far = plotting::subplot_of(*plot_tabs(*far_book).at(0));
  ASSERT_FALSE(far->cells_built());
  ASSERT_FALSE(far->toolbar_built());

  books()->select(*far_book);
  ui.frame(5);
  settle();
  ASSERT_TRUE(far->cells_built());
  ASSERT_TRUE(far->toolbar_built());
  const auto& cell = *far->plot_list()[0];
  const auto lines = plotting::plot_lines(cell);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(lines[0]->color);
  const plot::Rgba colour = *lines[0]->color;
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("far_tab_of_many_books");
  const gui::Rect r = cell.state().rect;
  ASSERT_GT(r.width(), 100.0f);
  std::size_t line_pixels = 0;
  for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
    for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
      const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (std::abs(p[0] - colour.r) + std::abs(p[1] - colour.g) + std::abs(p[2] - colour.b) < 40)
        ++line_pixels;
    }
  EXPECT_GT(line_pixels, 200u) << "the ramp is drawn in the series' colour";

  // The toolbar sits below the grid across the tab, the steppers read the grid's size and the
  // template control, last, the tab's template with its modified mark.
  auto& toolbar = far->toolbar();
  const gui::Rect bar = toolbar.state().rect;
  for (int i = 0; i < far->rows() * far->cols(); ++i)
    EXPECT_GE(bar.min.y, far->plot_list()[static_cast<std::size_t>(i)]->state().rect.max.y) << i;
  EXPECT_GT(bar.height(), 10.0f);
  EXPECT_EQ(far->rows_stepper().value(), 2);
  EXPECT_EQ(far->cols_stepper().value(), 1);
  ASSERT_FALSE(toolbar.children().empty());
  const auto control = toolbar.children().back();
  ASSERT_EQ(control->label(), "##template_control");
  const auto name = control->find("Ramps *##template_name");
  ASSERT_TRUE(name) << "the template's name and mark";
  const gui::Rect text = name->state().rect;
  EXPECT_TRUE(bar.contains(text.min) && text.max.x <= bar.max.x && text.max.y <= bar.max.y);
  EXPECT_GT(text.width(), 20.0f);
  // The name is drawn: text-coloured pixels inside its box.
  const auto background = &shot.rgba[(static_cast<std::size_t>(bar.min.y + 1) * shot.width +
                                      static_cast<std::size_t>(text.min.x)) *
                                     4];
  std::size_t text_pixels = 0;
  for (int y = static_cast<int>(text.min.y); y < static_cast<int>(text.max.y); ++y)
    for (int x = static_cast<int>(text.min.x); x < static_cast<int>(text.max.x); ++x) {
      const auto* p = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
      if (std::abs(p[0] - background[0]) + std::abs(p[1] - background[1]) +
              std::abs(p[2] - background[2]) >
          120)
        ++text_pixels;
    }
  EXPECT_GT(text_pixels, 20u) << "the template's name is drawn in the toolbar";

  std::size_t built = 0, toolbars = 0;
  for (const auto& widget : all_tabs()) {
    built += widget->cells_built() ? 1 : 0;
    toolbars += widget->toolbar_built() ? 1 : 0;
  }
  EXPECT_EQ(built, 2u) << "the last book's tab, shown after the open, and the far one";
  EXPECT_EQ(toolbars, 2u) << "the same two tabs";

  // A template cleared on another tab never shown: its toolbar, made when it is shown, says so.
  const auto other_book = books_shown[book_count / 2];
  const auto other = plotting::subplot_of(*plot_tabs(*other_book).at(0));
  const auto other_template = app::template_tab_of(*other);
  ASSERT_TRUE(other_template);
  commands::bus().dispatch(templates::tab_command<templates::ClearTemplateCommand>(other_template));
  ui.frame(2);
  EXPECT_FALSE(other->toolbar_built()) << "a command builds no toolbar";
  ASSERT_TRUE(other_template->state.shown_text.starts_with("New"));
  books()->select(*other_book);
  ui.frame(3);
  ASSERT_TRUE(other->toolbar_built());
  EXPECT_TRUE(other->toolbar().children().back()->find(other_template->state.shown_text +
                                                       "##template_name"));
}

// A workspace whose file is held in it alone (its source has gone), with a tab of many series
// of one column that the open does not show: its records read one source of that column, with
// no pyramid while the tab waits; once shown, the tab draws its series from the data the
// workspace holds, every item sharing the one pyramid.
TEST_F(WorkspaceUiTest, ATabOfManySeriesNotShownHoldsNoDrawDataAndDrawsWhenShown) {
  constexpr std::size_t series_count = 300;
  const auto path = home.path() / "waiting_series.trazzo";
  {
    WorkspaceSnapshot snapshot;
    auto model = std::const_pointer_cast<files::FileModel>(eager_file(200, 1.0f));
    model->file_path = home.path() / "gone" / "feeder.csv";
    snapshot.files.push_back({0, "feeder.csv", model, std::nullopt});
    const auto tab_of = [](const std::string& column, std::size_t count) {
      document::Cell cell;
      for (std::size_t k = 0; k < count; ++k) {
        document::Series& series = cell.series.emplace_back();
        series.label = "feeder.csv - " + column + " " + std::to_string(k + 1);
        series.column = column;
        series.file_id = file_id(0);
      }
      document::Grid grid;
      grid.plots.push_back(std::move(cell));
      return grid;
    };
    // The open selects each tab it adds and shows the last one at its end.
    snapshot.plot_books.push_back(
        {"Book 1",
         std::vector<document::Tab>{{"First", tab_of("B", 1), {}},
                                    {"Waiting", tab_of("A", series_count), {}},
                                    {"Shown", tab_of("B", 1), {}}},
         {}});
    write_workspace(snapshot, path);
  }
  load_workspace_file(path);
  settle();
  ASSERT_EQ(save_order().size(), 1u);
  const auto table = save_order().front()->model()->df.load();
  const auto waiting = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(1));
  ASSERT_EQ(waiting->tab()->label(), "Waiting");
  ASSERT_FALSE(waiting->cells_built());
  const auto first = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0));
  EXPECT_FALSE(first->cells_built()) << "the first tab, selected while the open went on, waits too";
  EXPECT_EQ(plotting::column_source_drawn(table, "A"), false)
      << "the waiting tab's records read one source of their column, with no pyramid";
  EXPECT_EQ(plotting::column_source_drawn(table, "B"), true)
      << "the first tab's record reads the source of its column, which the tab drawn drew";

  books()->select(*tabs(*books()).at(0));
  plotting::find_tab_bar(*tabs(*books()).at(0))->select(*waiting->tab());
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return waiting->cells_built() &&
               plotting::plot_lines(*waiting->plot_list()[0]).size() == series_count;
      },
      200, "the waiting tab's series"));
  settle();
  EXPECT_EQ(plotting::column_source_drawn(table, "A"), std::nullopt);
  auto& cell = *waiting->plot_list()[0];
  ASSERT_TRUE(ui.frames_until(
      [&] { return !plotting::raster::LineRaster::instance().waits_for_bake(cell); }, 50,
      "the cell's image at rest"));
  ui.frame(3);
  const auto lines = plotting::plot_lines(cell);
  const plotting::PyramidPtr pyramid = plotting::draw_data_of(*lines.front())->pyramid();
  ASSERT_TRUE(pyramid && !pyramid->empty());
  EXPECT_EQ(pyramid->finest()->size(), 200u) << "the held data, every row";
  for (const auto& line : lines)
    EXPECT_EQ(plotting::draw_data_of(*line)->pyramid(), pyramid)
        << line->label() << ": the items of one column share its pyramid";
  // The last series is drawn over the others, in its colour, across the plot right of the
  // legend box.
  ASSERT_TRUE(lines.back()->color);
  const ui_test::Pixel drawn{lines.back()->color->r, lines.back()->color->g,
                             lines.back()->color->b};
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("waiting_tab_of_many_series_shown");
  const auto& area = cell.layout()->plot_area;
  int left = 0, right = 0;
  const float middle = area.x0 + 0.65f * (area.x1 - area.x0);
  for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
    for (int x = static_cast<int>(area.x0 + 0.3f * (area.x1 - area.x0));
         x < static_cast<int>(area.x1); ++x)
      if (ui_test::near(ui_test::pixel_at(shot, x, y), drawn, 12)) ++(x < middle ? left : right);
  EXPECT_GT(left, 20) << "the line is drawn left of the middle";
  EXPECT_GT(right, 20) << "and right of it";
  // The file of the workspace goes with it, not into the next test.
  app::new_workspace_callback();
  ui.frame(3);
}

// A workspace of many books is rebuilt a slice at a time: frames are drawn meanwhile, and the
// rebuild ends at once when the load is cancelled or the window closed. A cancelled rebuild
// leaves a new workspace, not part of the loaded one.
TEST_F(WorkspaceUiTest, AWorkspaceOfManyBooksCanBeCancelledOrClosedWhileItIsRebuilt) {
  constexpr std::size_t book_count = 1000;
  // Each tab takes a moment longer, so that the rebuild spans many frames on any machine.
  const auto slow_tabs =
      core::app().events().subscribe<plotting::PlotTabCreated>([](const plotting::PlotTabCreated&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
  const auto path = home.path() / "many_books.trazzo";
  {
    WorkspaceSnapshot snapshot;
    for (std::size_t i = 0; i < book_count; ++i)
      snapshot.plot_books.push_back({"Book " + std::to_string(i + 1), std::nullopt, {}});
    write_workspace(snapshot, path);
  }
  struct Case {
    const char* how;
    std::function<void()> stop;
  };
  const Case cases[] = {
      {"the progress window's Cancel",
       [&] { ui.click(*ui.find(std::string(loading_title))->find("Cancel")); }},
      {"closing the window",
       [&] {
         app::on_close_request(ui.viewport());
         ASSERT_TRUE(ui.frames_until([&] { return ui.find("Quit Trazzo") != nullptr; }));
         ui.frame(2);
         ui.click(*ui.find("Quit Trazzo")->find("Quit"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([&] { return tabs(*books()).size() > 1 || !load_running(); }, 30,
                                "the rebuild to begin"));
    ASSERT_TRUE(load_running()) << "the whole workspace was rebuilt in one frame";
    ASSERT_LT(tabs(*books()).size(), book_count);
    ui.frame(2);
    ASSERT_TRUE(load_running());
    c.stop();
    ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 5, "the load to end"));
    join_worker();
    ui.frame(3);
    EXPECT_FALSE(ui.find(std::string(loading_title)));
    const auto left = tabs(*books());
    ASSERT_EQ(left.size(), 1u) << "a new workspace takes the place of the part rebuilt";
    EXPECT_EQ(left.front()->label(), "Book 1");
    EXPECT_FALSE(core::workspace_state().path()) << "the new workspace is untitled";
  }
  EXPECT_TRUE(ui.viewport().closed());
}

// One cell of thousands of series in a tab shown after the load is rebuilt a frame's worth at a
// time, the series appearing as the frames go by: meanwhile a save writes every series of the
// cell, and a close request closes the window before the rebuild has ended.
TEST_F(WorkspaceUiTest, ACellOfThousandsOfSeriesIsRebuiltBetweenFramesThatAnswer) {
  constexpr std::size_t series_count = 2000;
  auto file = sidebar::open_file_row("wide.csv", eager_file(50, 1.0f));
  {
    auto& cell = *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
    for (std::size_t i = 0; i < series_count; ++i)
      plot_series(cell, file, i % 2 ? "A" : "B", plotting::SeriesType::Line, false,
                  "S" + std::to_string(i));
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
  const auto shown_series = [&] {
    const auto book = tabs(*books());
    const auto plots =
        book.empty() ? std::vector<std::shared_ptr<gui::Tab>>{} : plot_tabs(*book[0]);
    const auto widget = plots.empty() ? nullptr : plotting::subplot_of(*plots[0]);
    return widget && widget->cells_built() ? plotting::plot_lines(*widget->plot_list()[0]).size()
                                           : std::size_t{0};
  };
  const auto cell_series_saved = [](const fs::path& file) {
    const auto loaded = read_workspace(file);
    return loaded.manifest.plot_books.at(0).plots->at(0).grid->plots.at(0).series.size();
  };
  struct Case {
    const char* what;
    std::function<void()> answer;
  };
  const Case cases[] = {
      {"a save",
       [&] {
         const auto again = home.path() / "again.trazzo";
         save_workspace_to(again);
         settle();
         EXPECT_EQ(shown_series(), series_count) << "the save finished the rebuild first";
         EXPECT_EQ(cell_series_saved(again), series_count);
         ui.frame(5);
         EXPECT_EQ(shown_series(), series_count) << "nothing was rebuilt twice";
         // The whole cell draws its last series over the others: a line of column A from
         // (0, 0) to (0.5, 1), right of the legend box.
         auto& cell =
             *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
         ASSERT_TRUE(ui.frames_until(
             [&] { return !plotting::raster::LineRaster::instance().waits_for_bake(cell); }, 20,
             "the cell's image at rest"));
         ui.frame(3);
         const auto last = plotting::plot_lines(cell).back();
         ASSERT_TRUE(last->color);
         const ui_test::Pixel drawn{last->color->r, last->color->g, last->color->b};
         const gui::Image shot = ui.screenshot();
         ui.save_screenshot("cell_of_many_series_rebuilt");
         const auto& area = cell.layout()->plot_area;
         int in_colour = 0;
         for (int y = static_cast<int>(area.y0); y < static_cast<int>(area.y1); ++y)
           for (int x = static_cast<int>(area.x0 + 0.3 * (area.x1 - area.x0));
                x < static_cast<int>(area.x1); ++x)
             if (ui_test::near(ui_test::pixel_at(shot, x, y), drawn, 12)) ++in_colour;
         EXPECT_GT(in_colour, 20) << "the cell draws its last series";
       }},
      {"a close request",
       [&] {
         app::on_close_request(ui.viewport());
         ASSERT_TRUE(ui.frames_until([&] { return ui.viewport().closed(); }, 10, "the close"));
         EXPECT_LT(shown_series(), series_count) << "the window closed before the rebuild ended";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([&] { return !operation_running() && shown_series() > 0; }, 30,
                                "the load to end and the cell to show its first series"));
    ASSERT_LT(shown_series(), series_count) << "the whole cell was rebuilt in one frame";
    const std::size_t before = shown_series();
    ui.frame(3);
    EXPECT_GT(shown_series(), before) << "the rebuild goes on between frames";
    ASSERT_LT(shown_series(), series_count);
    c.answer();
  }
  EXPECT_TRUE(ui.viewport().closed());
}

// A workspace of 40,000 series of one file in a plot tab the open never shows, saved again
// unchanged with Ctrl+S: the save goes through, with no cell of that tab made, and writes that
// tab as the window-less tool writes it from the same file.
TEST_F(WorkspaceUiTest, AWorkspaceOfFortyThousandSeriesInATabNotShownSavesAgainUnchanged) {
  constexpr std::size_t series_count = 40000;
  const auto path = home.path() / "forty_thousand.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "source.csv", eager_file(2000, 1.0f), std::nullopt});
    document::Cell cell;
    for (std::size_t k = 0; k < series_count; ++k) {
      document::Series& series = cell.series.emplace_back();
      series.label = "A " + std::to_string(k + 1);
      series.column = "A";
      series.file_id = file_id(0);
    }
    document::Grid grid;
    grid.plots.push_back(std::move(cell));
    snapshot.plot_books.push_back(
        {"Book 1",
         std::vector<document::Tab>{
             {"Plot 1", {}, {}}, {"Many", std::move(grid), {}}, {"Plot 3", {}, {}}},
         {}});
    write_workspace(snapshot, path);
  }
  const auto by_tool = home.path() / "forty_thousand.tool.trazzo";
  workspace::rewrite_workspace(path, by_tool);

  load_workspace_file(path);
  ASSERT_TRUE(ui.frames_until(
      [] { return !operation_running() && !plotting::TabBuildsHeld::held(); }, 300, "the load"));
  join_worker();
  ui.frame(3);
  ASSERT_EQ(core::workspace_state().path(), path);
  const auto many = plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(1));
  ASSERT_EQ(many->tab()->label(), "Many");
  test::LogCapture log("WORKSPACE_IO");
  press_ctrl_s();
  ui.frame();
  ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 300, "the save"));
  join_worker();
  ui.frame(3);
  EXPECT_THAT(log.lines(), Contains("info Workspace saved successfully"))
      << "the save was not refused";
  EXPECT_FALSE(many->cells_built()) << "the save made none of its cells";
  // The cell of the tab not shown as the program and the tool write it, with the legend of a new
  // cell, which its file gave none (what else the program writes is what its window shows: the
  // book's colour, the sidebar, the tabs drawn).
  const auto many_of = [](const fs::path& file) {
    return core::yaml_load(
        manifest_of(file))["workspace"]["plot_books"][0]["plots"][1]["subplots"][0]["plots"][0];
  };
  const Json saved = many_of(path);
  EXPECT_EQ(saved["series"].size(), series_count);
  EXPECT_EQ(saved["series"][series_count - 1]["label"], "A " + std::to_string(series_count))
      << "each series keeps its label";
  EXPECT_TRUE(saved == many_of(by_tool)) << "the program writes what the tool does";
  EXPECT_EQ(saved["legend"]["location"], document::new_cell_legend_location);
}

}  // namespace
}  // namespace trazzo::workspace
