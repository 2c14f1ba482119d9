// The Query Options of the main window's Settings menu: ticking a metric recomputes the
// readouts of the active plot tab's query windows on their next frame, in the theme's colours.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/query_settings.hpp"
#include "app/main_window.hpp"
#include "core/scope_guard.hpp"
#include "data/dataset.hpp"
#include "gui/widgets.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_widget.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/series/series_record.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::plotting {
namespace {

using ::testing::HasSubstr;

class QueryOptionsTest : public ui_test::MainWindowTest {
 protected:
  QueryOptionsTest() { show_main_window(); }
  core::ScopedOverride<analysis::QuerySettings> switches_{analysis::query_settings()};

  std::shared_ptr<QueryRect> window_over_series(PlotWidget& cell) {
    auto record = std::make_shared<SeriesUserData>();
    record->set_normal_series(
        data::downsample::make_xy(std::vector<double>{1, 2}, std::vector<float>{3, 4}));
    record->set_df(std::make_shared<const data::Dataset>());
    set_series_record(*cell.add<plot::PlotLine>("v"), record);
    return create_query_rect(cell, {0, 0, 10, 10});
  }
};

TEST_F(QueryOptionsTest, TickingAMetricRefreshesTheActiveTabsWindows) {
  ui.frame(2);
  auto tab = get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(tab);
  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto first = window_over_series(*tab->plot_list()[0]);
  auto second = window_over_series(*tab->plot_list()[1]);
  const auto accent = appearance.current().role("query_accent");
  EXPECT_EQ(first->color(), (plot::Rgba{accent[0], accent[1], accent[2], accent[3]}));
  EXPECT_THAT(std::string(first->results_annotation()->display_label()),
              ::testing::Not(HasSubstr("RMS")));

  auto rms = ui.find_as<gui::Checkbox>("RMS");
  ASSERT_TRUE(rms);
  rms->value = true;
  for (const auto& fn : rms->hooks.callback.fns()) fn(*rms);
  ui.frame(2);
  for (const auto& window : {first, second})
    EXPECT_THAT(std::string(window->results_annotation()->display_label()),
                HasSubstr("  RMS: 3.536"));
}

}  // namespace
}  // namespace trazzo::plotting
