// The headless tool (tools/rewrite_workspace.cpp) over the stored workspace fixtures: each is
// read and written back byte for byte, every entry as it was and the time of the save the file
// names kept (a save of the program stamps its manifest, and the entry that holds it, with the
// time it is written). This program links the workspace library and what lies below it, nothing
// that needs a window.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/yaml.hpp"
#include "data/dataset.hpp"
#include "files/file_model.hpp"
#include "support/archive_entries.hpp"
#include "support/every_record_kind_data.hpp"
#include "support/manifest_text.hpp"
#include "support/temp_home.hpp"
#include "workspace/records.hpp"
#include "workspace/rewrite.hpp"
#include "workspace/serializer.hpp"
#include "workspace/table_codec.hpp"
#include "workspace/zip_archive.hpp"

namespace trazzo::workspace {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(TRAZZO_TEST_DATA_DIR) / "workspace";

// The archive of tests/data/workspace/every_record_kind.yaml: the manifest as stored, and data
// for its embedded files (a damaged entry for the one named so), as the UI test of its save
// makes them.
fs::path every_record_kind(const fs::path& folder) {
  const std::string stored = test::read_file(fixtures / "every_record_kind.yaml");
  const Json manifest = core::yaml_load(stored);
  const auto path = folder / "every_record_kind.trazzo";
  ZipWriter zip(path);
  for (auto& [entry, bytes] : test::every_record_kind_data(manifest))
    zip.add_stored(entry, std::move(bytes));
  zip.add_deflated(std::string(manifest_entry), stored);
  zip.close();
  return path;
}

fs::path markup_bands_analysis(const fs::path& folder) {
  const auto path = folder / "markup_bands_analysis.trazzo";
  fs::copy_file(fixtures / "markup_bands_analysis.trazzo", path);
  return path;
}

int run_tool(const fs::path& source, const std::optional<fs::path>& target = std::nullopt) {
  std::string command = "\"" TRAZZO_REWRITE_TOOL "\" \"" + source.string() + "\"";
  if (target) command += " \"" + target->string() + "\"";
  return std::system(command.c_str());
}

std::string manifest_in(const fs::path& archive) {
  const auto bytes = ZipReader(archive).read(std::string(manifest_entry), 1 << 24);
  return std::string(bytes.begin(), bytes.end());
}

// The fixture of an earlier version, whose bands name their series by label alone, is written
// with the places of those series added and otherwise as it was.
TEST(RewriteWorkspaceTool, WritesEveryStoredFixtureBackByteForByte) {
  const struct {
    const char* name;
    fs::path (*make)(const fs::path& folder);
    std::vector<int> band_places;  // added to a file that names none
  } cases[] = {{"every_record_kind", every_record_kind, {}},
               {"markup_bands_analysis", markup_bands_analysis, {0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const fs::path source = c.make(folder.path());
    auto before = test::archive_entries(source);
    ASSERT_FALSE(before.empty());

    const fs::path copy = folder.path() / "copy.trazzo";
    ASSERT_EQ(run_tool(source, copy), 0);
    if (c.band_places.empty()) {
      EXPECT_EQ(test::archive_entries(copy), before);
      EXPECT_TRUE(test::read_file(copy) == test::read_file(source))
          << "the archive differs from " << source;
    } else {
      EXPECT_EQ(manifest_in(copy), test::with_band_places(manifest_in(source), c.band_places));
      auto after = test::archive_entries(copy);
      std::erase_if(before, [](const auto& e) { return e.name == manifest_entry; });
      std::erase_if(after, [](const auto& e) { return e.name == manifest_entry; });
      EXPECT_EQ(after, before) << "every data entry as it was";
    }

    // In place, twice over: what it wrote reads and writes back the same again.
    const std::string bytes = test::read_file(copy);
    ASSERT_EQ(run_tool(copy), 0);
    EXPECT_TRUE(test::read_file(copy) == bytes) << "the archive differs from its first rewrite";
  }
}

// A series record names its series by `label`, its display name falling back to its column and
// its label to its display name: the tool writes back the label each series shows.
TEST(RewriteWorkspaceTool, WritesBackTheLabelEachSeriesShows) {
  const struct {
    const char* label;
    const char* column;
    std::optional<std::string> display_name;
    bool y_axis2;
    const char* shown;
  } cases[] = {
      {"only", "A", std::nullopt, false, "only"},
      {"given on Y2", "A", std::nullopt, true, "given on Y2"},
      {"kept", "B", "other", false, "kept"},
      {"", "B", std::nullopt, false, "B"},
      {"", "A", "named", false, "named"},
      {"", "A", std::nullopt, true, "A on Y2"},
  };
  test::TempFolder folder;
  const fs::path source = folder.path() / "labels.trazzo";
  {
    auto model = std::make_shared<files::FileModel>();
    model->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
        {"__index__", data::make_column(std::vector<double>{0.0, 1.0, 2.0})},
        {"A", data::make_column(std::vector<float>{1, 2, 3})},
        {"B", data::make_column(std::vector<float>{3, 2, 1})}});
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "source.csv", model, std::nullopt});
    document::Cell cell;
    for (const auto& c : cases) {
      document::Series& series = cell.series.emplace_back();
      series.label = c.label;
      series.column = c.column;
      series.display_name = c.display_name;
      series.y_axis2 = c.y_axis2;
      series.file_id = file_id(0);
    }
    document::Tab tab;
    tab.grid.emplace().plots = {cell};
    snapshot.plot_books.push_back({"Book", std::vector{tab}, {}});
    write_workspace(snapshot, source);
  }
  const auto labels = [](const fs::path& file) {
    std::vector<std::string> out;
    const Json books = core::yaml_load(manifest_in(file))["workspace"]["plot_books"];
    for (const auto& series : books[0]["plots"][0]["subplots"][0]["plots"][0]["series"])
      out.push_back(series["label"].get<std::string>());
    return out;
  };
  std::vector<std::string> shown;
  for (const auto& c : cases) shown.push_back(c.shown);
  const fs::path copy = folder.path() / "copy.trazzo";
  ASSERT_EQ(run_tool(source, copy), 0);
  EXPECT_EQ(labels(copy), shown);
  ASSERT_EQ(run_tool(copy), 0);
  EXPECT_EQ(labels(copy), shown) << "and again from what it wrote";
}

