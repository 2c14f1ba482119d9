// A workspace file holding values no screen can show, opened in the main window as a user opens
// it: a text point of 1e39 pixels and one of 2.2e9, a grid whose first row ratio is 1e308 and
// one whose ratios add up past the largest number. Each tab draws when it is shown, the point
// the size of a new one and the grid's rows of equal height; so does the file the program saves
// of it before the tabs were shown, which holds the point's size as shown.

#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/workspace_commands.hpp"
#include "document/codec.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "support/manifest_text.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/main_window_fixture.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::workspace {
namespace {

using app::join_worker;
using app::load_workspace_file;
using app::operation_running;
using app::save_workspace_to;

namespace fs = std::filesystem;

// One book of one tab of `rows` rows per case, in this order.
std::string manifest() {
  const auto book = [](const std::string& name, int rows, const std::string& grid,
                       const std::string& cell) {
    return test::one_tab_book(
        name, rows, grid,
        "          axis_limits: {x_min: 0.0, x_max: 2.0, y_min: 0.0, y_max: 1.0}\n" + cell);
  };
  return test::manifest_of_books(
      {book("Huge point", 1, "", test::text_point("1.0e+39")),
       book("Large point", 1, "", test::text_point("2.2e9")),
       book("Huge ratio", 3, "        row_ratios: [1.0e+308, 1.0, 1.0]\n", ""),
       book("Infinite sum", 2, "        row_ratios: [1.0e+308, 1.0e+308]\n", "")});
}

class DrawableWorkspaceTest : public ui_test::MainWindowTest {
 protected:
  DrawableWorkspaceTest() {
    show_main_window();
    ui.frame(3);
  }

  std::vector<std::shared_ptr<gui::Tab>> books() const {
    std::vector<std::shared_ptr<gui::Tab>> out;
    for (const auto& c : app::main_window().plot_book_tab_bar.lock()->children())
      if (auto t = std::dynamic_pointer_cast<gui::Tab>(c)) out.push_back(t);
    return out;
  }
  void open(const fs::path& path) {
    load_workspace_file(path);
    ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 10, "the load to end"));
    join_worker();
    ui.frame(3);
  }
  // Shows each book's tab in turn and checks what it draws.
  void show_each_book(const std::string& shot_prefix) {
    const auto shown = books();
    ASSERT_EQ(shown.size(), 4u);
    for (std::size_t b = 0; b < shown.size(); ++b) {
      SCOPED_TRACE(shown[b]->label());
      app::main_window().plot_book_tab_bar.lock()->select(*shown[b]);
      ui.frame(4);
      const auto tab = plotting::subplot_of(
          *plotting::plot_tabs_in_bar(*plotting::find_tab_bar(*shown[b])).front());
      ASSERT_TRUE(tab->cells_built()) << "the tab is shown";
      const auto& cell = *tab->plot_list()[0];
      ASSERT_TRUE(cell.state().visible);
      const gui::Image shot = ui.screenshot();
      ui.save_screenshot(fmt::format("{}_{}", shot_prefix, b));
      const gui::Rect r = cell.state().rect;
      ASSERT_GT(r.width(), 100.0f);
      ASSERT_GT(r.height(), 50.0f);
      if (b < 2) {
        // The point has a new point's size: a small red disc with its red label beside it, in
        // the middle of the plot, not a plot filled red.
        const auto points = plotting::markup_items<plotting::DragPoint>(cell);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0]->radius(), 2.0);
        const ImVec2 at = points[0]->grab_area()->state().rect.center();
        ASSERT_TRUE(r.contains(at));
        std::size_t near_point = 0, elsewhere = 0;
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
          for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x)
            if (ui_test::near(ui_test::pixel_at(shot, x, y), {255, 0, 0}, 40))
              ++(std::hypot(x - at.x, y - at.y) < 60 ? near_point : elsewhere);
        EXPECT_GT(near_point, 4u) << "the point and its label are drawn";
        EXPECT_EQ(elsewhere, 0u) << "at the size of a point";
      } else {
        // Rows of equal height, one under the other, down the grid.
        const int rows = tab->rows();
        const auto& last = *tab->plot_list()[static_cast<std::size_t>(rows - 1)];
        ASSERT_TRUE(last.state().visible);
        EXPECT_NEAR(last.state().rect.height(), r.height(), 2.0f);
        EXPECT_GT(last.state().rect.min.y, r.max.y - 2.0f);
        // The plot's frame is drawn: the top cell shows more than one colour.
        const auto corner =
            ui_test::pixel_at(shot, static_cast<int>(r.min.x) + 2, static_cast<int>(r.min.y) + 2);
        std::size_t other = 0;
        for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x)
          if (!ui_test::near(ui_test::pixel_at(shot, x, static_cast<int>(r.center().y)), corner,
                             20))
            ++other;
        EXPECT_GT(other, 0u) << "the cell draws its plot";
      }
    }
  }
};

TEST_F(DrawableWorkspaceTest, ValuesNoScreenCanShowOpenAndDrawAndSaveBackTheSame) {
  const fs::path path = home.path() / "beyond_the_screen.trazzo";
  {
    WorkspaceSnapshot snapshot;
    snapshot.plot_books = document::parse_manifest(manifest()).plot_books;
    write_workspace(snapshot, path);
  }
  open(path);
  // Saved at once, before the other tabs were shown.
  const fs::path again = home.path() / "saved_before_shown.trazzo";
  save_workspace_to(again);
  ASSERT_TRUE(ui.frames_until([] { return !operation_running(); }, 10, "the save to end"));
  join_worker();
  EXPECT_EQ(read_workspace(again)
                .manifest.plot_books[0]
                .plots->at(0)
                .grid->plots[0]
                .markup.at(0)
                .fields.at("radius"),
            2.0)
      << "the size a new point takes, as the tab shows it";
  show_each_book("beyond_the_screen");

  app::new_workspace_callback();
  ui.frame(3);
  open(again);
  show_each_book("beyond_the_screen_saved");
}

}  // namespace
}  // namespace trazzo::workspace
