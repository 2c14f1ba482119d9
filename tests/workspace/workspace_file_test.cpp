// Whole workspace files written and read without a window: data entries, the manifest as the
// last entry, reuse of unchanged entries, and files that must be refused.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "core/yaml.hpp"
#include "data/lazy_frame.hpp"
#include "document/codec.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/tab_document.hpp"
#include "sidebar/services.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "workspace/rewrite.hpp"
#include "workspace/serializer.hpp"
#include "workspace/table_codec.hpp"
#include "workspace/zip_archive.hpp"

namespace trazzo::workspace {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

data::DatasetPtr table(std::size_t rows, float scale) {
  std::vector<double> t(rows);
  std::vector<float> v(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    t[i] = 0.01 * static_cast<double>(i);
    v[i] = scale * static_cast<float>(i);
  }
  return std::make_shared<const data::Dataset>(std::vector<data::Field>{
      {"__index__", data::make_column(std::move(t))}, {"V", data::make_column(std::move(v))}});
}

files::FileModelPtr eager(std::size_t rows, float scale) {
  auto model = std::make_shared<files::FileModel>();
  model->df = table(rows, scale);
  model->file_path = "/data/source.csv";
  model->metadata.set_start_time(100.0);
  return model;
}

struct EntryList {
  std::vector<std::string> names;
  std::vector<bool> stored;
};

EntryList entries(const std::filesystem::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EntryList list;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    list.names.emplace_back(st.name);
    list.stored.push_back(st.comp_method == ZIP_CM_STORE);
  }
  zip_discard(zip);
  return list;
}

// The data of an archive's entry, its checksum not compared.
std::string entry_data(const std::filesystem::path& path, const std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  zip_stat_t st;
  zip_stat(zip, name.c_str(), 0, &st);
  std::string bytes(st.size, '\0');
  zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = zip_fread(file, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  zip_fclose(file);
  zip_discard(zip);
  bytes.resize(done);
  return bytes;
}

// Changes one byte inside the first stored data entry: its checksum no longer holds.
void damage_first_entry(const std::filesystem::path& path) {
  std::string bytes = test::read_file(path);
  const auto at = bytes.find("PAR1");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 40] = static_cast<char>(bytes[at + 40] ^ 0x5a);
  test::write_file(path, bytes);
}

class WorkspaceFileTest : public ::testing::Test {
 protected:
  // What the program lends a load of the files' data: the series' data and the sources of
  // older files, read as the program reads them.
  core::ScopedOverride<decltype(WorkspaceServices::read_series_data)> series_reader{
      core::app().services<WorkspaceServices>().read_series_data, plotting::read_series_data};
  core::ScopedOverride<decltype(WorkspaceServices::read_source_file)> source_reader{
      core::app().services<WorkspaceServices>().read_source_file, loaders::load_file_model};

  WorkspaceSnapshot snapshot_of(std::vector<files::FileModelPtr> models) {
    WorkspaceSnapshot s;
    for (std::size_t n = 0; n < models.size(); ++n)
      s.files.push_back({n, "file " + std::to_string(n), models[n], {}});
    s.plot_books.push_back(
        {"Book 1",
         std::vector<document::Tab>{{"Plot 1", document::Grid{2, 1, {}, {}, {}, false}, {}}},
         {}});
    return s;
  }
  std::filesystem::path target() const { return folder.path() / "plan.trazzo"; }

  test::TempFolder folder;
};

// A workspace of one book with one tab whose first cell holds `series`, over `files`, with a data
// entry of a table of column "V" for every file record but those named in `missing`.
void write_manifest(const std::filesystem::path& path, const Json& files, const Json& series,
                    const std::vector<std::string>& missing = {}) {
  const Json cell = {{"index", 0}, {"series", series}};
  const Json plot = {
      {"name", "Plot 1"},
      {"subplots", Json::array({{{"rows", 1}, {"cols", 1}, {"plots", Json::array({cell})}}})}};
  const Json manifest = {
      {"version", "1.0"},
      {"workspace",
       {{"files", files},
        {"plot_books", Json::array({{{"name", "Book 1"}, {"plots", Json::array({plot})}}})},
        {"ui_state", Json::object()}}}};
  ZipWriter zip(path);
  for (const Json& file : files) {
    const std::string entry = file["parquet_path"];
    if (std::find(missing.begin(), missing.end(), entry) == missing.end())
      zip.add_stored(entry, encode_dataset(*table(5, 1.0f)));
  }
  zip.add_deflated("workspace.yaml", core::yaml_dump(manifest, core::YamlKeyOrder::inserted));
  zip.close();
}

Json file_record(std::size_t n) {
  return {{"id", file_id(n)},
          {"filename", "feeder " + std::to_string(n) + ".csv"},
          {"parquet_path", parquet_entry(n)},
          {"columns", {"__index__", "V"}},
          {"rows", 5}};
}

Json draw_data_of(const char* label, Json file, const char* column = "V") {
  return {{"label", label},
          {"enabled", true},
          {"column", column},
          {"display_name", label},
          {"file_id", file}};
}

// The series of the first cell of the first tab, as the workspace file holds them.
Json saved_series(const std::filesystem::path& path) {
  const ZipReader zip(path);
  const auto bytes = zip.read("workspace.yaml", 1 << 20);
  const Json manifest =
      core::yaml_load(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return manifest["workspace"]["plot_books"][0]["plots"][0]["subplots"][0]["plots"][0]["series"];
}

// A series record whose file or column is not in the workspace cannot be shown; the load marks
// it with why, and the next save writes it back as read, at its place. The series of a file
// whose data entry is missing go with that file's record, which the save keeps as it keeps one
// whose entry is damaged.
TEST_F(WorkspaceFileTest, SeriesThatCannotBeShownAreMarkedAndWrittenBackAsRead) {
  const Json series = Json::array({
      draw_data_of("Shown", "file_0"),
      draw_data_of("No such file", "file_9"),
      draw_data_of("Null file", nullptr),
      draw_data_of("Number", 0),
      draw_data_of("List", Json::array({"file_0"})),
      draw_data_of("Mapping", {{"id", "file_0"}}),
      draw_data_of("No such column", "file_0", "W"),
      draw_data_of("Entry missing", "file_1"),
      "not a mapping",
      draw_data_of("Shown too", "file_2"),
  });
  write_manifest(target(), Json::array({file_record(0), file_record(1), file_record(2)}), series,
                 {parquet_entry(1)});
  const LoadedWorkspace loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 2u);
  ASSERT_EQ(loaded.unrestored.size(), 1u);
  std::vector<std::string> why;
  for (const auto& s : loaded.manifest.plot_books[0].plots->at(0).grid->plots.at(0).series)
    why.push_back(s.unshown.value_or(s.cached ? "shown" : "not read"));
  EXPECT_EQ(why, (std::vector<std::string>{"shown", "its file file_9 is not in the workspace",
                                           "it names no file", "it names no file",
                                           "it names no file", "it names no file",
                                           "its column 'W' is not in file 'feeder 0.csv'",
                                           "not read", "it is no series record", "shown"}));

  // The files are numbered anew by the save: the kept file after the two that loaded.
  const auto again = folder.path() / "again.trazzo";
  rewrite_workspace(target(), again);
  Json expected = series;
  expected[7]["file_id"] = "file_2";
  expected[9]["file_id"] = "file_1";
  EXPECT_EQ(saved_series(again), expected);
  const LoadedWorkspace reread = read_workspace(again);
  ASSERT_EQ(reread.manifest.files.size(), 3u);
  Json kept = file_record(1);
  kept["id"] = "file_2";
  kept["parquet_path"] = parquet_entry(2);
  EXPECT_EQ(reread.manifest.files[2].as_read, kept)
      << "its entry named by its own number, which no other entry has";
}