// Names of characters that other writers escape as single bytes or that quoting turns on (a
// no-break space before a unit, a NEL, separators, a byte-order mark, joined emoji, tabs, leading
// and trailing spaces) in a file's name, its columns and given channel names, a book, a tab, a
// cell's title and a series' label: the tool reads such a workspace and writes it, and reads and
// writes its own output again byte for byte, every name as it was.
TEST(RewriteWorkspaceTool, WritesBackNamesOfAnyCharactersAndReadsItsOwnOutputAgain) {
  const std::string volts = "Tension\u00A0(V)", amps = "Courant\u0085(A)";
  const std::string names[] = {
      "Temps\u00A0(s)\t",
      " d\u00E9but\u2028   fin ",
      "\uFEFFBOM inside\uFEFF",
      "\U0001F469\u200D\U0001F469\u200D\U0001F467 \u2029",
      "  ",
  };
  test::TempFolder folder;
  const fs::path source = folder.path() / "names.trazzo";
  {
    auto model = std::make_shared<files::FileModel>();
    model->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
        {"__index__", data::make_column(std::vector<double>{0.0, 1.0, 2.0})},
        {volts, data::make_column(std::vector<float>{1, 2, 3})},
        {amps, data::make_column(std::vector<float>{3, 2, 1})}});
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, names[0] + ".csv", model, names[1], {{amps, names[2]}}});
    document::Cell cell;
    cell.title = names[3];
    document::Series& series = cell.series.emplace_back();
    series.label = names[4] + volts;
    series.column = volts;
    series.file_id = file_id(0);
    document::Tab tab;
    tab.name = names[1];
    tab.grid.emplace().plots = {cell};
    snapshot.plot_books.push_back({names[2], std::vector{tab}, {}});
    write_workspace(snapshot, source);
  }
  const auto names_in = [](const fs::path& file) {
    const Json read = core::yaml_load(manifest_in(file))["workspace"];
    const Json& record = read["files"][0];
    const Json& plot = read["plot_books"][0]["plots"][0];
    const Json& cell = plot["subplots"][0]["plots"][0];
    return Json::array({record["filename"], record["folder"], record["columns"],
                        record["channel_names"], read["plot_books"][0]["name"], plot["name"],
                        cell["title"], cell["series"][0]["label"]});
  };
  const Json expected =
      Json::array({names[0] + ".csv", names[1], Json::array({"__index__", volts, amps}),
                   Json{{amps, names[2]}}, names[2], names[1], names[3], names[4] + volts});
  ASSERT_EQ(names_in(source), expected);
  const fs::path copy = folder.path() / "copy.trazzo";
  ASSERT_EQ(run_tool(source, copy), 0);
  EXPECT_EQ(names_in(copy), expected);
  EXPECT_NE(manifest_in(copy).find("Tension\\xA0(V)"), std::string::npos) << manifest_in(copy);
  const std::string bytes = test::read_file(copy);
  ASSERT_EQ(run_tool(copy), 0) << "its own output read again";
  EXPECT_TRUE(test::read_file(copy) == bytes) << "the archive differs from its first rewrite";
}

