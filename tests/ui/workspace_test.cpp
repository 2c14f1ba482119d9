// Workspace files in the main window: a whole workspace saved and opened again as it was, with
// its files, series, markup and bands, and a file an earlier version wrote.

#include "ui/workspace_fixture.hpp"

#include <map>

#include "core/utf8_path.hpp"
#include "sidebar/file_info.hpp"

namespace trazzo::workspace {
namespace {

TEST_F(WorkspaceUiTest, SavedWorkspaceOpensAgainAsItWas) {
  build_workspace();
  const Json before = describe();
  std::size_t bands = 0;
  for (const auto& book : before["books"])
    for (const auto& plot : book["plots"])
      for (const auto& grid : plot["subplots"])
        for (const auto& cell : grid["plots"]) bands += cell["confidence_bands"].size();
  EXPECT_EQ(bands, 2u);
  // Building the workspace marked each tab's "New" template modified; a file keeps no template
  // that was never chosen, so its tabs come back unmarked, as new tabs.
  for (const auto& widget : all_tabs())
    templates::write_template_modified(*app::template_tab_of(*widget), false);
  ui.frame(3);
  const auto picture_before = ui.screenshot();
  const auto path = home.path() / "plan.trazzo";

  save_workspace_to(path);
  settle();
  EXPECT_EQ(core::workspace_state().path(), path);
  EXPECT_FALSE(core::workspace_state().dirty());

  app::new_workspace_callback();
  ui.frame(3);
  EXPECT_EQ(save_order().size(), 0u);
  ASSERT_EQ(tabs(*books()).size(), 1u);

  load_workspace_file(path);
  settle();
  EXPECT_EQ(core::workspace_state().path(), path);
  EXPECT_FALSE(core::workspace_state().dirty());
  // The tabs not on show get their cells now, and their series their data.
  for (const auto& widget : all_tabs()) widget->plot_list();
  settle();
  Json after = describe();
  // The lazy file comes back in memory with all its rows.
  EXPECT_FALSE(save_order().at(2)->model()->is_lazy());
  EXPECT_EQ(sidebar::group_model()->groups, std::vector<std::string>{"Group A"});
  EXPECT_TRUE(sidebar::stripe_of(*save_order().at(0)));
  after["files"][2]["columns"] = before["files"][2]["columns"];
  EXPECT_EQ(nlohmann::json::diff(nlohmann::json(before), nlohmann::json(after)).dump(), "[]");
  const auto picture_after = ui.screenshot();
  EXPECT_EQ(picture_after.rgba, picture_before.rgba) << "see the saved screenshots";
  if (picture_after.rgba != picture_before.rgba) {
    ui.save_screenshot("workspace_reopened");
  }
}

// A name the user gives a channel is its file record's: the save writes it beside the file it
// names, and the open gives it back to the record and to the row. A file whose channels keep
// their own names writes no such key.
TEST_F(WorkspaceUiTest, AChannelsGivenNameIsSavedWithItsFileAndComesBackWithIt) {
  auto named = sidebar::open_file_row("first.csv", eager_file(50, 1.0f));
  sidebar::open_file_row("second.csv", eager_file(50, 2.0f));
  const auto row = named->series_rows().at(0);
  const std::string column = row->original_column_name();
  row->rename("Feeder voltage");
  ui.frame(2);
  EXPECT_EQ(plotting::live_document().file(named->record_uid()).channel_name(column),
            "Feeder voltage");
  EXPECT_EQ(row->label(), "Feeder voltage");
  const auto path = home.path() / "named.trazzo";
  save_and_reopen(path);
  const std::string manifest = manifest_of(path);
  EXPECT_NE(manifest.find("    channel_names:\n      " + column + ": Feeder voltage\n"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("channel_names"), manifest.rfind("channel_names")) << manifest;
  ASSERT_EQ(save_order().size(), 2u);
  const auto reopened = save_order().at(0);
  EXPECT_EQ(plotting::live_document().file(reopened->record_uid()).channel_name(column),
            "Feeder voltage");
  std::vector<std::string> labels;
  for (const auto& series : reopened->series_rows()) labels.push_back(series->label());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Feeder voltage"), labels.end());
  EXPECT_EQ(std::find(labels.begin(), labels.end(), column), labels.end());
}

// Names holding characters other writers escape as single bytes (a no-break space before a unit,
// as spreadsheets of French and other locales write it, a NEL, a line separator with spaces after
// it, a joined emoji) in a file's name, its channels' names and a name given to a channel: saved,
// opened again, saved with Ctrl+S and opened again, each as it was, and so the series plotted.
TEST_F(WorkspaceUiTest, NamesOfAnyCharactersComeBackThroughASaveCtrlSAndAnOpen) {
  const std::string volts = "Tension\u00A0(V)", amps = "Courant (A)";
  const std::string file = "mesures\u00A0\u0085 janvier.csv";
  const std::string given = "I\u2028   ligne \U0001F469\u200D\U0001F469\u200D\U0001F467\u00A0";
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 1, 2, 3})},
                               {volts, data::make_column(std::vector<float>{230, 231, 229, 230})},
                               {amps, data::make_column(std::vector<float>{5, 6, 7, 8})}});
  const auto row = sidebar::open_file_row(file, model);
  ASSERT_EQ(row->series_rows().size(), 2u);
  row->series_rows().at(1)->rename(given);
  const auto cell = [&] {
    return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  };
  plot_series(*cell(), row, volts, plotting::SeriesType::Line, false, volts);
  ui.frame(3);
  const auto shown = [&] {
    Json out = Json::object();
    EXPECT_EQ(save_order().size(), 1u);
    if (save_order().empty()) return out;
    const auto reopened = save_order().at(0);
    out["file"] = reopened->display_label();
    for (const auto& series : reopened->series_rows())
      out["rows"][series->original_column_name()] = series->label();
    for (const auto& line : plotting::plot_lines(*cell())) out["lines"].push_back(line->label());
    return out;
  };
  const Json before = shown();
  ASSERT_EQ(before["rows"], (Json{{amps, given}, {volts, volts}})) << "in the order shown";
  ASSERT_EQ(before["lines"].size(), 1u);
  const auto path = home.path() / "unités.trazzo";
  save_and_reopen(path);
  EXPECT_EQ(core::workspace_state().path(), path) << "opened";
  EXPECT_EQ(shown(), before) << "reopened";
  EXPECT_NE(manifest_of(path).find("Tension\\xA0(V)"), std::string::npos) << manifest_of(path);

  plot_series(*cell(), save_order().at(0), amps, plotting::SeriesType::Line, false, given);
  ui.frame(3);
  const Json second = shown();
  ASSERT_EQ(second["lines"].size(), 2u);
  press_ctrl_s();
  settle();
  EXPECT_FALSE(core::workspace_state().dirty()) << "saved";
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  EXPECT_EQ(shown(), second) << "reopened after Ctrl+S";
}

