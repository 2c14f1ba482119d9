#include "analysis/power_systems_calcs.hpp"

#include <cmath>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace trazzo::analysis {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using trazzo::test::LogCapture;

using Values = std::vector<double>;

const Values kOvershootTimes{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
const Values kOvershootValues{0, 0, 0.5, 1.2, 1.05, 1.0, 1.0};

struct Expected {
  double rise, settling, v10, v90, t10, t90, upper, lower;
};

void expect_record(const RiseSettlingMetrics& m, const Expected& e, double start_time) {
  ASSERT_TRUE(m.levels.has_value());
  EXPECT_NEAR(m.rise_time, e.rise, 1e-12);
  EXPECT_NEAR(m.settling_time, e.settling, 1e-12);
  EXPECT_NEAR(m.levels->pct10_value, e.v10, 1e-12);
  EXPECT_NEAR(m.levels->pct90_value, e.v90, 1e-12);
  EXPECT_NEAR(m.levels->pct10_time, e.t10, 1e-12);
  EXPECT_NEAR(m.levels->pct90_time, e.t90, 1e-12);
  EXPECT_EQ(m.levels->start_time, start_time);
  EXPECT_NEAR(m.levels->settling_upper, e.upper, 1e-12);
  EXPECT_NEAR(m.levels->settling_lower, e.lower, 1e-12);
}

struct RuleCase {
  const char* name;
  std::string_view rule;
  Values t, v;
  std::optional<double> final_value;
  Expected expected;
};

TEST(StepResponse, RulesMeasureTheWorkedStepResponses) {
  const std::vector<RuleCase> cases{
      {"overshoot, levels from the peak",
       NER_233,
       kOvershootTimes,
       kOvershootValues,
       std::nullopt,
       {0.1, 0.4, 0.12, 1.08, 0.2, 0.3, 1.1, 0.9}},
      {"falling step",
       NER_233,
       {0.0, 0.1, 0.2, 0.3, 0.4},
       {5, 5, 4, 3, 3},
       std::nullopt,
       {0.1, 0.3, 4.8, 3.2, 0.2, 0.3, 3.2, 2.8}},
      {"pulse back to start uses the max change",
       NER_233,
       {0.0, 0.1, 0.2},
       {0, 1, 0},
       std::nullopt,
       {0.0, 0.2, 0.1, 0.9, 0.1, 0.1, 0.1, -0.1}},
      {"flat window: falling branch, band floor",
       NER_233,
       {0.0, 1.0, 2.0},
       {4, 4, 4},
       std::nullopt,
       {0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 4.01, 3.99}},
      {"overshoot, levels from the sustained change",
       NER_234_PLUS,
       kOvershootTimes,
       kOvershootValues,
       std::nullopt,
       {0.1, 0.4, 0.1, 0.9, 0.2, 0.3, 1.1, 0.9}},
      {"given final value widens the band",
       NER_234_PLUS,
       kOvershootTimes,
       kOvershootValues,
       1.1,
       {0.1, 0.3, 0.11, 0.99, 0.2, 0.3, 1.21, 0.99}},
      {"falling step",
       NER_234_PLUS,
       {0.0, 0.1, 0.2, 0.3, 0.4, 0.5},
       {5, 5, 4, 3.1, 3.0, 3.0},
       std::nullopt,
       {0.1, 0.3, 4.8, 3.2, 0.2, 0.3, 3.2, 2.8}},
      {"last sample outside the band: whole window",
       NER_234_PLUS,
       {0.0, 0.1, 0.2, 0.3, 0.4, 0.5},
       {0, 0, 0.5, 1.0, 1.0, 1.3},
       1.0,
       {0.1, 0.5, 0.1, 0.9, 0.2, 0.3, 1.1, 0.9}},
      {"no sustained change",
       NER_234_PLUS,
       {0.0, 0.1, 0.2},
       {0, 1, 0},
       std::nullopt,
       {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + c.name);
    const auto result =
        calculate_power_system_metrics(c.t, c.v, "rise_settling", c.rule, c.final_value);
    const auto& m = std::get<RiseSettlingMetrics>(result);
    EXPECT_EQ(m.method, c.rule);
    expect_record(m, c.expected, c.t.front());
  }
}

TEST(StepResponse, OnlyTheExactNer233NameSelectsThatRule) {
  for (std::string_view name : {"NER 234", "ner 233", "", "NER 234+"}) {
    const auto m = std::get<RiseSettlingMetrics>(
        calculate_power_system_metrics(kOvershootTimes, kOvershootValues, "rise_settling", name));
    EXPECT_EQ(m.method, NER_234_PLUS) << name;
  }
  // the NER 233 rule ignores a final value
  const auto m = std::get<RiseSettlingMetrics>(calculate_power_system_metrics(
      kOvershootTimes, kOvershootValues, "rise_settling", NER_233, 5.0));
  EXPECT_NEAR(m.levels->pct90_value, 1.08, 1e-12);
}

TEST(StepResponse, LevelNeverReachedIsNotMeasuredInsteadOfZero) {
  // A final value beyond the samples: the 90 % level is never reached.
  const Values t{0.0, 0.1, 0.2, 0.3}, v{0.0, 0.5, 1.0, 1.0};
  const auto m = std::get<RiseSettlingMetrics>(
      calculate_power_system_metrics(t, v, "rise_settling", NER_234_PLUS, 2.0));
  EXPECT_TRUE(std::isnan(m.rise_time));
  EXPECT_EQ(m.levels->pct90_time, 0.0);  // the start time stands in
  EXPECT_NEAR(m.levels->pct10_time, 0.1, 1e-12);

  // One NaN sample makes the NER 233 levels NaN: nothing reaches them.
  const auto n = std::get<RiseSettlingMetrics>(calculate_power_system_metrics(
      kOvershootTimes, Values{0, 0, 0.5, NAN, 1.05, 1.0, 1.0}, "rise_settling", NER_233));
  EXPECT_TRUE(std::isnan(n.rise_time));
  EXPECT_TRUE(std::isnan(n.levels->pct10_value));
  EXPECT_DOUBLE_EQ(n.settling_time, 0.3);  // the NaN sample is never outside the band

  // A NaN final value leaves neither levels nor a band: nothing is measured.
  for (auto [rule, values, final_value] :
       {std::tuple{NER_234_PLUS, Values{0, 0.5, 1.0}, std::optional<double>(NAN)},
        std::tuple{NER_234_PLUS, Values{NAN, 0.5, 1.0}, std::optional<double>()},
        std::tuple{NER_233, Values{0, 0.5, NAN}, std::optional<double>()}}) {
    SCOPED_TRACE(rule);
    const auto f = std::get<RiseSettlingMetrics>(calculate_power_system_metrics(
        Values{0, 1, 2}, values, "rise_settling", rule, final_value));
    EXPECT_TRUE(std::isnan(f.rise_time));
    EXPECT_TRUE(std::isnan(f.settling_time));
    EXPECT_TRUE(std::isnan(f.levels->settling_upper));
  }
}

TEST(StepResponse, FailuresLogOneLineAndReportNotMeasured) {
  struct Case {
    const char* name;
    Values t, v;
    std::string_view metric, rule;
    const char* log_prefix;
  };
  const std::vector<Case> cases{
      {"empty NER 233",
       {},
       {},
       "rise_settling",
       NER_233,
       "error Error in rise_settling_calc_simple: "},
      {"empty NER 234+",
       {},
       {},
       "rise_settling",
       NER_234_PLUS,
       "error Error in rise_settling_calc_ner234: "},
      {"time array too short",
       {0.0, 0.1},
       kOvershootValues,
       "rise_settling",
       NER_233,
       "error Error in rise_settling_calc_simple: "},
      {"empty recovery", {}, {}, "recovery", NER_233, "error Error in P_recovery_time_simple: "},
      {"unknown metric",
       {0.0},
       {1.0},
       "rms",
       NER_233,
       "error Error in calculate_power_system_metrics: Unknown metric type: rms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log("CALCS");
    const auto result = calculate_power_system_metrics(c.t, c.v, c.metric, c.rule);
    ASSERT_THAT(log.lines(), SizeIs(1));
    EXPECT_THAT(log.lines()[0], StartsWith(c.log_prefix));
    for (const auto& [key, value] : metric_entries(result)) EXPECT_TRUE(std::isnan(value)) << key;
    if (const auto* rs = std::get_if<RiseSettlingMetrics>(&result)) {
      EXPECT_EQ(rs->method, c.rule);
      EXPECT_FALSE(rs->levels.has_value());
    }
  }
}

TEST(StepResponse, RecordEntriesKeepTheKeyOrderAndFailureFormHasThreeKeys) {
  const auto full = calculate_power_system_metrics(kOvershootTimes, kOvershootValues);
  std::vector<std::string> keys;
  for (const auto& [key, value] : metric_entries(full)) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("Rise Time", "Settling Time", "10% Value", "90% Value", "10% Time",
                                "90% Time", "Start Time", "Settling Upper", "Settling Lower"));
  keys.clear();
  LogCapture log("CALCS");
  for (const auto& [key, value] : metric_entries(calculate_power_system_metrics({}, {}, "bogus")))
    keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("Rise Time", "Settling Time", "Recovery Time"));
}

TEST(StepResponse, RecoveryTimeCases) {
  struct Case {
    const char* name;
    Values t, v;
    double expected;  // NaN: target never reached
  };
  const std::vector<Case> cases{
      {"rising power", {0.0, 0.5, 1.0, 1.5, 2.0}, {0, 60, 96, 99, 100}, 1.0},
      {"falling power that never dips to the target", {0, 1, 2, 3}, {100, 70, 50, 50}, NAN},
      {"falling power dipping to the target", {5, 6, 7, 8}, {100, 60, 47.5, 50}, 2.0},
      {"flat window counts as not rising", {0, 1, 2}, {10, 10, 10}, NAN},
      {"single positive sample", {3.0}, {10.0}, 0.0},
      {"negative final power approached from below", {0, 1, 2}, {-100, -99, -98}, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log("CALCS");
    const auto m = std::get<RecoveryMetrics>(calculate_power_system_metrics(c.t, c.v, "recovery"));
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(m.recovery_time));
    else
      EXPECT_DOUBLE_EQ(m.recovery_time, c.expected);
    EXPECT_THAT(log.lines(), IsEmpty());
  }
}

TEST(StepResponse, FormatShowsNotMeasuredAsNA) {
  EXPECT_EQ(format_metric(0.1, 4, "s"), "0.1000 s");
  EXPECT_EQ(format_metric(kNotMeasured, 4, "s"), "N/A");
  EXPECT_EQ(format_metric(INFINITY, 2), "N/A");
  EXPECT_EQ(format_metric(-1.5, 1), "-1.5");
}

TEST(TableRoutines, RiseSettlingOverSamplePositions) {
  const Values column{0, 0, 0.5, 1.2, 1.05, 1.0, 1.0};
  auto m = rise_settling_calc(column);
  EXPECT_EQ(m.rise_time, 1.0);
  EXPECT_EQ(m.settling_time, 4.0);
  EXPECT_EQ(m.pct10_value, 2.0);
  EXPECT_EQ(m.pct90_value, 3.0);
  EXPECT_EQ(m.start_time, 2.0);
  EXPECT_EQ(m.settling_method, "sustained change");
  EXPECT_NEAR(m.settling_window_corner.second, 0.9, 1e-12);
  EXPECT_NEAR(m.settling_window_height, 0.2, 1e-12);

  m = rise_settling_calc(column, 2.0, 12.0, true);
  EXPECT_EQ(m.settling_method, "max change");
  EXPECT_EQ(m.settling_time, 4.0);
  EXPECT_NEAR(m.settling_window_corner.second, 0.88, 1e-12);
  EXPECT_NEAR(m.settling_window_height, 0.24, 1e-12);

  // the last sample takes no part in the max change
  m = rise_settling_calc(Values{0, 0.5, 1.0, 2.0});
  EXPECT_EQ(m.pct90_value, 2.0);

  m = rise_settling_calc(Values{0, 1, 0, 0});
  EXPECT_EQ(m.settling_method, "max change");
  EXPECT_EQ(m.settling_time, 2.0);

  m = rise_settling_calc(Values{3, 3, 3});
  EXPECT_EQ(m.rise_time, 0.0);
  EXPECT_EQ(m.settling_time, 0.0);
  EXPECT_EQ(m.settling_method, "sustained change");

  EXPECT_ANY_THROW(rise_settling_calc(Values{}));
  EXPECT_ANY_THROW(rise_settling_calc(Values{1.0}));
}

TEST(TableRoutines, FindersAndTheirErrors) {
  const Values v{0, 0.4, 0.9, 0.3};
  EXPECT_EQ(find_first(v, 0.5), 2u);
  EXPECT_EQ(find_first(v, 0.2, false), 0u);
  EXPECT_THROW(
      try { find_first(v, 5.0); } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Couldn't find time!");
        throw;
      },
      std::invalid_argument);
  EXPECT_EQ(find_first_range(Values{0, 0.4, 0.9}, 0.8, 0.3), 1u);
  EXPECT_EQ(find_first_range(Values{0, 0.4, 0.9}, 0.3, 0.8), 1u);
  EXPECT_THROW(find_first_range(Values{0, 0.4, 0.9}, 0.3, 0.8, true), std::invalid_argument);

  const Values settle{0, 0.5, 1.2, 1.05, 1.0};
  EXPECT_EQ(find_settled(settle, 1.0, 1.0), 2u);
  EXPECT_EQ(find_settled(settle, -1.0, 1.0, false), 2u);
  EXPECT_EQ(find_settled(settle, -1.0, 1.0, true), 4u);
  EXPECT_THROW(
      try {
        find_settled(Values{1.0, 1.05}, 1.0, 1.0);
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No settling time found");
        throw;
      },
      std::invalid_argument);
  EXPECT_THROW(find_first(Values{}, 0.0), std::invalid_argument);
}

TEST(TableRoutines, RecoveryOverAnEvenlySpreadInterval) {
  auto m = P_recovery_time(Values{100, 40, 80, 97, 100});
  EXPECT_EQ(m.recovery_time, 0.0);
  EXPECT_DOUBLE_EQ(m.recovery_time_2, 4.875);
  m = P_recovery_time(Values{-10, -9, -11}, 2.0, 6.0);
  EXPECT_DOUBLE_EQ(m.recovery_time_2, 4.0);  // every sample outside: end - start
  EXPECT_ANY_THROW(P_recovery_time(Values{}));
}

}  // namespace
}  // namespace trazzo::analysis
