// The program and the window-less workspace tool save the same workspace alike.

#include "ui/workspace_fixture.hpp"

namespace trazzo::workspace {
namespace {

// tests/data/workspace/every_record_kind.yaml holds every kind of record and key that a save
// writes: embedded files with and without metadata, source path and folder; carried files (a
// damaged entry and a source in the older layout that was not read) with their series; books
// with colours and a book without tabs; grids with ratios and both date-time settings; a tab
// with a template; cells with every view key; series of each type with transforms, metadata, a
// date-time offset, Y2, linked X and the timestamp switch; every markup kind, both kinds of
// confidence band, and each analysis module with its windows. It is what the program saves
// after opening it (the archive made here, with data for its embedded files): a save of the same
// workspace writes it byte for byte, apart from the time of the save, and its data entries as
// they were.
TEST_F(WorkspaceUiTest, AWorkspaceOfEveryRecordKindSavesAsItsFixture) {
  const fs::path fixture = fs::path(TRAZZO_TEST_DATA_DIR) / "workspace" / "every_record_kind.yaml";
  const std::string stored = test::read_file(fixture);
  const Json manifest = core::yaml_load(stored);
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [entry, bytes] : test::every_record_kind_data(manifest))
    entries.emplace_back(entry, std::string(bytes.begin(), bytes.end()));
  const auto input = home.path() / "every_record_kind.trazzo";
  write_archive(input, manifest, entries);

  ASSERT_NO_FATAL_FAILURE(open_skipping_outside_files(input));
  for (const auto& widget : all_tabs()) widget->plot_list();
  show_every_tab();
  settle();

  const auto saved = home.path() / "saved.trazzo";
  save_workspace_to(saved);
  settle();
  const auto without_time = [](std::string text) {
    const auto line = text.find("\ncreated_at: ");
    return line == std::string::npos ? text : text.erase(line, text.find('\n', line + 1) - line);
  };
  const std::string written = manifest_of(saved);
  if (written != without_time(stored)) {
    const auto look = fs::temp_directory_path() / "every_record_kind.saved.yaml";
    test::write_file(look, written);
    ADD_FAILURE() << "the save differs from " << fixture << ": see " << look;
  }
  EXPECT_EQ(data_entries(saved), data_entries(input));
}

// The window-less tool (workspace::rewrite_workspace, tools/rewrite_workspace.cpp) runs the
// program's save on the document it reads from a file: for every stored workspace fixture, what
// the program saves right after opening it is what the tool writes of it, but for the time of the
// save (the tool keeps the file's).
TEST_F(WorkspaceUiTest, TheProgramAndTheToolSaveEveryStoredWorkspaceAlike) {
  const fs::path fixtures = fs::path(TRAZZO_TEST_DATA_DIR) / "workspace";
  const auto every_record_kind = [&] {
    const Json manifest = core::yaml_load(test::read_file(fixtures / "every_record_kind.yaml"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [entry, bytes] : test::every_record_kind_data(manifest))
      entries.emplace_back(entry, std::string(bytes.begin(), bytes.end()));
    const auto path = home.path() / "every_record_kind.trazzo";
    write_archive(path, manifest, entries);
    return path;
  };
  const struct {
    const char* name;
    std::function<fs::path()> make;
  } cases[] = {{"every_record_kind", every_record_kind},
               {"markup_bands_analysis", [&] { return earlier_workspace(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = c.make();
    const fs::path by_tool = home.path() / (std::string(c.name) + ".tool.trazzo");
    workspace::rewrite_workspace(input, by_tool);

    ASSERT_NO_FATAL_FAILURE(open_skipping_outside_files(input));
    // The analysis windows go back, to the places the file gives them, a moment after the tabs.
    const auto windows = [](const Json& books) {
      Json places = Json::array();
      for (const auto& book : books)
        for (const auto& plot : book["plots"])
          for (const auto& grid : plot["subplots"])
            for (const auto& cell : grid["plots"])
              for (const char* key : {"stats_overlay_pos", "fft_overlay_pos"})
                if (cell.contains(key)) places.push_back(cell[key]);
      return places.dump();
    };
    const std::string saved_windows =
        windows(core::yaml_load(manifest_of(by_tool))["workspace"]["plot_books"]);
    ui.frames_until([&] {
      Json records = Json::array();
      for (const auto& book : plotting::capture_books({app::file_ids()}))
        records.push_back(to_json(book));
      return windows(records) == saved_windows;
    });
    const fs::path by_program = home.path() / (std::string(c.name) + ".saved.trazzo");
    save_workspace_to(by_program);
    settle();
    EXPECT_EQ(manifest_of(by_program), manifest_of(by_tool));
    EXPECT_EQ(data_entries(by_program), data_entries(by_tool));
  }
}

}  // namespace
}  // namespace trazzo::workspace