// Data files whose own names hold bytes that are no UTF-8 (a Latin-1 letter, as old archives and
// Windows shares unpack, Shift-JIS, a surrogate as WTF-8 writes it), in a folder whose name does
// too, opened as the command line opens them and two of them plotted: the save writes, Ctrl+S
// writes again, and the reopened workspace gives each file back under its name and its source
// byte for byte, its source found on the disk, with its data and its line.
TEST_F(WorkspaceUiTest, FilesNamedWithBytesThatAreNoUtf8SaveAndComeBackByteForByte) {
  const std::string names[] = {"caf\xE9 run", "\x83\x65\x83\x58\x83\x67", "\xED\xA0\x80 half"};
  const fs::path folder = home.path() / "archiv \xE9t\xE9";
  fs::create_directories(folder);
  std::map<std::string, fs::path> sources;  // by the file's name
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    paths.push_back(folder / (names[i] + ".csv"));
    test::write_file(paths.back(), "time,V\n0,1\n1," + std::to_string(i + 2) + "\n2,3\n");
    sources[names[i]] = fs::canonical(paths.back());
  }
  loaders::load_timeseries_data(paths);
  ASSERT_TRUE(ui.frames_until(
      [&] {
        return !operation_running() && !loaders::file_queue().is_loading() &&
               save_order().size() == std::size(names);
      },
      30, "the three files"));
  join_worker();
  ui.frame(2);
  const auto cell = [&] {
    return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  };
  const auto row_named = [&](const std::string& name) -> std::shared_ptr<sidebar::FileWidget> {
    for (const auto& row : save_order())
      if (row->label() == name) return row;
    return nullptr;
  };
  // Each file's name, its source and its values, and the label and points of every line (texts
  // as stored, which a failure can print).
  const auto shown = [&] {
    Json out = Json::object();
    for (const auto& row : save_order()) {
      const auto& model = *row->model();
      const auto v = model.column("V")->float32();
      Json file = {
          {"source", model.file_path ? model.file_path->native() == sources[row->label()] : false},
          {"values", std::vector<float>(v.begin(), v.end())}};
      out["files"][core::stored_text(row->label())] = file;
    }
    for (const auto& line : plotting::plot_lines(*cell()))
      out["lines"].push_back({core::stored_text(line->label()),
                              plotting::draw_data_of(*line)->normal_series()->size()});
    return out;
  };
  ASSERT_TRUE(row_named(names[0]) && row_named(names[1]) && row_named(names[2]));
  // Drops the file's channel on the first cell, as the user does.
  const auto drop = [&](const std::string& name) {
    bool done = false;
    plotting::CellDropOptions options;
    options.on_done = [&](const plotting::SeriesItems&) { done = true; };
    auto& tab = *all_tabs().at(0);
    plotting::drop_series_on_cell(tab, *tab.plot_list()[0],
                                  plotting::series_sources({{row_named(name)->record_uid(), "V"}}),
                                  options);
    ASSERT_TRUE(ui.frames_until([&] { return done; }, 20, "the drop"));
    settle();
  };
  drop(names[0]);
  const auto path = home.path() / "names.trazzo";
  save_workspace_to(path);
  settle();
  EXPECT_EQ(core::workspace_state().path(), path) << "saved";
  EXPECT_FALSE(core::workspace_state().dirty());

  drop(names[2]);
  const Json before = shown();
  ASSERT_EQ(before["files"].size(), std::size(names));
  ASSERT_EQ(before["lines"].size(), 2u);
  EXPECT_EQ(before["lines"][0][0], core::stored_text(names[0] + " - V")) << "named after its file";
  EXPECT_EQ(before["lines"][0][1], 3);
  const auto lines_saved = [&] {
    const std::string manifest = manifest_of(path);
    std::size_t count = 0;
    for (auto at = manifest.find("column: V"); at != std::string::npos;
         at = manifest.find("column: V", at + 1))
      ++count;
    return count;
  };
  ASSERT_EQ(lines_saved(), 1u);
  ASSERT_TRUE(core::workspace_state().dirty());
  press_ctrl_s();
  settle();
  EXPECT_EQ(lines_saved(), 2u) << "saved again with Ctrl+S";
  EXPECT_FALSE(core::workspace_state().dirty());

  app::new_workspace_callback();
  ui.frame(3);
  ASSERT_TRUE(save_order().empty());
  load_workspace_file(path);
  settle();
  EXPECT_EQ(core::workspace_state().path(), path) << "opened";
  EXPECT_EQ(shown(), before) << "reopened";
  for (const auto& row : save_order()) {
    SCOPED_TRACE(::testing::PrintToString(row->label()));
    const auto lines = sidebar::file_info_lines(*row);
    EXPECT_THAT(lines, Contains(::testing::StartsWith("Modified: "))) << "its source is found";
  }
  ui.save_screenshot("workspace_names_that_are_no_utf8");
}