// A tab on a date-time axis whose series carry the timestamp switch and whose bands run from the
// first sample (a start of 0), one of them masked: what the tool writes of it, it writes the same
// again from its own output, the switch and the windows as they were made.
TEST(RewriteWorkspaceTool, WritesADateTimeTabsSwitchesAndBandsFromTheFirstSampleAsMade) {
  test::TempFolder folder;
  const fs::path source = folder.path() / "clock.trazzo";
  {
    auto model = std::make_shared<files::FileModel>();
    model->df = std::make_shared<const data::Dataset>(std::vector<data::Field>{
        {"__index__", data::make_column(std::vector<double>{0.0, 1.0, 2.0})},
        {"A", data::make_column(std::vector<float>{1, 2, 3})},
        {"B", data::make_column(std::vector<float>{3, 2, 1})}});
    model->metadata.set_start_time(1798708500.0);
    model->metadata.set_is_datetime(true);
    WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, "clock.csv", model, std::nullopt});
    document::Cell cell;
    for (const char* column : {"A", "B"}) {
      document::Series& series = cell.series.emplace_back();
      series.label = std::string("clock.csv - ") + column;
      series.column = column;
      series.file_id = file_id(0);
      series.use_timestamp = true;
      series.metadata = model->metadata.to_json();
    }
    for (const bool masked : {false, true}) {
      document::Band& band = cell.bands.emplace_back();
      band.base_series_label = cell.series[masked ? 1 : 0].label;
      band.base_series_index = masked ? 1 : 0;
      band.start_time = 0.0;
      band.end_time = 1798708502.0;
      band.mask_enabled = masked;
    }
    document::Tab tab;
    tab.grid.emplace().plots = {cell};
    tab.grid->time_series_enabled = true;
    snapshot.plot_books.push_back({"Book", std::vector{tab}, {}});
    write_workspace(snapshot, source);
  }
  const fs::path copy = folder.path() / "copy.trazzo";
  ASSERT_EQ(run_tool(source, copy), 0);
  const Json cell = core::yaml_load(
      manifest_in(copy))["workspace"]["plot_books"][0]["plots"][0]["subplots"][0]["plots"][0];
  for (const auto& series : cell["series"]) EXPECT_EQ(series["use_timestamp"], true);
  for (const auto& band : cell["confidence_bands"]) EXPECT_EQ(band["start_time"], 0.0);
  const std::string bytes = test::read_file(copy);
  ASSERT_EQ(run_tool(copy), 0) << "its own output read again";
  EXPECT_TRUE(test::read_file(copy) == bytes) << "the archive differs from its first rewrite";
}