// A load's series records hold no draw data of their own: every record of one column of one
// file reads that column's one source, and no pyramid is built before an item draws one.
TEST_F(WorkspaceFileTest, ALoadsSeriesRecordsShareTheirColumnsSourceAndHoldNoPyramid) {
  constexpr std::size_t record_count = 1000;
  Json series = Json::array();
  for (std::size_t k = 0; k < record_count; ++k)
    series.push_back(draw_data_of(("V " + std::to_string(k)).c_str(), file_id(k % 2)));
  write_manifest(target(), Json::array({file_record(0), file_record(1)}), series);
  const LoadedWorkspace loaded = read_workspace(target());
  std::set<const plotting::SeriesDrawData*> sources;
  std::size_t with_pyramid = 0;
  for (const auto& s : loaded.manifest.plot_books[0].plots->at(0).grid->plots.at(0).series) {
    ASSERT_TRUE(s.cached) << s.label << ": " << s.unshown.value_or("");
    sources.insert(s.cached.get());
    if (s.cached->pyramid() || s.cached->normal_series()) ++with_pyramid;
  }
  EXPECT_EQ(sources.size(), 2u) << "one source for each file's column";
  EXPECT_EQ(with_pyramid, 0u);
}

// Two file records of one id: the series of that id read the first, and the second is kept as
// read, with its entry, named as the reason.
TEST_F(WorkspaceFileTest, ASecondFileOfAnIdIsKeptAsReadAndNamed) {
  Json second = file_record(1);
  second["id"] = "file_0";
  write_manifest(target(), Json::array({file_record(0), second}),
                 Json::array({draw_data_of("V", "file_0")}));
  const LoadedWorkspace loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 1u);
  EXPECT_EQ(loaded.files[0].record.filename, "feeder 0.csv");
  ASSERT_EQ(loaded.unrestored.size(), 1u);
  EXPECT_EQ(loaded.unrestored[0].reason, "its id file_0 is that of an earlier file");
  const auto& series = loaded.manifest.plot_books[0].plots->at(0).grid->plots.at(0).series;
  ASSERT_TRUE(series.at(0).cached);
  EXPECT_EQ(series[0].cached->df(), loaded.files[0].model->df.load());

  const auto again = folder.path() / "again.trazzo";
  rewrite_workspace(target(), again);
  const LoadedWorkspace reread = read_workspace(again);
  ASSERT_EQ(reread.manifest.files.size(), 2u);
  second["id"] = "file_1";
  EXPECT_EQ(reread.manifest.files[1].as_read, second);
  EXPECT_EQ(entry_data(again, parquet_entry(1)), entry_data(target(), parquet_entry(1)));
  EXPECT_EQ(saved_series(again), Json::array({draw_data_of("V", "file_0")}));
}

// A save killed part-way leaves its temporary beside the workspace: opening the workspace
// removes it, as the next save would.
TEST_F(WorkspaceFileTest, OpeningAWorkspaceRemovesTheTemporariesOfASaveThatWasKilled) {
  write_workspace(snapshot_of({eager(10, 1.0f)}), target());
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const auto stale = folder.path() / ("plan.trazzo." + std::to_string(ended) + "-0a1b2c3d.tmp");
  const auto other = folder.path() / ("other.trazzo." + std::to_string(ended) + "-0a1b2c3d.tmp");
  for (const auto& path : {stale, other}) std::ofstream(path) << "partial";
  const auto link = folder.path() / "link.trazzo";
  std::filesystem::create_symlink(target(), link);
  EXPECT_EQ(read_workspace(link).files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(stale)) << "beside the file the link leads to";
  EXPECT_TRUE(std::filesystem::exists(other)) << "another file's stays";
}

TEST_F(WorkspaceFileTest, RoundTripKeepsEveryTableAndRecord) {
  auto snapshot = snapshot_of({eager(1000, 1.0f), eager(10, 2.0f)});
  snapshot.files[1].folder = "group";
  std::vector<std::pair<double, std::string>> reports;
  write_workspace(snapshot, target(),
                  [&](double f, const std::string& s) { reports.emplace_back(f, s); });

  const auto list = entries(target());
  EXPECT_EQ(list.names, (std::vector<std::string>{"files/file_0.parquet", "files/file_1.parquet",
                                                  "workspace.yaml"}));
  EXPECT_EQ(list.stored, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(reports.front().second, "Creating workspace file...");
  EXPECT_EQ(reports[4].second, "Saving file 2/2: file 1");
  EXPECT_DOUBLE_EQ(reports[4].first, 0.4);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  EXPECT_EQ(std::distance(folder.path().begin(), folder.path().end()) > 0, true);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
      << "no temporary file left";

  const LoadedWorkspace loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 2u);
  EXPECT_EQ(loaded.files[1].record.id, "file_1");
  EXPECT_EQ(loaded.files[1].record.folder, std::optional<std::string>("group"));
  EXPECT_EQ(loaded.files[0].record.original_path, std::optional<std::string>("/data/source.csv"));
  EXPECT_EQ(loaded.files[0].model->metadata.start_time(), std::optional<double>(100.0));
  const auto back_table = loaded.files[0].model->df.load();
  const auto& back = *back_table;
  EXPECT_EQ(back.names(), (std::vector<std::string>{"__index__", "V"}));
  EXPECT_EQ(back.column("V").float32()[999], 999.0f);
  EXPECT_EQ(back.column("__index__").float64()[3], 0.03);
  EXPECT_EQ(loaded.manifest.plot_books.at(0).plots->at(0).grid->rows, 2);
}