// A given name for a column the data has no channel of (the time column, or a column the record
// lists and the data lacks) costs that name alone: the workspace opens, the other names hold, and
// the warning of values that could not be read names each one lost.
TEST_F(WorkspaceUiTest, AGivenNameForAChannelTheDataLacksCostsThatNameAlone) {
  std::vector<double> t(20);
  std::vector<float> v(20);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i);
  const auto bytes = encode_dataset(data::Dataset(
      std::vector<data::Field>{{"__index__", data::make_column(t)}, {"V", data::make_column(v)}}));
  const Json files =
      Json::array({{{"id", "file_0"},
                    {"filename", "base"},
                    {"parquet_path", "files/file_0.parquet"},
                    {"columns", {"__index__", "V", "Gone"}},
                    {"channel_names", {{"__index__", "T"}, {"V", "Volts"}, {"Gone", "X"}}},
                    {"rows", 20}}});
  const auto path = home.path() / "names.trazzo";
  write_archive(path,
                {{"version", "1.0"},
                 {"workspace",
                  {{"files", files}, {"plot_books", Json::array()}, {"ui_state", Json::object()}}}},
                {{"files/file_0.parquet", std::string(bytes.begin(), bytes.end())}});
  gui::toasts().dismiss_all();
  load_workspace_file(path);
  settle();

  ASSERT_EQ(save_order().size(), 1u) << "the workspace opens";
  const auto& record = plotting::live_document().file(save_order().at(0)->record_uid());
  EXPECT_EQ(record.channel_name("V"), "Volts");
  EXPECT_EQ(record.channel_names.size(), 1u);
  std::string all;
  for (const auto& toast : gui::toasts().toasts()) all += toast->message + "\n";
  EXPECT_EQ(all.find("Failed to load"), std::string::npos) << all;
  for (const char* lost : {"file \"base\": channel_names.__index__ names no channel of its data",
                           "file \"base\": channel_names.Gone names no channel of its data"})
    EXPECT_NE(all.find(lost), std::string::npos) << lost << " in " << all;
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
  ui.save_screenshot("lost_channel_names_warning");
  gui::toasts().dismiss_all();
  ASSERT_TRUE(ui.frames_until(
      [&] {
        gui::toasts().tick();
        return gui::toasts().toasts().empty();
      },
      10, "the toasts to go"));
}

// A line keeps the colour it was saved with: of two vertical lines the first is deleted, so
// the one left wears the cycle's second colour, where a new line would take the first. After
// an open the screen shows it in that colour, and the next save writes the same records.
TEST_F(WorkspaceUiTest, AReopenedLineShowsTheColourItWasSavedWith) {
  const auto cell_of_first_tab = [&] {
    return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  };
  auto cell = cell_of_first_tab();
  cell->axis(plot::AxisSlot::X1).set_range(0, 10);
  cell->axis(plot::AxisSlot::Y1).set_range(0, 10);
  plotting::add_vertical_line(*cell, 2.0);
  plotting::add_vertical_line(*cell, 6.0);
  plotting::markup_items<plotting::VerticalLineAnnotation>(*cell).at(0)->delete_line();
  const plot::Rgba saved = plotting::cycle_entry(plotting::vline_colors(), 1);
  ASSERT_NE(saved, plotting::cycle_entry(plotting::vline_colors(), 0));
  const Json records =
      test::as_json(document::saved_markup(plotting::live_document().cell(cell->record_uid())));
  save_and_reopen(home.path() / "lines.trazzo");
  cell = cell_of_first_tab();
  const auto lines = plotting::markup_items<plotting::VerticalLineAnnotation>(*cell);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->color(), saved);
  EXPECT_EQ(
      test::as_json(document::saved_markup(plotting::live_document().cell(cell->record_uid())))
          .dump(),
      records.dump());

  // Down the middle of the plot area, the mark in the line's column is the line in its colour.
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("reopened_line_colour");
  const auto& area = cell->layout()->plot_area;
  const double px = cell->axis(plot::AxisSlot::X1).mapping(false, area).to_px(6.0);
  const auto column = ui_test::measure(shot, ui_test::Box{px - 3, area.y0 + 0.3 * area.height(),
                                                          px + 4, area.y0 + 0.7 * area.height()});
  EXPECT_TRUE(ui_test::near(column.strongest, {saved.r, saved.g, saved.b}, 12))
      << column.strongest[0] << "," << column.strongest[1] << "," << column.strongest[2]
      << "; see reopened_line_colour.png";
}

