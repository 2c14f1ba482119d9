// The equation dialog's text and number helpers: number formatting, appending names and
// functions, default bindings, unique channel names and the preview's downsampling.

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_dialog.hpp"
#include "sidebar/equation_test_files.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;

TEST(EquationDialogFunctionsTest, FormatNumberGivesFourSignificantDigits) {
  const std::vector<std::pair<double, std::string>> cases{{0, "0"},
                                                          {-0.0, "0"},
                                                          {0.0005, "5.000e-04"},
                                                          {-2.5e-7, "-2.500e-07"},
                                                          {0.001, "0.001"},
                                                          {0.00123456, "0.001235"},
                                                          {1, "1"},
                                                          {1.5, "1.5"},
                                                          {3.14159, "3.142"},
                                                          {99.995, "100"},
                                                          {1234.5, "1234"},
                                                          {9999.5, "1e+04"},
                                                          {12345.6, "1.235e+04"},
                                                          {99999.9, "1e+05"},
                                                          {100000, "1.000e+05"},
                                                          {123456, "1.235e+05"},
                                                          {INFINITY, "inf"},
                                                          {-INFINITY, "-inf"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(EquationDialogFunctionsTest, AppendNameJoinsByMultiplicationUnlessAnOperandIsAwaited) {
  const std::vector<std::tuple<std::string, std::string>> cases{
      {"", "A"},          {"   ", "A"},       {"mean(", "mean(A"}, {"Q +", "Q + A"},
      {"Q +  ", "Q + A"}, {"f(x,", "f(x, A"}, {"x >=", "x >= A"},  {"(Q)", "(Q) * A"},
      {"Q", "Q * A"},     {"2", "2 * A"},     {" Q ", " Q * A"}};
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(append_name(expression, "A"), expected) << expression;
}

TEST(EquationDialogFunctionsTest, AppendFunctionOpensACall) {
  EXPECT_EQ(append_function("", "abs"), "abs(");
  EXPECT_EQ(append_function("Q / V", "abs"), "Q / V abs(");
  EXPECT_EQ(append_function("sqrt(", "abs"), "sqrt(abs(");
  EXPECT_EQ(append_function("Q ", "abs"), "Q abs(");
}

TEST(EquationDialogFunctionsTest, DefaultBindingTriesColumnLabelThenSuffix) {
  using Choices = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(default_binding("Q", Choices{{"label", "q"}}), "q");
  EXPECT_EQ(default_binding("Q", Choices{{"x", "col1"}, {"q", "col2"}}), "col2");
  EXPECT_EQ(
      default_binding("Q", Choices{{"a", "SITE_POC_VQ"}, {"b", "SITE_POC_Q"}, {"c", "OTHER_Q"}}),
      "SITE_POC_Q");
  EXPECT_EQ(default_binding("Q", Choices{{"a", "SITE_POC_VQ"}}), std::nullopt);
  EXPECT_EQ(default_binding("Q", Choices{{"Feed_q", "c7"}}), "c7")
      << "the label's suffix counts too";
}

TEST(EquationDialogFunctionsTest, UniqueNameAppendsTheFirstFreeNumber) {
  gui::ScopedUiQueue queue;
  auto file =
      test::eager_file("a.csv", {{"Va - Vb", {1}}, {"Va - Vb (2)", {1}}, {"mean(Va, Vb)", {1}}});
  EXPECT_EQ(unique_name(*file, "P"), "P");
  EXPECT_EQ(unique_name(*file, "Va - Vb"), "Va - Vb (3)");
  EXPECT_EQ(unique_name(*file, "mean(Va, Vb)"), "mean(Va, Vb) (2)");
}

TEST(EquationDialogFunctionsTest, DownsamplePreviewKeepsShortSeriesWholeAndSpikesOfLongOnes) {
  std::vector<double> t{0, 1, 2};
  std::vector<double> y{1, INFINITY, 3};
  const auto [short_t, short_y] = downsample_preview(t, y);
  EXPECT_THAT(short_t, ElementsAre(0, 1, 2));
  EXPECT_TRUE(std::isnan(short_y[1])) << "non-finite values become gaps";

  std::vector<double> long_t(4001), long_y(4001, 0.0);
  for (std::size_t i = 0; i < long_t.size(); ++i) long_t[i] = static_cast<double>(i);
  long_y[1234] = 100;
  const auto [px, py] = downsample_preview(long_t, long_y);
  EXPECT_EQ(px.size(), PLOT_POINTS);
  EXPECT_NE(std::find(py.begin(), py.end(), 100.0), py.end()) << "a spike survives";
}

}  // namespace
}  // namespace trazzo::sidebar