// The content a killed save leaves in place: the workspace before it, or the new one whole.
constexpr std::size_t before_rows = 1000;
constexpr std::size_t saved_rows = 2'000'000;  // a save long enough to be killed in the middle
constexpr const char* save_target_variable = "TRAZZO_TEST_SAVE_TARGET";

// Not a test of its own: the process SaveKilledAtAnyMomentLeavesAWholeWorkspace starts and
// kills. It saves over and over, and leaves a file beside the target when it starts.
TEST(WorkspaceSaveChild, SavesUntilKilled) {
  const char* target = std::getenv(save_target_variable);
  if (!target) GTEST_SKIP() << "run by SaveKilledAtAnyMomentLeavesAWholeWorkspace";
  const auto folder = std::filesystem::path(target).parent_path();
  WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, "after.csv", eager(saved_rows, 3.0f), {}});
  test::write_file(folder / "started", "");
  for (;;) write_workspace(snapshot, target);
}

TEST_F(WorkspaceFileTest, SaveKilledAtAnyMomentLeavesAWholeWorkspace) {
  WorkspaceSnapshot before;
  before.files.push_back({0, "before.csv", eager(before_rows, 1.0f), {}});
  write_workspace(before, target());
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> any_moment_ms(0, 600);
  std::size_t saved_whole = 0;
  // Each save removes what earlier killed saves left, so leftovers are counted after each kill.
  std::size_t leftovers = 0;
  const auto archive_being_written = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().find(".tmp.") != std::string::npos) return true;
    return false;
  };
  constexpr int rounds = 16;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other kill lands while the archive goes to disk: the archive library writes it
    // whole into a file of its own ("<temporary>.XXXXXX") before renaming it.
    const bool while_writing = round % 2 == 1;
    std::filesystem::remove(folder.path() / "started");
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=WorkspaceSaveChild.SavesUntilKilled";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<std::string> env_text{std::string(save_target_variable) + "=" + target().string()};
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    while (!std::filesystem::exists(folder.path() / "started"))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (while_writing) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!archive_being_written() && std::chrono::steady_clock::now() < give_up) continue;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(any_moment_ms(random)));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().find(".tmp") != std::string::npos) ++leftovers;

    const LoadedWorkspace loaded = read_workspace(target());
    ASSERT_EQ(loaded.files.size(), 1u);
    const auto& file = loaded.files[0];
    const auto table = file.model->df.load();
    const auto values = table->column("V").float32();
    if (file.record.filename == "before.csv") {
      ASSERT_EQ(values.size(), before_rows);
      EXPECT_EQ(values.back(), static_cast<float>(before_rows - 1));
    } else {
      EXPECT_EQ(file.record.filename, "after.csv");
      ASSERT_EQ(values.size(), saved_rows);
      EXPECT_EQ(values.back(), 3.0f * static_cast<float>(saved_rows - 1));
      ++saved_whole;
    }
  }
  // Killed while writing, the child leaves its unfinished archive beside the target; the next
  // save removes it.
  EXPECT_GT(leftovers, 0u) << "no kill landed while an archive was written";
  write_workspace(before, target());
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  std::cout << "kills: " << rounds << ", workspace saved whole before the kill: " << saved_whole
            << ", unfinished archives left: " << leftovers << "\n";
}

TEST_F(WorkspaceFileTest, RestoredRowsStoreTheirFileInItsCanonicalSpelling) {
  std::filesystem::create_directories(folder.path() / "dir" / "sub");
  test::write_file(folder.path() / "dir" / "file.csv", "t,V\n0,1\n");
  const struct {
    std::filesystem::path stored;
    std::filesystem::path restored;
  } cases[] = {
      {folder.path() / "dir/sub/../file.csv",
       std::filesystem::canonical(folder.path() / "dir/file.csv")},
      // a file that is gone keeps the normalised spelling
      {folder.path() / "dir/sub/../gone/./missing.csv",
       std::filesystem::canonical(folder.path() / "dir") / "gone/missing.csv"},
  };
  for (const auto& c : cases) {
    auto model = std::make_shared<files::FileModel>();
    model->df = table(10, 1.0f);
    model->file_path = c.stored;
    // A file of last data, which has no source, remembers the file it came from.
    auto last_data = std::make_shared<files::FileModel>();
    last_data->df = table(5, 1.0f);
    last_data->last_data_of = c.stored;
    write_workspace(snapshot_of({model, last_data}), target());
    const LoadedWorkspace loaded = read_workspace(target());
    ASSERT_EQ(loaded.files.size(), 2u);
    EXPECT_EQ(loaded.files[0].record.original_path, std::optional<std::string>(c.stored.string()));
    EXPECT_EQ(loaded.files[0].model->file_path, std::optional(c.restored)) << c.stored;
    EXPECT_FALSE(loaded.files[0].model->last_data_of);
    EXPECT_EQ(loaded.files[1].record.last_data_of, std::optional<std::string>(c.stored.string()));
    EXPECT_EQ(loaded.files[1].model->last_data_of, std::optional(c.restored)) << c.stored;
    EXPECT_FALSE(loaded.files[1].model->file_path);
  }
}