// A user's text level with a line is the user's: Ctrl+S writes it and the reopened plot shows it
// again, level with a vertical line or with a horizontal one; a line's own label as an older file
// wrote it (the value where the line meets a series, which the line draws itself) is left out.
TEST_F(WorkspaceUiTest, TextsLevelWithALineComeBackThroughCtrlSAndAnOpen) {
  const auto path = home.path() / "texts.trazzo";
  {
    document::Cell cell;
    cell.axis_limits = document::AxisLimits{0, 1, 0, 1, std::nullopt};
    cell.markup = test::read_markup_list(Json::array(
        {{{"type", "VerticalLineAnnotation"}, {"x_position", 0.5}},
         {{"type", "HorizontalLineAnnotation"}, {"y_position", 0.5}},
         {{"type", "PlotAnnotation"}, {"x", 0.5}, {"y", 0.8}, {"text", "fault inception"}},
         {{"type", "PlotAnnotation"}, {"x", 0.2}, {"y", 0.5}, {"text", "half level"}},
         {{"type", "PlotAnnotation"}, {"x", 0.5}, {"y", 0.3}, {"text", "0.300"}}}));
    document::Grid grid;
    grid.plots.push_back(std::move(cell));
    WorkspaceSnapshot snapshot;
    snapshot.plot_books.push_back({"Book", std::vector<document::Tab>{{"Plot", grid, {}}}, {}});
    write_workspace(snapshot, path);
  }
  const auto cell = [&] {
    return plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0];
  };
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& label : plotting::markup_items<plot::PlotAnnotation>(*cell()))
      out.push_back(label->label());
    std::sort(out.begin(), out.end());
    return out;
  };
  load_workspace_file(path);
  settle();
  ASSERT_EQ(texts(), (std::vector<std::string>{"0.300", "fault inception", "half level"}));

  test::LogCapture log("WORKSPACE_IO");
  press_ctrl_s();
  settle();
  EXPECT_THAT(log.lines(), Contains("info Workspace saved successfully"));
  const std::string manifest = manifest_of(path);
  EXPECT_NE(manifest.find("text: fault inception"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("text: half level"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("0.300"), std::string::npos) << manifest;

  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"fault inception", "half level"}));
  EXPECT_EQ(plotting::markup_items<plotting::LineAnnotation>(*cell()).size(), 2u);
  ui.save_screenshot("texts_level_with_lines_reopened");
  // Each text is drawn where it stands: just right of and below its anchor, its letters stand
  // out of the plot's background.
  const gui::Image shot = ui.screenshot();
  const auto& area = cell()->layout()->plot_area;
  const auto mx = cell()->axis(plot::AxisSlot::X1).mapping(false, area);
  const auto my = cell()->axis(plot::AxisSlot::Y1).mapping(true, area);
  for (const auto& label : plotting::markup_items<plot::PlotAnnotation>(*cell())) {
    const double px = mx.to_px(label->x()), py = my.to_px(label->y());
    const auto text = ui_test::measure(shot, ui_test::Box{px + 10, py + 6, px + 90, py + 26});
    EXPECT_GT(ui_test::contrast(text.strongest, text.background), 3.0)
        << label->label() << " at " << px << "," << py
        << "; see texts_level_with_lines_reopened.png";
  }
}

// Series records named by `label` alone, or with a display name of their own: the legend shows
// each label, Ctrl+S writes the labels it shows, and the reopened legend shows them again; a
// rename and a move to the secondary axis label the series by its display name.
TEST_F(WorkspaceUiTest, SeriesLabelsComeBackThroughCtrlSAndAnOpen) {
  const auto path = home.path() / "labels.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "source.csv", eager_file(50, 1.0f), std::nullopt});
    document::Cell cell;
    const std::optional<std::string> names[][3] = {
        {"only", "A", std::nullopt}, {"kept", "B", "other"}, {"", "B", std::nullopt}};
    for (const auto& [label, column, display_name] : names) {
      document::Series& series = cell.series.emplace_back();
      series.label = *label;
      series.column = column;
      series.display_name = display_name;
      series.file_id = file_id(0);
    }
    document::Grid grid;
    grid.plots.push_back(std::move(cell));
    snapshot.plot_books.push_back({"Book", std::vector<document::Tab>{{"Plot", grid, {}}}, {}});
    write_workspace(snapshot, path);
  }
  const auto lines = [&] {
    return plotting::plot_lines(
        *plotting::subplot_of(*plot_tabs(*tabs(*books()).at(0)).at(0))->plot_list()[0]);
  };
  const auto legend = [&] {
    std::vector<std::string> out;
    for (const auto& line : lines()) out.push_back(line->label());
    return out;
  };
  const auto saved_labels = [&] {
    std::vector<std::string> out;
    const Json books = core::yaml_load(manifest_of(path))["workspace"]["plot_books"];
    for (const auto& series : books[0]["plots"][0]["subplots"][0]["plots"][0]["series"])
      out.push_back(series["label"].get<std::string>());
    return out;
  };
  const auto reopen = [&] {
    app::new_workspace_callback();
    ui.frame(3);
    load_workspace_file(path);
    settle();
  };
  const std::vector<std::string> shown{"only", "kept", "B"};
  load_workspace_file(path);
  settle();
  ASSERT_EQ(legend(), shown);

  press_ctrl_s();
  settle();
  EXPECT_EQ(saved_labels(), shown);
  reopen();
  EXPECT_EQ(legend(), shown) << "reopened";
  ui.save_screenshot("series_labels_reopened");

  // Named anew: by the display name, on either axis.
  plotting::set_line_y_axis(*lines()[1], true);
  ui.frame(2);
  EXPECT_EQ(lines()[1]->label(), "other on Y2");
  press_ctrl_s();
  settle();
  EXPECT_EQ(saved_labels(), (std::vector<std::string>{"only", "other on Y2", "B"}));
  reopen();
  EXPECT_EQ(legend(), (std::vector<std::string>{"only", "other on Y2", "B"}));
}

