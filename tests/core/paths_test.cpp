#include "core/paths.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/temp_home.hpp"

namespace trazzo::core {
namespace {

namespace fs = std::filesystem;

// A save replaces the file a path leads to, keeps its permissions, and leaves every link in
// place: the user who made a file private or linked it elsewhere finds it so after a save.
TEST(AtomicWrite, KeepsPermissionsAndWritesThroughLinks) {
  const test::TempFolder folder;
  const fs::path real_folder = folder.path() / "real";
  fs::create_directories(real_folder);
  const fs::path file = real_folder / "plan.trazzo";
  struct Case {
    const char* name;
    fs::perms mode;
    fs::path link_to;  // empty: the path named is the file itself
    bool absolute_link;
  };
  const Case cases[] = {
      {"a private file", fs::perms::owner_read | fs::perms::owner_write, {}, false},
      {"a group-readable file", fs::perms(0640), {}, false},
      {"a read-only file", fs::perms::owner_read, {}, false},
      {"a relative link from another folder", fs::perms(0600), "../real/plan.trazzo", false},
      {"an absolute link", fs::perms(0644), file, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder.path() / "links");
    fs::create_directories(folder.path() / "links");
    test::write_file(file, "before");
    fs::permissions(file, c.mode);
    fs::path target = file;
    if (!c.link_to.empty()) {
      target = folder.path() / "links" / "plan.trazzo";
      fs::create_symlink(c.link_to, target);
    }
    write_file_atomically(target, "after");
    EXPECT_EQ(test::read_file(file), "after");
    EXPECT_EQ(fs::status(file).permissions(), c.mode);
    if (!c.link_to.empty()) {
      EXPECT_TRUE(fs::is_symlink(target)) << "the link stays a link";
      EXPECT_EQ(fs::read_symlink(target), c.link_to);
    }
    for (const auto& dir : {real_folder, folder.path() / "links"})
      for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  // A new file gets the usual permissions of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  write_file_atomically(folder.path() / "new.json", "{}");
  EXPECT_EQ(fs::status(folder.path() / "new.json").permissions(),
            fs::perms(0666 & ~mask) & fs::perms::mask);
}

TEST(AtomicWrite, ALinkLoopIsAnErrorAndChangesNothing) {
  const test::TempFolder folder;
  fs::create_symlink("b", folder.path() / "a");
  fs::create_symlink("a", folder.path() / "b");
  EXPECT_THROW(write_file_atomically(folder.path() / "a", "x"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_symlink(folder.path() / "a"));
  EXPECT_TRUE(fs::is_symlink(folder.path() / "b"));
}

// Writes killed part-way leave their temporaries beside the file: the next write of that file
// removes those whose program has ended, and nothing else.
TEST(AtomicWrite, RemovesStaleTemporariesOfTheSameFileOnly) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended), alive = std::to_string(::getppid());
  const test::TempFolder folder;
  const struct {
    std::string name;
    bool old;
    bool removed;
  } files[] = {
      {"preferences.json." + dead + "-0a1b2c3d.tmp", false, true},
      {"preferences.json.tmp1234567890", true, true},    // of an older version of the program
      {"preferences.json.tmp1234567890", false, false},  // perhaps still being written
      {"preferences.json." + alive + "-0a1b2c3d.tmp", false, false},  // a write elsewhere
      {"config.json." + dead + "-0a1b2c3d.tmp", false, false},
      {"preferences.json.tmpnotes", true, false},
      {"preferences.json.backup", true, false},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    fs::remove_all(folder.path());
    fs::create_directories(folder.path());
    test::write_file(folder.path() / f.name, "partial");
    if (f.old)
      fs::last_write_time(folder.path() / f.name,
                          fs::file_time_type::clock::now() - std::chrono::hours(1));
    write_file_atomically(folder.path() / "preferences.json", "{}");
    EXPECT_EQ(!fs::exists(folder.path() / f.name), f.removed);
  }
}

// A settings file is read without waiting on what is not a regular file, and within a bound.
TEST(SmallFile, RefusesWhatIsNotASmallRegularFileWithoutWaiting) {
  const test::TempFolder folder;
  const fs::path fifo = folder.path() / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder.path() / "folder.json");
  test::write_file(folder.path() / "large.json", std::string(2000, ' ') + "{}");
  test::write_file(folder.path() / "small.json", "{}");
  struct Case {
    const char* name;
    const char* refusal;  // none: read
  };
  const Case cases[] = {
      {"fifo.json", "is not a regular file"},
      {"folder.json", "is not a regular file"},
      {"large.json", "is larger than"},
      {"small.json", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.path() / c.name;
    if (!c.refusal) {
      EXPECT_EQ(read_small_file(path, 1024), "{}");
      continue;
    }
    try {
      read_small_file(path, 1024);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string() + " " + c.refusal), std::string::npos)
          << e.what();
    }
  }
  EXPECT_EQ(read_small_file(folder.path() / "missing.json", 1024), std::nullopt);
}

}  // namespace
}  // namespace trazzo::core