// Files and folders whose names hold bytes that are no UTF-8 (Latin-1 letters, as old archives
// unpack, Shift-JIS, surrogates as WTF-8 writes them, and other such bytes among UTF-8 letters)
// save, and are found again where they are: the saved workspace names each file, the file its
// last data came from and the file's own label (its name, as the sidebar shows it) byte for
// byte.
TEST_F(WorkspaceFileTest, FilesWhoseNamesAreNoUtf8AreFoundByTheReopenedWorkspace) {
  const std::string pieces[] = {"caf",
                                "\xE9",
                                "\xFC",
                                "\xA0",
                                "\x85",
                                "\xFF",
                                "\xC3",
                                "\xE2\x82",
                                "\x80",
                                "\xC0\xAF",
                                "\x83\x65\x83\x58\x83\x67",  // Shift-JIS
                                "\x93\xFA\x96\x7B",
                                "\xED\xA0\x80",  // a lone surrogate
                                "\xED\xBF\xBF",
                                "_",
                                "\xC3\xA9",
                                "\xD0\x9F",
                                "\xEF\xBF\xBD",
                                " ",
                                "-1"};
  std::minstd_rand pick(6);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(1, 6);
  const auto name = [&] {
    std::string bytes;
    for (std::size_t n = count(pick); n > 0; --n) bytes += pieces[piece(pick)];
    return bytes;
  };
  std::vector<files::FileModelPtr> models;
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 40; ++i) {
    const std::filesystem::path dir = folder.path() / (name() + std::to_string(i));
    std::filesystem::create_directories(dir);
    paths.push_back(std::filesystem::canonical(dir) / (name() + ".csv"));
    test::write_file(paths.back(), "t,V\n0,1\n");
    auto model = std::make_shared<files::FileModel>();
    model->df = table(4, 1.0f);
    // Every other one is a file of last data, which remembers the file it came from.
    (i % 2 == 0 ? model->file_path : model->last_data_of) = paths.back();
    models.push_back(std::move(model));
  }
  WorkspaceSnapshot snapshot = snapshot_of(models);
  for (std::size_t i = 0; i < paths.size(); ++i)
    snapshot.files[i].label = paths[i].filename().native();
  write_workspace(snapshot, target());
  const LoadedWorkspace loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(paths[i].native()));
    EXPECT_EQ(loaded.files[i].record.filename, paths[i].filename().native());
    const auto& model = *loaded.files[i].model;
    const auto& path = i % 2 == 0 ? model.file_path : model.last_data_of;
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), paths[i].native());
    EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << "the file is found";
  }
}

TEST_F(WorkspaceFileTest, LazyFileIsSavedWholeWithItsTimeAxisInSeconds) {
  auto model = std::make_shared<files::FileModel>();
  auto stored = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"time", data::make_column(std::vector<double>{10, 11, 12, 13})},
                               {"V", data::make_column(std::vector<float>{1, 2, 3, 4})}});
  model->lazy = std::make_shared<const data::DatasetLazyFrame>(stored);
  model->lazy_time_column = "time";
  model->df = std::make_shared<const data::Dataset>(
      std::vector<data::Field>{{"__index__", data::make_column(std::vector<double>{0, 2})},
                               {"V", data::make_column(std::vector<float>{1, 3})}});
  write_workspace(snapshot_of({model}), target());
  const auto loaded = read_workspace(target());
  const auto df_table = loaded.files.at(0).model->df.load();
  const auto& df = *df_table;
  EXPECT_EQ(df.row_count(), 4u);
  EXPECT_EQ(std::vector<double>(df.column("__index__").float64().begin(),
                                df.column("__index__").float64().end()),
            (std::vector<double>{0, 1, 2, 3}));
  EXPECT_FALSE(loaded.files[0].model->is_lazy());
}

// Channels that hold times (64-bit seconds) come back from a workspace to the last bit and as
// the kind of time they are (seconds alone, a date-time naive or zoned, a date, a time of day, a
// duration, in each unit), on the eager and on the lazy path, so that an export after a reopen
// writes them as what they are; numbers stay numbers.
TEST_F(WorkspaceFileTest, TimeChannelsKeepTheirSecondsAndKindThroughASave) {
  using Of = data::TimeKind::Of;
  using Unit = data::TimeKind::Unit;
  const std::vector<double> switched{1'766'131'200.001, 1'766'131'201.002, 1'766'131'202.003};
  const std::vector<std::pair<std::string, data::TimeKind>> kinds{
      {"Seconds", {}},
      {"Switched", {.of = Of::DateTime}},
      {"Zoned ms", {.of = Of::DateTime, .unit = Unit::Millis, .zoned = true}},
      {"Day", {.of = Of::Date}},
      {"Clock ns", {.of = Of::TimeOfDay, .unit = Unit::Nanos}},
      {"Clock UTC", {.of = Of::TimeOfDay, .zoned = true}},
      {"Outage", {.of = Of::Duration, .unit = Unit::Millis}}};
  std::vector<data::Field> fields{{"V", data::make_column(std::vector<float>{1, 2, 3})}};
  for (const auto& [name, kind] : kinds)
    fields.push_back(
        {name, data::make_column(std::vector<double>(switched), data::Validity{1, 0, 1},
                                 data::Measure::Seconds, kind)});
  std::vector<data::Field> with_axis = fields, stored = fields;
  with_axis.insert(with_axis.begin(),
                   {"__index__", data::make_column(std::vector<double>{0, 1, 2})});
  stored.insert(stored.begin(), {"time", data::make_column(std::vector<double>{0, 1, 2})});
  const auto table = std::make_shared<const data::Dataset>(std::move(with_axis));
  auto eager_file = std::make_shared<files::FileModel>();
  eager_file->df = table;
  auto lazy_file = std::make_shared<files::FileModel>();
  lazy_file->lazy = std::make_shared<const data::DatasetLazyFrame>(
      std::make_shared<const data::Dataset>(std::move(stored)));
  lazy_file->lazy_time_column = "time";
  lazy_file->df = table;
  write_workspace(snapshot_of({eager_file, lazy_file}), target());
  const auto loaded = read_workspace(target());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "eager" : "lazy");
    const auto df = loaded.files.at(i).model->df.load();
    EXPECT_EQ(df->column("V").measure(), data::Measure::Number);
    for (const auto& [name, kind] : kinds) {
      SCOPED_TRACE(name);
      const data::Column& back = df->column(name);
      EXPECT_EQ(back.measure(), data::Measure::Seconds);
      EXPECT_EQ(back.time_kind(), kind);
      EXPECT_EQ(back.validity(), (data::Validity{1, 0, 1}));
      EXPECT_EQ(back.float64()[0], switched[0]);
      EXPECT_EQ(back.float64()[2], switched[2]);
    }
  }
  // What was opened encodes as it was stored, byte for byte.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(encode_dataset(*loaded.files[i].model->df.load()),
              ZipReader(target()).read(loaded.files[i].record.parquet_path, 1 << 20));
}