// The crossing labels of a cell's lines show the colours of their series after an open and in a
// copy of the tab, as they did before: the series of a load or a copy take their colours after
// the lines' labels were made, and the labels follow.
TEST_F(WorkspaceUiTest, CrossingLabelsKeepTheirSeriesColoursThroughAnOpenAndACopy) {
  const auto book = [&] { return tabs(*books()).at(0); };
  const auto cell_of = [&](std::size_t tab) {
    return plotting::subplot_of(*plot_tabs(*book()).at(tab))->plot_list()[0];
  };
  const auto row = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
  auto cell = cell_of(0);
  plot_series(*cell, row, "A", plotting::SeriesType::Line, false, "A");
  plot_series(*cell, row, "B", plotting::SeriesType::Line, false, "B");
  cell->axis(plot::AxisSlot::X1).set_range(0, 250);
  cell->axis(plot::AxisSlot::Y1).set_range(-6, 17);
  plotting::add_vertical_line(*cell, 100.3);
  plotting::add_horizontal_line(*cell, 8.5);
  ui.frame(3);
  // Each label's colour and the colour of the series it labels: the vertical line labels A
  // then B, the horizontal line's crossings are all A's.
  const auto colours = [](plotting::PlotCell& c) {
    std::vector<plot::Rgba> labels, wanted;
    const auto series = plotting::plot_lines(c);
    const auto shown = [](const plot::PlotSeries& s) {
      plot::Rgba colour = s.color.value_or(plot::Rgba{});
      colour.a = 255;
      return colour;
    };
    for (const auto& line : plotting::markup_items<plotting::LineAnnotation>(c))
      for (std::size_t i = 0; i < line->intersection_annotations().size(); ++i) {
        labels.push_back(line->intersection_annotations()[i]->bg());
        wanted.push_back(shown(*series.at(line->vertical() ? i : 0)));
      }
    return std::pair{labels, wanted};
  };
  const auto [before, before_wanted] = colours(*cell);
  ASSERT_GT(before.size(), 2u);
  ASSERT_EQ(before, before_wanted);
  ASSERT_NE(before[0], before[1]);
  ASSERT_NE(before[0], plotting::markup_default_color());
  // In the window, just inside each label's box below its text: the box's colour. Of a row of
  // crossing labels, those that would run into the one before give way: the first is drawn.
  const auto expect_drawn = [&](plotting::PlotCell& c, const std::string& shot_name) {
    ui.frame(3);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot(shot_name);
    const auto& area = c.layout()->plot_area;
    for (const auto& line : plotting::markup_items<plotting::LineAnnotation>(c))
      for (const auto& label : line->intersection_annotations()) {
        if (!line->vertical() && label != line->intersection_annotations().front()) continue;
        const auto mx = c.axis(plot::AxisSlot::X1).mapping(false, area);
        const auto my = c.axis(plot::AxisSlot::Y1).mapping(true, area);
        const int px = static_cast<int>(std::ceil(mx.to_px(label->x()))) + 11;
        const int py = static_cast<int>(my.to_px(label->y())) - 11;
        EXPECT_TRUE(ui_test::near(ui_test::pixel_at(shot, px, py),
                                  {label->bg().r, label->bg().g, label->bg().b}, 6))
            << label->label() << " at " << px << "," << py << "; see " << shot_name << ".png";
      }
  };
  expect_drawn(*cell, "crossing_labels_before_save");

  save_and_reopen(home.path() / "crossings.trazzo");
  cell = cell_of(0);
  ui.frame(3);
  const auto [reopened, reopened_wanted] = colours(*cell);
  EXPECT_EQ(reopened, before) << "the labels take their series' colours again";
  EXPECT_EQ(reopened_wanted, before_wanted);
  expect_drawn(*cell, "crossing_labels_reopened");

  duplicate_plot(*plot_tabs(*book()).at(0));
  plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(1));
  ui.frame(3);
  auto copy = cell_of(1);
  ASSERT_TRUE(ui.frames_until([&] { return copy->layout().has_value(); }, 10, "the copy drawn"));
  const auto [copied, copied_wanted] = colours(*copy);
  EXPECT_EQ(copied, before) << "a copy's labels take their series' colours";
  expect_drawn(*copy, "crossing_labels_copied");
}

