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
#include <iostream>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/lazy_frame.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "workspace/serializer.hpp"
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

sidebar::FileModelPtr eager(std::size_t rows, float scale) {
  auto model = std::make_shared<sidebar::FileModel>();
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

class WorkspaceFileTest : public ::testing::Test {
 protected:
  WorkspaceSnapshot snapshot_of(std::vector<sidebar::FileModelPtr> models) {
    WorkspaceSnapshot s;
    for (std::size_t n = 0; n < models.size(); ++n)
      s.files.push_back({n, "file " + std::to_string(n), models[n], {}});
    s.plot_books.push_back(
        {"Book 1",
         std::vector<SavedPlot>{{"Plot 1", GridRecord{2, 1, {}, {}, {}, false}, {}}},
         {}});
    return s;
  }
  std::filesystem::path target() const { return folder.path() / "plan.trazzo"; }

  test::TempFolder folder;
};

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
    auto model = std::make_shared<sidebar::FileModel>();
    model->df = table(10, 1.0f);
    model->file_path = c.stored;
    write_workspace(snapshot_of({model}), target());
    const LoadedWorkspace loaded = read_workspace(target());
    ASSERT_EQ(loaded.files.size(), 1u);
    EXPECT_EQ(loaded.files[0].record.original_path, std::optional<std::string>(c.stored.string()));
    EXPECT_EQ(loaded.files[0].model->file_path, std::optional(c.restored)) << c.stored;
  }
}

TEST_F(WorkspaceFileTest, LazyFileIsSavedWholeWithItsTimeAxisInSeconds) {
  auto model = std::make_shared<sidebar::FileModel>();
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

TEST_F(WorkspaceFileTest, SecondSaveOfUnchangedTablesCopiesTheirEntries) {
  auto first = eager(100, 1.0f), second = eager(100, 2.0f);
  const auto snapshot = snapshot_of({first, second});
  remember_saved_entries(write_workspace(snapshot, target()), target());

  test::LogCapture log("WORKSPACE_IO");
  const auto again = folder.path() / "again.trazzo";
  remember_saved_entries(write_workspace(snapshot, again), again);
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
  SavedCell cell;
  for (const char* id : {"file_0", "file_1"}) {
    SavedSeries series;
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
  EXPECT_EQ(series[1].cached->normal_series()->size(), 6u);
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

}  // namespace
}  // namespace trazzo::workspace