// An entry of a workspace saved before the kinds of time were kept, or whose note of them does
// not read, holds numbers: its seconds are numbers, as they were opened then.
TEST_F(WorkspaceFileTest, AnEntryWithoutKindsOfTimeHoldsNumbers) {
  const auto seconds = [] {
    return formats::parquet::Column{
        "Switched", formats::parquet::PhysicalType::Double, {}, 0, std::vector<double>{1, 2}, {}};
  };
  for (const std::optional<std::string> note :
       {std::optional<std::string>(), std::optional<std::string>("{\"Switched\": 3"),
        std::optional<std::string>(
            R"({"Switched": {"kind": "epoch", "unit": "us", "zoned": false}})"),
        std::optional<std::string>(R"({"Switched": [1, 2], "Gone": {}})")}) {
    SCOPED_TRACE(note.value_or("no note"));
    formats::parquet::Table stored;
    stored.num_rows = 2;
    stored.columns.push_back(seconds());
    formats::parquet::WriteOptions options;
    if (note) options.key_value_metadata.push_back({"trazzo.seconds", note});
    const data::Dataset read = decode_dataset(formats::parquet::write_parquet(stored, options));
    EXPECT_EQ(read.column("Switched").measure(), data::Measure::Number);
    EXPECT_EQ(read.column("Switched").time_kind(), data::TimeKind{});
    EXPECT_THAT(read.column("Switched").float64(), ::testing::ElementsAre(1, 2));
  }
}

TEST_F(WorkspaceFileTest, SecondSaveOfUnchangedTablesCopiesTheirEntries) {
  auto first = eager(100, 1.0f), second = eager(100, 2.0f);
  const auto snapshot = snapshot_of({first, second});
  remember_saved_entries(write_workspace(snapshot, target()).entries, target());

  test::LogCapture log("WORKSPACE_IO");
  const auto again = folder.path() / "again.trazzo";
  remember_saved_entries(write_workspace(snapshot, again).entries, again);
  EXPECT_THAT(log.lines(), Contains("debug Reused saved parquet for file 0: file 0"));
  EXPECT_THAT(log.lines(), Contains("debug Reused saved parquet for file 1: file 1"));
  EXPECT_EQ(read_workspace(again).files.at(1).model->df->column("V").float32()[5], 10.0f);
  EXPECT_EQ(entries(again).stored, (std::vector<bool>{true, true, false}));

  // A new table object, even with equal content, is encoded again; so is everything once the
  // file it would be copied from changed on disk.
  test::LogCapture log2("WORKSPACE_IO");
  auto replaced = eager(100, 1.0f);
  std::filesystem::last_write_time(
      again, std::filesystem::last_write_time(again) - std::chrono::seconds(5));
  const auto third = folder.path() / "third.trazzo";
  write_workspace(snapshot_of({replaced, second}), third);
  EXPECT_THAT(log2.lines(), Contains("debug Serialized file 0: file 0"));
  EXPECT_THAT(log2.lines(), Contains("debug Serialized file 1: file 1"));
}

TEST_F(WorkspaceFileTest, LoadedTablesAreCopiedFromTheLoadedFile) {
  write_workspace(snapshot_of({eager(50, 1.0f)}), target());
  const auto loaded = read_workspace(target());
  test::LogCapture log("WORKSPACE_IO");
  const auto copy = folder.path() / "copy.trazzo";
  write_workspace(snapshot_of({loaded.files[0].model}), copy);
  EXPECT_THAT(log.lines(), Contains("debug Reused saved parquet for file 0: file 0"));
}

TEST_F(WorkspaceFileTest, WorkspaceWithoutFilesHoldsOnlyItsManifest) {
  write_workspace(snapshot_of({}), target());
  EXPECT_EQ(entries(target()).names, (std::vector<std::string>{"workspace.yaml"}));
  EXPECT_TRUE(read_workspace(target()).files.empty());
}

// A workspace of 3,000 tabs, its books written in shares on several threads, holds the text the
// manifest's writer gives of the whole, byte for byte: the text of the records a load reads of it.
TEST_F(WorkspaceFileTest, TheManifestOfThousandsOfTabsIsTheTextOfTheWholeRecords) {
  WorkspaceSnapshot snapshot = snapshot_of({eager(200, 1.0f)});
  snapshot.plot_books.clear();
  for (int b = 0; b < 30; ++b) {
    std::vector<document::Tab> tabs;
    for (int t = 0; t < 100; ++t) {
      document::Cell cell;
      cell.index = 0;
      cell.title = "Tab " + std::to_string(t + 1);
      for (const char* column : {"A", "B"}) {
        document::Series& series = cell.series.emplace_back();
        series.column = column;
        series.label = column;
        series.file_id = "file_0";
      }
      tabs.push_back({"Plot " + std::to_string(t + 1),
                      document::Grid{1, 1, {cell}, {1.0}, {1.0}, false, {}},
                      {}});
    }
    snapshot.plot_books.push_back({"Book " + std::to_string(b + 1), tabs, {}});
  }
  write_workspace(snapshot, target());
  const auto bytes = ZipReader(target()).read(std::string(manifest_entry), manifest_limits.bytes);
  const std::string written(bytes.begin(), bytes.end());
  const document::Manifest read = document::parse_manifest(written);
  ASSERT_EQ(read.plot_books.size(), 30u);
  EXPECT_EQ(document::manifest_text(read, read.created_at.get<std::string>()), written);
}

TEST_F(WorkspaceFileTest, AnotherVersionLoadsWithAWarning) {
  {
    ZipWriter zip(target());
    zip.add_deflated(
        "workspace.yaml",
        "version: '2.0'\nworkspace: {files: [], plot_books: [{name: B}], ui_state: {}}\n");
    zip.close();
  }
  test::LogCapture log("WORKSPACE_IO");
  const auto loaded = read_workspace(target());
  EXPECT_EQ(loaded.manifest.plot_books.at(0).name, "B");
  EXPECT_THAT(log.lines(), Contains("warning Workspace version mismatch: expected 1.0, got 2.0"));
}

TEST_F(WorkspaceFileTest, SaveIntoAMissingFolderFailsAndLeavesNothing) {
  const auto bad = folder.path() / "missing" / "plan.trazzo";
  EXPECT_THROW(write_workspace(snapshot_of({eager(5, 1.0f)}), bad), std::exception);
  EXPECT_FALSE(std::filesystem::exists(bad.parent_path()));
}

TEST_F(WorkspaceFileTest, FilesThatAreNoWorkspaceAreRefused) {
  test::write_file(target(), "just text");
  try {
    read_workspace(target());
    FAIL();
  } catch (const WorkspaceError& e) {
    EXPECT_STREQ(e.what(), "File is not a valid Trazzo workspace");
  }
  {
    ZipWriter zip(target());
    zip.add_deflated("other.txt", "x");
    zip.close();
  }
  EXPECT_THROW(read_workspace(target()), WorkspaceError);
}

