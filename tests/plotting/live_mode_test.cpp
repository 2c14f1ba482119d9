// LIVE mode: generation names, the two-poll confirmation of a change, modification times of
// a file being appended to, and the replace/append setting.

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "plotting/live/live_mode.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"

namespace trazzo::plotting::live {
namespace {

TEST(LiveModeNames, GenerationNumberGoesBeforeTheExtension) {
  struct Case {
    const char* filename;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"data.csv", 2, "data (2).csv"}, {"data", 3, "data (3)"},
      {"run.01", 2, "run (2).01"},     {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"folder/data", 2, "data (2)"},  {"C:\\runs\\a.csv", 4, "a (4).csv"},
      {"C:a.csv", 2, "a (2).csv"},     {".hidden", 2, ".hidden (2)"},
      {"name.", 2, "name. (2)"},       {"x (2).csv", 3, "x (2) (3).csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(suffixed_name(c.filename, c.n), c.expected) << c.filename;
}

TEST(ChangeConfirmer, ReloadsOnceANewTimeIsReadOnTwoPollsInARow) {
  ChangeConfirmer confirmer;
  // (time read, confirmed?) in poll order for one path.
  const std::pair<std::int64_t, bool> polls[] = {
      {100, false},  // first sighting: accepted, nothing reloaded
      {100, false},  // unchanged
      {200, false},  // new time waits for the next poll
      {300, false},  // still being written: the pending time moves on
      {300, true},   // stood still for one poll
      {300, false},  // reloaded only once
      {50, false},   // a time that went backwards is a change too
      {50, true},
  };
  for (std::size_t i = 0; i < std::size(polls); ++i)
    EXPECT_EQ(confirmer.observe("a.csv", polls[i].first), polls[i].second) << "poll " << i;
}

// A file that only grew is taken at once: its new time is accepted, and a change waiting for
// its second poll is dropped.
TEST(ChangeConfirmer, ATimeAcceptedAtOnceIsNoLongerAChange) {
  ChangeConfirmer confirmer;
  EXPECT_FALSE(confirmer.changed("a.csv", 100)) << "never read";
  EXPECT_FALSE(confirmer.observe("a.csv", 100));
  EXPECT_FALSE(confirmer.changed("a.csv", 100));
  EXPECT_TRUE(confirmer.changed("a.csv", 200));
  EXPECT_FALSE(confirmer.observe("a.csv", 200));  // waits for the next poll
  confirmer.accept("a.csv", 300);
  EXPECT_FALSE(confirmer.changed("a.csv", 300));
  EXPECT_FALSE(confirmer.observe("a.csv", 300));
  EXPECT_FALSE(confirmer.observe("a.csv", 200)) << "the dropped change starts anew";
  EXPECT_TRUE(confirmer.observe("a.csv", 200));
}

TEST(ChangeConfirmer, PathsAreTrackedApart) {
  ChangeConfirmer confirmer;
  confirmer.observe("a", 1);
  confirmer.observe("b", 1);
  EXPECT_FALSE(confirmer.observe("a", 2));
  EXPECT_FALSE(confirmer.observe("b", 1));
  EXPECT_TRUE(confirmer.observe("a", 2));
  EXPECT_FALSE(confirmer.observe("b", 1));
}

TEST(ChangeConfirmer, AReturnToTheAcceptedTimeKeepsThePendingOne) {
  ChangeConfirmer confirmer;
  confirmer.observe("a", 1);
  EXPECT_FALSE(confirmer.observe("a", 2));
  EXPECT_FALSE(confirmer.observe("a", 1));
  EXPECT_TRUE(confirmer.observe("a", 2));
}

// A file missing when LIVE is turned on is told once, and its first time once it is there is a
// change; a file the lines show other data of is reloaded on the poll that says so. A file that
// was read before it went missing keeps its accepted time.
TEST(ChangeConfirmer, AFileThatAppearsOrIsNewerThanWhatIsShownIsAChange) {
  ChangeConfirmer confirmer;
  EXPECT_TRUE(confirmer.observe_missing("gone"));
  EXPECT_FALSE(confirmer.observe_missing("gone")) << "told once";
  EXPECT_FALSE(confirmer.unseen("gone"));
  EXPECT_FALSE(confirmer.observe("gone", 100)) << "there now, still being written perhaps";
  EXPECT_TRUE(confirmer.observe("gone", 100));
  EXPECT_FALSE(confirmer.observe("gone", 100));

  EXPECT_TRUE(confirmer.unseen("newer"));
  confirmer.shows_other_data("newer", 100);
  EXPECT_TRUE(confirmer.observe("newer", 100));
  EXPECT_FALSE(confirmer.observe("newer", 100));

  confirmer.observe("read", 100);
  EXPECT_FALSE(confirmer.observe_missing("read"));
  EXPECT_FALSE(confirmer.observe("read", 100)) << "back with its accepted time";
}

TEST(ModificationTime, FollowsAppendsAndIsNoneForAMissingFile) {
  test::TempFolder folder;
  const auto path = folder.path() / "data.csv";
  EXPECT_FALSE(modification_time_ns(path));
  test::write_file(path, "t,v\n0,1\n");
  const auto first = modification_time_ns(path);
  ASSERT_TRUE(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(path, std::ios::app) << "1,2\n";
  const auto second = modification_time_ns(path);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
}

TEST(LiveModeSetting, OnlyTheTwoKnownWordsCount) {
  const std::pair<core::Json, const char*> cases[] = {
      {"replace", "replace"}, {"append", "append"}, {"Append", "replace"},
      {"keep", "replace"},    {3, "replace"},
  };
  test::ScopedPreferences preferences;
  for (const auto& [stored, expected] : cases) {
    preferences.set("live_mode", stored);
    EXPECT_EQ(LiveModeManager::mode(), expected) << stored.dump();
  }
}

}  // namespace
}  // namespace trazzo::plotting::live
