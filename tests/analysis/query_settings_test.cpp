#include "analysis/query_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trazzo::analysis {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class QuerySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = query_settings().get_settings_dict(); }
  void TearDown() override {
    for (const auto& [label, value] : saved_) query_settings().set_setting(label, value);
  }

 private:
  std::vector<std::pair<std::string, bool>> saved_;
};

TEST_F(QuerySettingsTest, StartsWithMeanDeltaAndWindowWidthInMenuOrder) {
  EXPECT_THAT(
      query_settings().get_settings_dict(),
      ElementsAre(Pair("Min", false), Pair("Max", false), Pair("Mean", true), Pair("Std", false),
                  Pair("Count", false), Pair("Delta", true), Pair("Window Width", true),
                  Pair("Window Frequency", false), Pair("Ramp Rate", false), Pair("RMS", false),
                  Pair("Rise Time (NER 233)", false), Pair("Rise Time (NER 234+)", false),
                  Pair("Recovery Time", false), Pair("Settling Time (NER 233)", false),
                  Pair("Settling Time (NER 234+)", false), Pair("Damping Ratio", false),
                  Pair("FFT Dominant Frequency", false)));
}

TEST_F(QuerySettingsTest, LabelsSetTheirSwitchesAndOtherNamesNothing) {
  auto& settings = query_settings();
  settings.set_setting("Window Frequency", true);
  settings.set_setting("FFT Dominant Frequency", true);
  settings.set_setting("Settling Time (NER 234+)", true);
  EXPECT_TRUE(settings.show_frequency);
  EXPECT_TRUE(settings.show_fft);
  EXPECT_TRUE(settings.show_settling_time_ner234);

  const auto before = settings.get_settings_dict();
  settings.set_setting("show_min", true);
  settings.set_setting("min", true);
  EXPECT_EQ(settings.get_settings_dict(), before);

  auto snapshot = settings.get_settings_dict();
  snapshot[0].second = true;  // changing the snapshot changes no switch
  EXPECT_FALSE(settings.show_min);
  EXPECT_EQ(&QuerySettings::instance(), &settings);
}

TEST_F(QuerySettingsTest, EveryReadoutItemExplainsItselfAndOtherNamesHaveNoHelp) {
  for (const auto& [label, value] : query_settings().get_settings_dict())
    EXPECT_FALSE(query_setting_help(label).empty()) << label;
  EXPECT_EQ(query_setting_help("Delta"), "Peak-to-peak range within the window (max - min).");
  EXPECT_TRUE(query_setting_help("show_min").empty());
}

}  // namespace
}  // namespace trazzo::analysis