// A few kilobytes can ask for more plot tabs than memory holds: such a file is refused with a
// message that says why, before the open workspace is touched; one tab fewer opens. A book
// without a tab costs about as much as a tab and counts as one.
TEST_F(WorkspaceFileTest, AWorkspaceOfMorePlotTabsThanTheLimitIsRefusedSayingWhy) {
  struct Book {
    std::size_t count;
    std::optional<std::size_t> tabs_per_book;  // absent: the book keeps its default tab
  };
  struct Case {
    const char* what;
    std::vector<Book> books;
    const char* message;  // none: the workspace is read
  };
  const Case cases[] = {
      {"20,000 tabs in one book", {{1, 20000}}, nullptr},
      {"20,001 tabs in one book", {{1, 20001}}, "has 20,001 plot tabs in 1 books;"},
      {"20,001 books with their default tab",
       {{20001, std::nullopt}},
       "has 20,001 plot tabs in 20,001 books;"},
      {"20,000 books without tabs", {{20000, 0}}, nullptr},
      {"25,000 books without tabs",
       {{25000, 0}},
       "has 0 plot tabs in 25,000 books (25,000 of them without a tab, each counted as one tab);"},
      {"10,000 tabs and 10,001 books without tabs",
       {{1, 10000}, {10001, 0}},
       "has 10,000 plot tabs in 10,002 books (10,001 of them without a tab, each counted as "
       "one tab);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string books;
    for (const Book& kind : c.books)
      for (std::size_t b = 0; b < kind.count; ++b) {
        books += "  - name: B" + std::to_string(b) + "\n";
        if (!kind.tabs_per_book) continue;
        books += *kind.tabs_per_book == 0 ? "    plots: []\n" : "    plots:\n";
        for (std::size_t t = 0; t < *kind.tabs_per_book; ++t)
          books += "    - name: P" + std::to_string(t) + "\n";
      }
    {
      ZipWriter zip(target());
      zip.add_deflated(
          "workspace.yaml",
          "version: '1.0'\nworkspace:\n  files: []\n  plot_books:\n" + books + "  ui_state: {}\n");
      zip.close();
    }
    if (!c.message) {
      EXPECT_NO_THROW(read_workspace(target()));
      continue;
    }
    try {
      read_workspace(target());
      ADD_FAILURE() << "the workspace was read";
    } catch (const WorkspaceError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), HasSubstr("at most 20,000 tabs"));
    }
  }
}

// A save never writes a file the load refuses: a workspace past one of the load's limits is
// refused before the file it would replace is touched, saying why; one of more values than
// any limit counts is written and read back.
TEST_F(WorkspaceFileTest, ASaveTheLoadWouldRefuseIsRefusedSayingWhyAndTheFileStaysAsItWas) {
  // One tab whose template block holds `fill`.
  const auto one_tab = [](Json fill) {
    WorkspaceSnapshot s;
    document::Tab tab{"Plot 1", document::Grid{}, Json{{"data", {{"fill", std::move(fill)}}}}};
    s.plot_books.push_back({"Book 1", std::vector<document::Tab>{tab}, {}});
    return s;
  };
  const auto numbers = [](std::size_t n) { return Json(std::vector<int>(n, 7)); };
  WorkspaceSnapshot many_tabs;
  many_tabs.plot_books.push_back(
      {"Book 1", std::vector<document::Tab>(manifest_limits.plot_tabs + 1, {"Plot", {}, {}}), {}});
  struct Case {
    const char* what;
    WorkspaceSnapshot snapshot;
    const char* why;  // none: written
  };
  const Case cases[] = {
      // As many as 36 books of 1,000 lines each hold: a load reads any number of values.
      {"a million values and more", one_tab(numbers(1'049'750)), nullptr},
      {"more text than a load reads", one_tab(std::string(manifest_limits.bytes, 'x')),
       "its configuration would take 64.0 MB, and Trazzo opens at most 64 MB"},
      {"more tabs than a load opens", many_tabs,
       "the workspace has 20,001 plot tabs in 1 books; Trazzo opens workspaces of at most 20,000 "
       "tabs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_workspace(snapshot_of({}), target());
    const std::string before = test::read_file(target());
    if (!c.why) {
      write_workspace(c.snapshot, target());
      EXPECT_EQ(read_workspace(target()).manifest.plot_books.size(), 1u);
      continue;
    }
    try {
      write_workspace(c.snapshot, target());
      ADD_FAILURE() << "written";
    } catch (const WorkspaceError& e) {
      EXPECT_THAT(e.what(), HasSubstr("could not be opened again, so it was not written"));
      EXPECT_THAT(e.what(), HasSubstr(c.why));
    }
    EXPECT_EQ(test::read_file(target()), before) << "the file as it was, byte for byte";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no temporary file is left";
  }
}

TEST_F(WorkspaceFileTest, AFileWhoseEntryIsMissingIsLeftOutAndTheOthersLoad) {
  write_workspace(snapshot_of({eager(5, 1.0f), eager(6, 1.0f)}), target());
  int error = 0;
  zip_t* zip = zip_open(target().c_str(), 0, &error);
  zip_delete(zip, static_cast<zip_uint64_t>(zip_name_locate(zip, "files/file_0.parquet", 0)));
  zip_close(zip);
  test::LogCapture log("WORKSPACE_IO");
  const auto loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 1u);
  EXPECT_EQ(loaded.files[0].record.id, "file_1");
  EXPECT_THAT(log.lines(), Contains(HasSubstr("error Failed to deserialize file file 0")));
}

TEST_F(WorkspaceFileTest, SeriesFindTheirFileByIdEvenWhenAnEarlierFileFailed) {
  auto snapshot = snapshot_of({eager(5, 1.0f), eager(6, 2.0f)});
  document::Cell cell;
  for (const char* id : {"file_0", "file_1"}) {
    document::Series series;
    series.label = id;
    series.column = "V";
    series.file_id = id;
    cell.series.push_back(series);
  }
  snapshot.plot_books[0].plots->at(0).grid->plots.push_back(cell);
  write_workspace(snapshot, target());
  int error = 0;
  zip_t* zip = zip_open(target().c_str(), 0, &error);
  zip_delete(zip, static_cast<zip_uint64_t>(zip_name_locate(zip, "files/file_0.parquet", 0)));
  zip_close(zip);

  const auto loaded = read_workspace(target());
  const auto& series = loaded.manifest.plot_books[0].plots->at(0).grid->plots.at(0).series;
  EXPECT_FALSE(series[0].cached) << "its file is gone";
  ASSERT_TRUE(series[1].cached);
  EXPECT_EQ(series[1].cached->df(), loaded.files.at(0).model->df.load());
  EXPECT_DOUBLE_EQ(series[1].cached->data_xmax, 0.05) << "the time axis of its 6 rows";
}

