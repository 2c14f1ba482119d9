// Editing an equation channel in the program's main window re-points the lines plotted from
// it, and only those.

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series/series_record.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/equation_test_files.hpp"
#include "sidebar/selection.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo {
namespace {

using sidebar::FileWidget;

equations::Equation doubled(const std::string& factor) {
  equations::Equation eq;
  eq.name = "P";
  eq.expression = "X * " + factor;
  eq.inputs = {{"X", "X"}};
  return eq;
}

class EquationPlottedTest : public ui_test::MainWindowTest {
 protected:
  EquationPlottedTest() { show_main_window(); }

  std::shared_ptr<FileWidget> add(std::shared_ptr<FileWidget> file) {
    sidebar::selection().file_area()->attach(file);
    sidebar::selection().refresh();
    return file;
  }
  std::shared_ptr<sidebar::SeriesWidget> row(FileWidget& file, const std::string& column) {
    for (const auto& r : file.series_rows())
      if (r->original_column_name() == column) return r;
    return nullptr;
  }
  std::shared_ptr<plot::PlotSeries> plot(plotting::PlotCell& cell,
                                         const std::shared_ptr<sidebar::SeriesWidget>& series) {
    std::shared_ptr<plot::PlotSeries> created;
    bool done = false;
    plotting::simulate_series_drop(*tab, series->channel(), cell,
                                   [&](const plotting::SeriesItems& items) {
                                     if (!items.empty()) created = items.front();
                                     done = true;
                                   });
    EXPECT_TRUE(ui.frames_until([&] { return done; }));
    EXPECT_TRUE(
        ui.frames_until([&] { return created && plotting::draw_data_of(*created)->pyramid(); }));
    return created;
  }
  static std::vector<float> values(const plot::PlotSeries& line) {
    const auto data = plotting::draw_data_of(line)->normal_series();
    return {data->y().begin(), data->y().end()};
  }

  std::shared_ptr<plotting::PlotTab> tab;
};

TEST_F(EquationPlottedTest, EditingAChannelRepointsItsLinesInEveryCell) {
  ui.frame(2);
  tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(tab);
  auto a = add(sidebar::test::eager_file("a.csv", {{"X", {1, 2, 3, 4}}}));
  auto b = add(sidebar::test::eager_file("b.csv", {{"X", {1, 2, 3, 4}}}));
  sidebar::apply_equation(a, doubled("2"));
  sidebar::apply_equation(b, doubled("2"));
  ui.frame(2);
  auto& first = *tab->plot_list()[0];
  auto& hidden = *tab->plot_list()[7];  // beyond the grid the tab shows
  const auto p_line = plot(first, row(*a, "P"));
  const auto p_hidden = plot(hidden, row(*a, "P"));
  const auto x_line = plot(first, row(*a, "X"));
  const auto other_file = plot(first, row(*b, "P"));
  ASSERT_TRUE(p_line && p_hidden && x_line && other_file);
  const auto x_before = plotting::draw_data_of(*x_line)->normal_series();

  // Applied off the UI thread, as the dialog's commit does.
  auto applied = std::async(std::launch::async,
                            [&] { return sidebar::apply_equation(a, doubled("10"), "P"); });
  ASSERT_TRUE(ui.frames_until(
      [&] { return applied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(applied.get(), std::vector<std::string>{"P"});
  ui.frame(2);
  EXPECT_EQ(values(*p_line), (std::vector<float>{10, 20, 30, 40}));
  EXPECT_EQ(values(*p_hidden), (std::vector<float>{10, 20, 30, 40}));
  EXPECT_EQ(values(*other_file), (std::vector<float>{2, 4, 6, 8}))
      << "another file's column of the same name";
  EXPECT_EQ(plotting::draw_data_of(*x_line)->normal_series(), x_before)
      << "another column of the file";

  auto renamed = doubled("3");
  renamed.name = "P3";
  applied =
      std::async(std::launch::async, [&] { return sidebar::apply_equation(a, renamed, "P"); });
  ASSERT_TRUE(ui.frames_until(
      [&] { return applied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(applied.get(), std::vector<std::string>{"P3"});
  ui.frame(2);
  EXPECT_EQ(plotting::series_column(*p_line), "P3") << "the line follows its channel's rename";
  EXPECT_EQ(values(*p_line), (std::vector<float>{3, 6, 9, 12}));
  EXPECT_EQ(p_line->label(), "a.csv - P") << "its legend label stays";
}

// An edit that scales a channel's values by 100: the cell that showed its fit shows the new
// values as a fit does, a cell whose Y the user zoomed keeps it.
TEST_F(EquationPlottedTest, AnEditedChannelStaysInViewWhereItsCellShowedItsFit) {
  ui.frame(2);
  tab = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(tab);
  auto a = add(sidebar::test::eager_file("a.csv", {{"X", {1, 2, 3, 4}}}));
  sidebar::apply_equation(a, doubled("1"));
  ui.frame(2);
  auto& fitted = *tab->plot_list()[0];
  auto& zoomed = *tab->plot_list()[1];
  ASSERT_TRUE(plot(fitted, row(*a, "P")) && plot(zoomed, row(*a, "P")));
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::shows_fit(fitted, plot::AxisSlot::Y1) &&
           plotting::shows_fit(zoomed, plot::AxisSlot::Y1);
  }));
  zoomed.axis(plot::AxisSlot::Y1).set_range(0.5, 2.5);

  auto applied = std::async(std::launch::async,
                            [&] { return sidebar::apply_equation(a, doubled("100"), "P"); });
  ASSERT_TRUE(ui.frames_until(
      [&] { return applied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(applied.get(), std::vector<std::string>{"P"});
  ui.frame(2);
  const auto& y = fitted.axis(plot::AxisSlot::Y1);
  EXPECT_LE(y.min(), 100.0);
  EXPECT_GE(y.max(), 400.0);
  EXPECT_LT(y.max() - y.min(), 400.0) << "the new values fill the view as a fit does";
  EXPECT_TRUE(plotting::shows_fit(fitted, plot::AxisSlot::Y1));
  EXPECT_EQ(zoomed.axis(plot::AxisSlot::Y1).min(), 0.5);
  EXPECT_EQ(zoomed.axis(plot::AxisSlot::Y1).max(), 2.5) << "the user's zoom stays";
  ui.save_screenshot("equation_edit_follows_fit");
}

}  // namespace
}  // namespace trazzo