// A band goes with its own series, by the series' record: through a rename and a move to the
// second axis, the series' removal and its undo, and a copy of its tab; a save names the series
// by the label it shows, and the open puts the band back around it.
TEST_F(WorkspaceUiTest, ABandStaysWithItsSeriesThroughARenameARemovalACopyAndASave) {
  using plotting::tab_command;
  const auto book = [&] { return tabs(*books()).at(0); };
  const auto tab_of = [&](std::size_t at) {
    return plotting::subplot_of(*plot_tabs(*book()).at(at));
  };
  const auto row = sidebar::open_file_row("first.csv", eager_file(500, 1.0f));
  auto tab = tab_of(0);
  auto& cell = *tab->plot_list()[0];
  auto a = plot_series(cell, row, "A", plotting::SeriesType::Line, false, "A");
  plot_series(cell, row, "B", plotting::SeriesType::Line, false, "B");
  const document::Id series = plotting::series_record_uid(*a);
  plotting::BandArgs window;
  window.percentage = 15.0;
  window.start_time = 2.0;
  window.end_time = 8.0;
  plotting::add_confidence_band(*tab, *a, window);
  ui.frame(3);
  auto& model = plotting::live_document();
  const auto band_of = [&](const plot::PlotSeries& line) {
    const auto bands = plotting::confidence_bands_of(line);
    return bands.size() == 1 ? bands[0] : nullptr;
  };
  ASSERT_TRUE(band_of(*a));
  const document::Id band = plotting::band_record(*band_of(*a))->record_uid;
  auto& bus = commands::bus();
  bus.dispatch(tab_command<plotting::RenameLineCommand>(tab->record_uid(), series, "Feeder A"));
  bus.dispatch(tab_command<plotting::SetLineYAxisCommand>(tab->record_uid(), series, true));
  ui.frame(3);
  EXPECT_EQ(band_of(*a)->label(), "Feeder A on Y2 \u00b115%");
  EXPECT_EQ(model.band(band).base_series, series);
  EXPECT_TRUE(model.band(band).base_series_label.empty()) << "the record names it by uid alone";

  bus.dispatch(tab_command<plotting::DeleteLineCommand>(tab->record_uid(), series));
  ui.frame(3);
  EXPECT_FALSE(model.holds_band(band));
  ASSERT_TRUE(bus.undo(tab->record_uid()));
  ui.frame(3);
  a = plotting::bound_series(series);
  ASSERT_TRUE(a);
  ASSERT_TRUE(band_of(*a)) << "the band comes back with its series";
  EXPECT_EQ(model.band(band).base_series, series);

  duplicate_plot(*plot_tabs(*book()).at(0));
  plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(1));
  ui.frame(3);
  const auto copied = [&](const plotting::PlotTab& on) {
    std::vector<std::string> around;
    for (const auto& line : plotting::plot_lines(*on.plot_list()[0]))
      if (const auto shown = band_of(*line)) around.push_back(shown->label());
    return around;
  };
  EXPECT_EQ(copied(*tab_of(1)), std::vector<std::string>{"Feeder A on Y2 \u00b115%"});
  ui.save_screenshot("workspace_band_copied_with_its_tab");

  const fs::path path = home.path() / "bands.trazzo";
  save_workspace_to(path);
  settle();
  const Json saved = core::yaml_load(manifest_of(path));
  const Json& plots = saved["workspace"]["plot_books"][0]["plots"];
  ASSERT_EQ(plots.size(), 2u);
  for (const Json& plot : plots) {
    const Json& bands = plot["subplots"][0]["plots"][0]["confidence_bands"];
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0]["base_series_label"], "Feeder A on Y2");
  }
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  for (std::size_t at = 0; at < 2; ++at) {
    plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(at));
    ui.frame(3);
    EXPECT_EQ(copied(*tab_of(at)), std::vector<std::string>{"Feeder A on Y2 \u00b115%"});
  }
  ui.save_screenshot("workspace_band_reopened_around_its_series");
}

// Two recorders' relay.csv, one channel each, both plotted as "relay - Ib" (amplitudes 1 and
// 3): a band on the second stays on the second through Duplicate Plot and through a save and
// reopen, since the save names the series by its place beside its label.
TEST_F(WorkspaceUiTest, ABandOnTheSecondOfTwoSeriesOfOneNameStaysOnItThroughACopyAndASave) {
  const auto book = [&] { return tabs(*books()).at(0); };
  const auto tab_of = [&](std::size_t at) {
    return plotting::subplot_of(*plot_tabs(*book()).at(at));
  };
  const auto first = sidebar::open_file_row("relay.csv", eager_file(200, 1.0f));
  const auto second = sidebar::open_file_row("relay.csv", eager_file(200, 3.0f));
  auto tab = tab_of(0);
  auto& cell = *tab->plot_list()[0];
  plot_series(cell, first, "A", plotting::SeriesType::Line, false, "relay - Ib");
  auto banded = plot_series(cell, second, "A", plotting::SeriesType::Line, false, "relay - Ib");
  plotting::BandArgs band;
  band.percentage = 30.0;
  band.start_time = 0.0;
  band.end_time = 100.0;
  plotting::add_confidence_band(*tab, *banded, band);
  ui.frame(3);
  // The highest value of each series of a tab's first cell that has a band: 48 is the second
  // file's (3 x 16), 16 the first's.
  const auto banded_highs = [&](const plotting::PlotTab& on) {
    std::vector<float> highs;
    for (const auto& line : plotting::plot_lines(*on.plot_list()[0])) {
      if (plotting::confidence_bands_of(*line).size() != 1) continue;
      float high = 0;
      for (const float v : plotting::draw_data_of(*line)->normal_series()->y())
        high = std::max(high, v);
      highs.push_back(high);
    }
    return highs;
  };
  ASSERT_EQ(banded_highs(*tab), std::vector<float>{48.0f});

  duplicate_plot(*plot_tabs(*book()).at(0));
  plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(1));
  ui.frame(3);
  EXPECT_EQ(banded_highs(*tab_of(1)), std::vector<float>{48.0f}) << "the copy's band";

  const fs::path path = home.path() / "twins.trazzo";
  save_workspace_to(path);
  settle();
  const Json saved = core::yaml_load(manifest_of(path));
  for (const Json& plot : saved["workspace"]["plot_books"][0]["plots"]) {
    const Json& bands = plot["subplots"][0]["plots"][0]["confidence_bands"];
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0]["base_series_label"], "relay - Ib");
    EXPECT_EQ(bands[0]["base_series_index"], 1);
  }
  app::new_workspace_callback();
  ui.frame(3);
  load_workspace_file(path);
  settle();
  for (std::size_t at = 0; at < 2; ++at) {
    plotting::find_tab_bar(*book())->select(*plot_tabs(*book()).at(at));
    ASSERT_TRUE(ui.frames_until(
        [&] { return plotting::plot_lines(*tab_of(at)->plot_list()[0]).size() == 2; }, 10,
        "the reopened tab's series"));
    ui.frame(3);
    EXPECT_EQ(banded_highs(*tab_of(at)), std::vector<float>{48.0f}) << "tab " << at;
  }
  auto& shown = *tab_of(1)->plot_list()[0];
  plotting::fit_axis(shown, plot::AxisSlot::X1);
  plotting::fit_axis(shown, plot::AxisSlot::Y1);
  ui.frame(3);
  ui.save_screenshot("workspace_band_on_the_second_twin_reopened");
}