TEST_F(WorkspaceFileTest, AnEntryClaimingMoreThanTheArchiveHoldsIsRefused) {
  write_workspace(snapshot_of({eager(100, 1.0f)}), target());
  std::string bytes = test::read_file(target());
  // The central directory record of the first entry: its compressed and uncompressed sizes.
  const auto central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  for (std::size_t at : {central + 20, central + 24})
    bytes.replace(at, 4, std::string("\xff\xff\xff\x7f", 4));
  test::write_file(target(), bytes);
  // The archive no longer agrees with itself: refused whole, nothing allocated for the claim.
  EXPECT_THROW(read_workspace(target()), WorkspaceError);
}

TEST_F(WorkspaceFileTest, ACorruptedEntryFailsItsChecksum) {
  write_workspace(snapshot_of({eager(2000, 1.0f)}), target());
  std::string bytes = test::read_file(target());
  const auto at = bytes.find("PAR1", 100);  // inside the first entry's data
  ASSERT_NE(at, std::string::npos);
  bytes[at - 10] ^= 0x5a;
  test::write_file(target(), bytes);
  const ZipReader archive(target());
  EXPECT_THROW(archive.read("files/file_0.parquet", 1 << 30), ZipError);
}

// Saves killed part-way leave "<name>.<pid>-<hex>.tmp" beside the workspace: the next save of
// that workspace removes those whose program has ended, and nothing else.
TEST_F(WorkspaceFileTest, TheNextSaveRemovesStaleTemporaryFilesOfThatWorkspace) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended), alive = std::to_string(::getppid());
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {"plan.trazzo." + dead + "-0a1b2c3d.tmp", true},
      {"plan.trazzo." + dead + "-0a1b2c3d.tmp.aB3xY9",
       true},  // the archive library's own, mid-write
      {"plan.trazzo." + std::to_string(::getpid()) + "-ffffffff.tmp",
       true},                                             // an earlier save of this program
      {"plan.trazzo." + alive + "-0a1b2c3d.tmp", false},  // a save running elsewhere
      {"other.trazzo." + dead + "-0a1b2c3d.tmp", false},
      {"plan.trazzo.notes.tmp", false},
      {"plan.trazzo." + dead + "-xyz.tmp", false},
      {"plan.trazzo." + dead + "-0a1b2c3d.tmp.keep", false},
  };
  for (const auto& f : files) std::ofstream(folder.path() / f.name) << "partial";
  write_workspace(snapshot_of({eager(10, 1.0f)}), target());
  for (const auto& f : files)
    EXPECT_EQ(!std::filesystem::exists(folder.path() / f.name), f.removed) << f.name;
  EXPECT_EQ(read_workspace(target()).files.size(), 1u);
}

// Saving a private workspace, or one opened through a link (a shared drive linked into the
// home folder), keeps the file private and the link in place, and updates the real file.
TEST_F(WorkspaceFileTest, SaveKeepsPermissionsAndWritesThroughALink) {
  const std::filesystem::path real = folder.path() / "shared" / "plan.trazzo";
  std::filesystem::create_directories(real.parent_path());
  const struct {
    const char* name;
    std::filesystem::path saved_as;
  } cases[] = {{"the file itself", real}, {"a link to it", target()}};
  std::filesystem::create_symlink(real, target());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_workspace(snapshot_of({eager(10, 1.0f)}), real);
    std::filesystem::permissions(real, std::filesystem::perms(0600));
    write_workspace(snapshot_of({eager(20, 1.0f), eager(5, 2.0f)}), c.saved_as);
    EXPECT_TRUE(std::filesystem::is_symlink(target()));
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(read_workspace(real).files.size(), 2u) << "the real file holds the new save";
  }
}

// A disk that fills during a save (here: a file size limit, which fails the writes the same
// way) leaves the old workspace as it was and no temporary file.
TEST_F(WorkspaceFileTest, AFullDiskDuringASaveLeavesTheOldFileAndNoTemporary) {
  write_workspace(snapshot_of({eager(10, 1.0f)}), target());
  const auto before = std::filesystem::file_size(target());
  {
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_ANY_THROW(write_workspace(snapshot_of({eager(2'000'000, 2.0f)}), target()));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(std::filesystem::file_size(target()), before);
  const LoadedWorkspace loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 1u);
  EXPECT_EQ(loaded.files[0].model->df.load()->row_count(), 10u);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().extension(), ".trazzo") << entry.path();
}

// The library finds a damaged entry when it reads the entry's end; the log names the cause.
TEST_F(WorkspaceFileTest, AnEntryThatFailsItsChecksumIsReportedSo) {
  write_workspace(snapshot_of({eager(500, 1.0f), eager(6, 1.0f)}), target());
  damage_first_entry(target());
  test::LogCapture log("WORKSPACE_IO");
  const auto loaded = read_workspace(target());
  ASSERT_EQ(loaded.files.size(), 1u);
  EXPECT_EQ(loaded.files[0].record.id, "file_1");
  EXPECT_THAT(log.lines(),
              Contains("error Failed to deserialize file file 0: entry files/file_0.parquet "
                       "fails its checksum"));
}