TEST(RewriteWorkspaceTool, RefusesWhatIsNoWorkspaceAndLeavesTheTargetAlone) {
  test::TempFolder folder;
  const fs::path source = folder.path() / "plain.trazzo";
  test::write_file(source, "no archive");
  const fs::path target = folder.path() / "target.trazzo";
  test::write_file(target, "kept");
  EXPECT_NE(run_tool(source, target), 0);
  EXPECT_EQ(test::read_file(target), "kept");
  EXPECT_NE(run_tool(folder.path() / "missing.trazzo", target), 0);
  EXPECT_EQ(test::read_file(target), "kept");
}

// The files of a workspace that could not be restored keep their places after the restored
// ones and their series name them by their new ids, as a save after a load writes them.
TEST(RewriteWorkspace, NamesRestoredAndCarriedFilesAsASaveAfterTheLoadDoes) {
  test::TempFolder folder;
  const LoadedWorkspace loaded = read_workspace(every_record_kind(folder.path()));
  ASSERT_FALSE(loaded.unrestored.empty());
  const WorkspaceSnapshot snapshot = snapshot_of_loaded(loaded);
  ASSERT_EQ(snapshot.files.size(), loaded.files.size());
  for (std::size_t n = 0; n < snapshot.files.size(); ++n) {
    EXPECT_EQ(snapshot.files[n].n, n);
    EXPECT_EQ(loaded.files[n].record.id, file_id(n)) << "the fixture is a save of the program";
  }
  std::size_t carried_series = 0;
  for (const auto& book : snapshot.plot_books)
    for (const auto& plot : book.plots.value_or(std::vector<document::Tab>{}))
      for (const auto& cell : plot.grid ? plot.grid->plots : std::vector<document::Cell>{})
        for (const auto& series : cell.series)
          if (series.carried_file) {
            ++carried_series;
            EXPECT_LT(*series.carried_file, snapshot.carried.size());
          }
  EXPECT_GT(carried_series, 0u) << "the fixture plots series of files it could not restore";
  ASSERT_TRUE(snapshot.saved_at);
  EXPECT_EQ(snapshot.saved_at->created_at, loaded.manifest.created_at.get<std::string>());
  EXPECT_EQ(snapshot.saved_at->manifest_written, loaded.manifest_written);
}

// The tool writes a cell's markup from its records by the program's own save: the free labels
// first, the user's texts level with a line among them, and a line's own label as older files
// wrote it (its value where it meets a series) left out.
TEST(RewriteWorkspace, WritesACellsMarkupAsTheProgramsSaveDoes) {
  document::Cell cell;
  cell.markup = {{"VerticalLineAnnotation", {{"x_position", 0.5}}},
                 {"HorizontalLineAnnotation", {{"y_position", 0.5}}},
                 {"PlotAnnotation", {{"x", 0.5}, {"y", 0.8}, {"text", "fault inception"}}},
                 {"PlotAnnotation", {{"x", 0.2}, {"y", 0.5}, {"text", "half level"}}},
                 {"PlotAnnotation", {{"x", 0.5}, {"y", 1.25}, {"text", "1.250"}}},
                 {"PlotAnnotation", {{"x", 0.75}, {"y", 0.5}, {"text", "t=0.750s"}}}};
  document::Tab tab;
  tab.grid.emplace().plots = {cell};
  document::Book book;
  book.plots = std::vector{tab};
  LoadedWorkspace loaded;
  loaded.manifest.plot_books = {book};
  const WorkspaceSnapshot snapshot = snapshot_of_loaded(loaded);
  const auto& saved = snapshot.plot_books.at(0).plots->at(0).grid->plots.at(0).markup;
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].fields["text"], "fault inception");
  EXPECT_EQ(saved[1].fields["text"], "half level");
  EXPECT_EQ(saved[2].kind, "VerticalLineAnnotation");
  EXPECT_EQ(saved[3].kind, "HorizontalLineAnnotation");
}

}  // namespace
}  // namespace trazzo::workspace
