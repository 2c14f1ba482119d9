// The Query Options of the main window's Settings menu: ticking a metric recomputes the
// readouts of the active plot tab's query windows on their next frame, in the theme's colours.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/query_settings.hpp"
#include "app/main_window.hpp"
#include "core/scope_guard.hpp"
#include "data/dataset.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/series/draw_data.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::plotting {
namespace {

using ::testing::HasSubstr;

class QueryOptionsTest : public ui_test::MainWindowTest {
 protected:
  QueryOptionsTest() { show_main_window(); }
  core::ScopedOverride<analysis::QuerySettings> switches_{analysis::query_settings()};

  std::shared_ptr<QueryRect> window_over_series(PlotCell& cell) {
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_normal_series(
        data::downsample::make_xy(std::vector<double>{1, 2}, std::vector<float>{3, 4}));
    draw_data->set_df(std::make_shared<const data::Dataset>());
    set_draw_data(*cell.add<plot::PlotLine>("v"), draw_data);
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

// In the open Settings > Query Options menu, a click on a checkbox's label text, at its first
// letter or at its last, toggles the box and switches the metric, as a click on the box does;
// the menu stays open for the next one.
TEST_F(QueryOptionsTest, AClickOnALabelsTextTogglesItsBox) {
  ui.frame(2);
  auto settings = ui.find_as<gui::Menu>("Settings");
  ASSERT_TRUE(settings);
  ui.click(*settings);
  ui.frame(2);
  auto query = ui.find_as<gui::Menu>("Query Options");
  ASSERT_TRUE(query);
  ui.move_mouse(query->state().rect.center());
  ui.frame(3);
  // Into the submenu along the entry's row, as a hand moves, so that it stays open.
  ui.move_mouse({query->state().rect.max.x + 12, query->state().rect.center().y});
  ui.frame(3);
  ASSERT_TRUE(query->is_open());
  struct Where {
    const char* what;
    float from_box;  // where in the label text, as a fraction of its width
  };
  for (const Where where : {Where{"first letter", 0.05f}, Where{"last letter", 0.95f}}) {
    SCOPED_TRACE(where.what);
    for (const auto& [label, value] : analysis::query_settings().get_settings_dict()) {
      SCOPED_TRACE(label);
      auto box = query->find_as<gui::Checkbox>(label);
      ASSERT_TRUE(box);
      const gui::Rect r = box->state().rect;
      // The square is as wide as the row is high; the text starts an item spacing after it.
      const float text_x0 = r.min.x + r.height() + 4;
      const ImVec2 at{text_x0 + where.from_box * (r.max.x - text_x0), r.center().y};
      ui.click(at);
      ui.frame(2);
      EXPECT_NE(box->value, value);
      const auto now = analysis::query_settings().get_settings_dict();
      const auto switched = std::find_if(now.begin(), now.end(),
                                         [&](const auto& entry) { return entry.first == label; });
      ASSERT_NE(switched, now.end());
      EXPECT_EQ(switched->second, box->value) << "the metric follows its box";
      ASSERT_TRUE(query->is_open());
    }
  }
  ui.save_screenshot("query_options_clicked_labels");
}

}  // namespace
}  // namespace trazzo::plotting