// A workspace file an earlier version wrote (every kind of markup, confidence bands,
// transforms, analysis modules with their windows, a lazy file, a group) opens to the records
// it holds and saves back to the same manifest, its bands naming their series' places too.
TEST_F(WorkspaceUiTest, AnEarlierWorkspaceFileOpensToItsRecordsAndSavesBackTheSame) {
  const auto path = earlier_workspace();
  // Its two bands name their series by label alone; the save adds the places of those series.
  const std::string stored = test::with_band_places(manifest_of(path), {0, 1});
  const std::string stored_records = core::yaml_load(stored)["workspace"]["plot_books"].dump(1);
  const auto records = [&] {
    Json saved = Json::array();
    for (const auto& book : plotting::capture_books({app::file_ids()}))
      saved.push_back(to_json(book));
    return saved.dump(1);
  };

  load_workspace_file(path);
  settle();
  // The analysis windows go back a moment after the tabs.
  ui.frames_until([&] { return records() == stored_records; });
  EXPECT_EQ(records(), stored_records);
  const auto again = home.path() / "again.trazzo";
  save_workspace_to(again);
  settle();
  EXPECT_EQ(manifest_of(again), stored);
  EXPECT_EQ(data_entries(again), data_entries(path));
}

// What a save wrote, opened and saved again, is written the same: a second save changes nothing
// the user made, and showing a tab adds nothing to it. Over the stored workspaces and those built
// here: the workspace of many kinds of record the window makes, and a second tab on a date-time
// axis whose series carry the timestamp switch and whose bands run from the first sample (a
// start of 0), one of them masked, as made and as a file holds it. Of a workspace opened from a
// file, a third of the tabs are shown in both sessions, a third only in the second and a third
// in neither (the tab on show once a load is done aside); of one built here, two thirds are
// shown again in the second.
TEST_F(WorkspaceUiTest, ASaveOfAWorkspaceASaveWroteWritesItTheSame) {
  const auto in_both = [](std::size_t place) { return place % 3 == 0; };
  const auto in_the_second = [](std::size_t place) { return place % 3 != 2; };
  const auto open_file = [&](const fs::path& path, const std::function<bool(std::size_t)>& shown) {
    ASSERT_NO_FATAL_FAILURE(open_skipping_outside_files(path));
    show_every_tab(shown);
    settle();
  };
  // Of each cell, what `strip` leaves of its record.
  const auto every_record_kind_with = [&](const std::function<void(Json & cell)>& strip) {
    const fs::path fixture =
        fs::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "every_record_kind.yaml";
    Json manifest = core::yaml_load(test::read_file(fixture));
    for (auto& book : manifest["workspace"]["plot_books"])
      for (auto& plot : book["plots"])
        for (auto& cell : plot["subplots"][0]["plots"]) strip(cell);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry, bytes] : test::every_record_kind_data(manifest))
      entries.emplace_back(entry, std::string(bytes.begin(), bytes.end()));
    const auto path = home.path() / "every_record_kind.trazzo";
    write_archive(path, manifest, entries);
    open_file(path, in_both);
  };
  const auto every_record_kind = [&] { every_record_kind_with([](Json&) {}); };
  // The cells as a tab never shown holds them: no analysis settings, so no analysis windows
  // nor their places, and an empty cell no limits.
  const auto bare_cells = [&] {
    every_record_kind_with([](Json& cell) {
      for (const char* key : {"analysis_config", "stats_overlay_pos", "fft_overlay_pos"})
        cell.erase(key);
      if (cell["series"].empty()) cell.erase("axis_limits");
    });
  };
  // Analysis windows up whose places the file does not hold.
  const auto windows_without_places = [&] {
    every_record_kind_with([](Json& cell) {
      for (const char* key : {"stats_overlay_pos", "fft_overlay_pos"}) cell.erase(key);
    });
  };
  const auto on_a_clock = [&] {
    auto model = std::make_shared<files::FileModel>();
    model->df = eager_file(200, 1.0f)->df.load();
    model->metadata.set_start_time(1798708500.0);
    model->metadata.set_is_datetime(true);
    const auto row = sidebar::open_file_row("clock.csv", model);
    const auto book = tabs(*books()).at(0);
    const auto tab = plotting::add_subplot(*plotting::find_tab_bar(*book), "Clock");
    tab->set_time_series_enabled(true);
    auto& cell = *tab->plot_list().at(0);
    const auto a =
        plot_series(cell, row, "A", plotting::SeriesType::Line, false, "clock.csv - A", true);
    const auto b =
        plot_series(cell, row, "B", plotting::SeriesType::Line, false, "clock.csv - B", true);
    plotting::BandArgs from_first;
    from_first.start_time = 0.0;
    from_first.end_time = 1798708500.0 + 40.0;
    plotting::add_confidence_band(*tab, *a, from_first);
    plotting::add_confidence_band(*tab, *b, from_first);
    const auto masked = plotting::confidence_bands_of(*b).back();
    plotting::BandParams mask_on = plotting::band_params(*plotting::band_record(*masked));
    mask_on.mask_enabled = true;
    plotting::write_band_params(*masked, mask_on);
    plotting::find_tab_bar(*book)->select(*plot_tabs(*book).at(0));
    ui.frame(3);
    settle();
  };
  // The same, as a file holds it whose bands name the first sample by 0, opened.
  const auto from_the_first_sample = [&] {
    on_a_clock();
    const auto made = home.path() / "made.trazzo";
    save_workspace_to(made);
    settle();
    Json manifest = core::yaml_load(manifest_of(made));
    for (auto& band : manifest["workspace"]["plot_books"][0]["plots"][0]["subplots"][0]["plots"][0]
                              ["confidence_bands"])
      band["start_time"] = 0.0;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : data_entries(made)) {
      const auto bytes = ZipReader(made).read(entry.name, 1 << 20);
      entries.emplace_back(entry.name, std::string(bytes.begin(), bytes.end()));
    }
    app::new_workspace_callback();
    ui.frame(3);
    const auto path = home.path() / "from_the_first_sample.trazzo";
    write_archive(path, manifest, entries);
    open_file(path, in_both);
  };
  const struct {
    const char* name;
    std::function<void()> make;  // leaves the workspace open
  } cases[] = {{"every_record_kind", every_record_kind},
               {"bare cells", bare_cells},
               {"windows without places", windows_without_places},
               {"markup_bands_analysis", [&] { open_file(earlier_workspace(), in_both); }},
               {"built", [&] { build_workspace(); }},
               {"on a clock", on_a_clock},
               {"from the first sample", from_the_first_sample}};
  // Whether each tab was shown (its cells made), in the order of all_tabs().
  const auto tabs_shown = [&] {
    std::vector<bool> shown;
    for (const auto& tab : all_tabs()) shown.push_back(!tab->built_cells().empty());
    return shown;
  };
  bool shown_only_in_the_second = false, never_shown = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto first = home.path() / "first.trazzo";
    save_workspace_to(first);
    settle();
    const std::vector<bool> shown_in_the_first = tabs_shown();
    app::new_workspace_callback();
    ui.frame(3);
    open_file(first, in_the_second);
    const auto second = home.path() / "second.trazzo";
    save_workspace_to(second);
    settle();
    const std::vector<bool> shown_in_the_second = tabs_shown();
    for (std::size_t at = 0; at < shown_in_the_second.size(); ++at) {
      shown_only_in_the_second |= shown_in_the_second[at] && !shown_in_the_first.at(at);
      never_shown |= !shown_in_the_second[at] && !shown_in_the_first.at(at);
    }
    const std::string written = manifest_of(first);
    if (std::string(c.name) == "from the first sample") {
      // What the file holds, the save writes: the bands still from the first sample.
      const Json cell = core::yaml_load(
          written)["workspace"]["plot_books"][0]["plots"][1]["subplots"][0]["plots"][0];
      for (const auto& band : cell["confidence_bands"]) EXPECT_EQ(band["start_time"], 0.0);
    }
    if (manifest_of(second) != written) {
      const auto look = fs::temp_directory_path() / (std::string(c.name) + ".second.yaml");
      test::write_file(look, manifest_of(second));
      test::write_file(fs::temp_directory_path() / (std::string(c.name) + ".first.yaml"), written);
      ADD_FAILURE() << "the second save differs from the first: see " << look;
    }
    EXPECT_EQ(data_entries(second), data_entries(first));
    app::new_workspace_callback();
    ui.frame(3);
  }
  EXPECT_TRUE(shown_only_in_the_second);
  EXPECT_TRUE(never_shown);
}

TEST_F(WorkspaceUiTest, ACellWithoutSavedLimitsShowsItsData) {
  build_workspace();
  auto book1 = tabs(*books()).at(0);
  document::Tab record = plotting::capture_tab(*plot_tabs(*book1).at(0), {app::file_ids(), true});
  record.grid->plots.at(0).axis_limits.reset();
  auto widget = recreate_plot_in_tab_bar(*plotting::find_tab_bar(*book1), record, "Rebuilt",
                                         std::nullopt, std::nullopt, current_file_uids());
  ASSERT_TRUE(widget);
  const auto& x = widget->plot_list()[0]->axis(plot::AxisSlot::X1);
  EXPECT_LE(x.min(), 0.0);
  EXPECT_GE(x.max(), 399.0);  // the lazy file's last sample
  EXPECT_LT(x.max(), 450.0);
}

}  // namespace
}  // namespace trazzo::workspace
