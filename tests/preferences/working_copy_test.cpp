#include "preferences/working_copy.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trazzo::preferences {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> defaults() { return default_datetime_formats(); }

Json with_formats(std::vector<std::string> formats) {
  Json snapshot = core::builtin_defaults();
  snapshot["datetime_formats"] = formats;
  return snapshot;
}

TEST(WorkingCopy, NoStoredListShowsTheFourteenDefaults) {
  WorkingCopy copy(core::builtin_defaults());
  ASSERT_EQ(copy.formats().size(), 14u);
  EXPECT_EQ(copy.formats().front(), "DT#%Y-%m-%d-%H:%M:%S");
  EXPECT_EQ(copy.formats().back(), "%Y/%m/%d %H:%M:%S");
  EXPECT_TRUE(copy.get("datetime_formats").is_null());
  EXPECT_TRUE(copy.changed_keys().empty());
}

TEST(WorkingCopy, MovesSwapNeighboursAndStopAtTheEnds) {
  WorkingCopy copy(with_formats({"A %Y%m%d", "B %Y%m%d", "C %Y%m%d"}));
  EXPECT_TRUE(copy.move_format(0, 1));
  EXPECT_THAT(copy.formats(), ElementsAre("B %Y%m%d", "A %Y%m%d", "C %Y%m%d"));
  const Json before = copy.values();
  EXPECT_FALSE(copy.move_format(0, -1));
  EXPECT_FALSE(copy.move_format(2, 1));
  EXPECT_FALSE(copy.move_format(7, -1));
  EXPECT_EQ(copy.values(), before);
}

TEST(WorkingCopy, TheLastFormatCannotBeRemoved) {
  WorkingCopy copy(with_formats({"A %Y%m%d", "B %Y%m%d"}));
  EXPECT_FALSE(copy.remove_format(5));
  EXPECT_TRUE(copy.remove_format(0));
  EXPECT_THAT(copy.formats(), ElementsAre("B %Y%m%d"));
  EXPECT_FALSE(copy.remove_format(0));
  EXPECT_THAT(copy.formats(), ElementsAre("B %Y%m%d"));
}

TEST(WorkingCopy, AddTrimsAndRefusesBlankDuplicateAndUnreadableFormats) {
  WorkingCopy copy(with_formats({"%Y-%m-%d"}));
  using Outcome = WorkingCopy::AddOutcome;
  EXPECT_EQ(copy.add_format("  %d.%m.%Y %H:%M  ").outcome, Outcome::added);
  EXPECT_THAT(copy.formats(), ElementsAre("%Y-%m-%d", "%d.%m.%Y %H:%M"));

  const Json before = copy.values();
  EXPECT_EQ(copy.add_format("   ").outcome, Outcome::blank);
  const auto duplicate = copy.add_format(" %Y-%m-%d");
  EXPECT_EQ(duplicate.outcome, Outcome::duplicate);
  EXPECT_EQ(duplicate.message, "\"%Y-%m-%d\" is in the list already.");
  const auto invalid = copy.add_format("%H:%M:%S");
  EXPECT_EQ(invalid.outcome, Outcome::invalid);
  EXPECT_EQ(invalid.message,
            "\"%H:%M:%S\" needs a year, a month and a day (%Y or %y, %m, %b or %B, %d).");
  EXPECT_EQ(copy.values(), before);
  // Case counts: another spelling is another format.
  EXPECT_EQ(copy.add_format("%y-%m-%d").outcome, Outcome::added);
}

TEST(WorkingCopy, RestoreFollowsTheDefaultsUntilTheNextEdit) {
  WorkingCopy copy(with_formats({"%Y-%m-%d"}));
  copy.restore_formats();
  EXPECT_TRUE(copy.get("datetime_formats").is_null());
  EXPECT_EQ(copy.formats(), defaults());

  ASSERT_TRUE(copy.move_format(1, -1));
  auto swapped = defaults();
  std::swap(swapped[0], swapped[1]);
  EXPECT_EQ(copy.get("datetime_formats"), Json(swapped));

  copy.restore_formats();
  ASSERT_EQ(copy.add_format("%d.%m.%Y").outcome, WorkingCopy::AddOutcome::added);
  EXPECT_EQ(copy.get("datetime_formats").size(), 15u);
}

TEST(WorkingCopy, AStoredEmptyListShowsNoFormats) {
  WorkingCopy copy(with_formats({}));
  EXPECT_TRUE(copy.formats().empty());
  EXPECT_FALSE(copy.remove_format(0));
  EXPECT_EQ(copy.add_format("%Y-%m-%d").outcome, WorkingCopy::AddOutcome::added);
  EXPECT_THAT(copy.formats(), ElementsAre("%Y-%m-%d"));
}

TEST(WorkingCopy, OnlyEditedSettingsAreChecked) {
  Json stored = core::builtin_defaults();
  stored["frame_rate"] = 144;            // hand-edited, not a choice: handed back as it is
  stored["log_rotation_mb"] = "twelve";  // not a number
  stored["my_own_key"] = Json::array({1, 2});
  WorkingCopy copy(stored);
  const std::vector<std::string> themes = {"dark", "light", "paper"};
  EXPECT_FALSE(copy.validate(themes));

  copy.set("frame_rate", 144);  // the same value again is no edit
  copy.set("line_decimal_places", 12);
  EXPECT_THAT(copy.changed_keys(), ElementsAre("line_decimal_places"));
  auto error = copy.validate(themes);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->key, "line_decimal_places");
  EXPECT_EQ(error->section, "Plotting");

  copy.set("line_decimal_places", 4);
  copy.set("lazy_load_threshold_mb", 1024.0);  // 1024 stored: equal, no edit
  EXPECT_FALSE(copy.validate(themes));
  EXPECT_THAT(copy.changed_keys(), ElementsAre("line_decimal_places"));
}

}  // namespace
}  // namespace trazzo::preferences