TEST_F(WorkspaceFileTest, ASaveKeepsTheBytesAndRecordOfEveryEntryTheLoadCouldNotRead) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    std::string reason;
  };
  const Case cases[] = {
      {"a checksum that fails", damage_first_entry,
       "entry files/file_0.parquet fails its checksum"},
      {"data that is no table",
       [](const std::filesystem::path& path) {
         int error = 0;
         zip_t* zip = zip_open(path.c_str(), 0, &error);
         static const char junk[] = "PAR1 but nothing more";
         zip_file_replace(
             zip, static_cast<zip_uint64_t>(zip_name_locate(zip, "files/file_0.parquet", 0)),
             zip_source_buffer(zip, junk, sizeof junk, 0), 0);
         zip_set_file_compression(zip, 0, ZIP_CM_STORE, 0);
         zip_close(zip);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_workspace(snapshot_of({eager(500, 1.0f), eager(6, 2.0f)}), target());
    c.damage(target());
    const std::string damaged = entry_data(target(), "files/file_0.parquet");
    const auto loaded = read_workspace(target());
    ASSERT_EQ(loaded.files.size(), 1u);
    ASSERT_EQ(loaded.unrestored.size(), 1u);
    const UnrestoredFile& failed = loaded.unrestored[0];
    EXPECT_EQ(failed.file.label, "file 0");
    if (!c.reason.empty()) {
      EXPECT_EQ(failed.reason, c.reason);
    }

    // Saved elsewhere: the readable file first, then the unreadable one, byte for byte.
    auto snapshot = snapshot_of({loaded.files[0].model});
    snapshot.carried = {failed.file};
    const auto again = folder.path() / "again.trazzo";
    const auto written = write_workspace(snapshot, again);
    EXPECT_TRUE(written.not_kept.empty());
    EXPECT_EQ(entries(again).names,
              (std::vector<std::string>{"files/file_0.parquet", "files/file_1.parquet",
                                        "workspace.yaml"}));
    EXPECT_EQ(entry_data(again, "files/file_1.parquet"), damaged);
    EXPECT_EQ(entries(again).stored, (std::vector<bool>{true, true, false}))
        << "a kept entry is stored as every data entry is";
    ASSERT_EQ(written.carried.size(), 1u);
    EXPECT_EQ(written.carried[0].entry->archive, again);
    EXPECT_EQ(written.carried[0].entry->name, "files/file_1.parquet");
    Json expected = failed.file.record;
    expected["id"] = "file_1";
    expected["parquet_path"] = "files/file_1.parquet";
    const auto reread = read_workspace(again);
    ASSERT_EQ(reread.manifest.files.size(), 2u);
    EXPECT_EQ(reread.manifest.files[1].as_read, expected);
    ASSERT_EQ(reread.unrestored.size(), 1u);
    EXPECT_EQ(reread.unrestored[0].file.label, "file 0");
    if (!c.reason.empty()) {
      EXPECT_EQ(reread.unrestored[0].reason, "entry files/file_1.parquet fails its checksum");
    }
    std::filesystem::remove(again);
  }
}

TEST_F(WorkspaceFileTest, AKeptEntryWhoseFileHasGoneIsNamedAndTheSaveGoesOn) {
  write_workspace(snapshot_of({eager(500, 1.0f), eager(6, 2.0f)}), target());
  damage_first_entry(target());
  const auto loaded = read_workspace(target());
  ASSERT_EQ(loaded.unrestored.size(), 1u);
  auto snapshot = snapshot_of({loaded.files[0].model});
  snapshot.carried = {loaded.unrestored[0].file};
  std::filesystem::remove(target());
  const auto again = folder.path() / "again.trazzo";
  const auto written = write_workspace(snapshot, again);
  EXPECT_EQ(written.not_kept, (std::vector<std::string>{"file 0"}));
  EXPECT_EQ(read_workspace(again).manifest.files.size(), 1u);
}

// An entry of the older layout names its data file on disk: reading it is asked once, for
// every such file together, with the paths as they would be read.
TEST_F(WorkspaceFileTest, FilesNamedOutsideTheWorkspaceAreReadOnlyAfterOneYes) {
  const auto outside = folder.path() / "elsewhere";
  test::write_file(outside / "a.csv", "t,v\n0,1\n");
  test::write_file(outside / "b.csv", "t,v\n0,1\n");
  test::write_file(outside / "c.csv", "t,v\n0,1\n");
  std::filesystem::create_directories(folder.path() / "inside");
  std::filesystem::create_symlink(outside / "c.csv", folder.path() / "inside" / "link.csv");
  const std::string older[] = {
      (outside / "a.csv").string(),
      (folder.path() / "inside" / ".." / "elsewhere" / "b.csv").string(),
      (folder.path() / "inside" / "link.csv").string(),
      (outside / "gone.csv").string(),
  };
  Json files = Json::array();
  for (std::size_t i = 0; i < std::size(older); ++i)
    files.push_back({{"id", file_id(i)},
                     {"filename", "older " + std::to_string(i)},
                     {"is_lazy", true},
                     {"original_path", older[i]}});
  {
    ZipWriter zip(target());
    zip.add_deflated(
        "workspace.yaml",
        core::yaml_dump(
            Json{{"version", "1.0"},
                 {"workspace",
                  {{"files", files}, {"plot_books", Json::array()}, {"ui_state", Json::object()}}}},
            core::YamlKeyOrder::inserted));
    zip.close();
  }
  const std::vector<std::filesystem::path> resolved = {
      std::filesystem::canonical(outside / "a.csv"), std::filesystem::canonical(outside / "b.csv"),
      std::filesystem::canonical(outside / "c.csv")};
  std::vector<std::filesystem::path> read;
  const core::ScopedOverride reader(
      core::app().services<loaders::OpenServices>().load_file,
      [&read](const std::filesystem::path& path, const loaders::AskTimeColumn&,
              const loaders::TimeFallback&) -> data::LoadResult {
        read.push_back(path);
        throw std::invalid_argument("not read in this test");
      });
  struct Case {
    const char* what;
    std::optional<bool> answer;  // none: nobody to ask
    std::vector<std::filesystem::path> read;
  };
  const Case cases[] = {
      {"no one to ask", std::nullopt, {}},
      {"the user says no", false, {}},
      {"the user says yes", true, resolved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    read.clear();
    std::vector<std::vector<std::filesystem::path>> asked;
    AllowOutsideFiles ask;
    if (c.answer)
      ask = [&asked, answer = *c.answer](const std::vector<std::filesystem::path>& paths) {
        asked.push_back(paths);
        return answer;
      };
    const auto loaded = read_workspace(target(), {}, ask);
    EXPECT_EQ(asked.size(), c.answer ? 1u : 0u);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0], resolved) << "a missing file is not asked about";
    }
    EXPECT_EQ(read, c.read);
    EXPECT_TRUE(loaded.files.empty());
    ASSERT_EQ(loaded.unrestored.size(), 4u);
    for (const auto& file : loaded.unrestored) EXPECT_FALSE(file.file.entry) << file.file.label;
    EXPECT_EQ(loaded.unrestored[3].reason, "its source file " + older[3] + " was not found");
    if (!c.answer || !*c.answer) {
      EXPECT_EQ(loaded.unrestored[1].reason, "not read from " + resolved[1].string());
    }
  }
}

}  // namespace
}  // namespace trazzo::workspace
