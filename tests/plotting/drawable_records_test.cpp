// Values a workspace file may hold that no screen can show (a text point of 2^31 pixels, grid
// ratios whose sum is infinite, a window anchored at a station that is not a number): the tab
// rebuilt from such a file draws, its draw lists hold finite points only, and each value is
// bounded or refused where it is read.

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "document/codec.hpp"
#include "plot/drawable.hpp"
#include "plot/imgui_backend.hpp"
#include "plotting/annotations/drag_lines.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/text_annotation.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_document.hpp"
#include "support/manifest_text.hpp"
#include "support/offscreen_frames.hpp"

namespace trazzo::plotting {
namespace {

// A manifest of one tab of three rows with the given grid keys and cell 0's keys.
std::string manifest(const std::string& grid, const std::string& cell) {
  return test::manifest_of_books({test::one_tab_book("Book", 3, grid, cell)});
}

using test::text_point;

struct Case {
  const char* name;
  std::string grid;  // grid keys
  std::string cell;  // cell 0's keys
  std::function<void(PlotTab&)> check;
};

TEST(DrawableRecords, ValuesPastWhatCanBeDrawnAreBoundedAndTheTabDraws) {
  const auto point_radius = [](double expected) {
    return [expected](PlotTab& tab) {
      const auto points = markup_items<DragPoint>(*tab.plot_list()[0]);
      ASSERT_EQ(points.size(), 1u);
      EXPECT_EQ(points[0]->radius(), expected);
    };
  };
  const auto row_ratios = [](std::vector<double> expected) {
    return [expected](PlotTab& tab) {
      EXPECT_EQ(tab.subplots().grid.row_ratios(), expected);
      for (const auto& cell : tab.plot_list()) {
        const gui::Rect r = cell->state().rect;
        if (!cell->state().visible) continue;
        EXPECT_TRUE(std::isfinite(r.min.y) && std::isfinite(r.max.y) && r.max.y >= r.min.y);
      }
    };
  };
  const Case cases[] = {
      {"a point of 2.2e9 pixels", "", text_point("2.2e9"), point_radius(2.0)},
      {"a point of 1e39 pixels", "", text_point("1.0e+39"), point_radius(2.0)},
      {"a point of the largest size kept", "", text_point("1000.0"), point_radius(1000.0)},
      {"a row ratio of 1e308", "        row_ratios: [1.0e+308, 1.0, 1.0]\n", "",
       row_ratios({1, 1, 1})},
      {"row ratios whose sum is infinite", "        row_ratios: [1.0e+308, 1.0e+308, 1.0]\n", "",
       row_ratios({1, 1, 1})},
      {"row ratios a million to one", "        row_ratios: [1000000.0, 1.0e-06, 1.0]\n", "",
       row_ratios({1e6, 1e-6, 1})},
      {"the widest axis limits",
       "",
       "          axis_limits: {x_min: -.inf, x_max: .inf, y_min: -1.0e+308, y_max: 1.0e+308}\n",
       {}},
      {"the widest limits of a time axis",
       "        time_series_enabled: true\n",
       "          axis_limits: {x_min: -1.0e+308, x_max: 1.0e+308, y_min: 0.0, y_max: 1.0}\n",
       {}},
      {"places that are not numbers",
       "",
       "          annotations:\n"
       "          - {type: HorizontalLineAnnotation, y_position: .nan}\n"
       "          - {type: VerticalLineAnnotation, x_position: .inf}\n"
       "          - {type: DragPoint, x: .nan, y: -.inf, text: nowhere}\n"
       "          - {type: LinkedVLine, x_position: .nan, shared_line_id: far}\n",
       {}},
      {"module windows at stations past the plot",
       "",
       "          analysis_config:\n"
       "            module_active: true\n"
       "            module_type: fft\n"
       "            start_time: -1.0e+308\n"
       "            end_time: 1.0e+308\n"
       "            num_modes: 1000000000000000000\n"
       "          stats_overlay_pos: {fx: .nan, fy: 0.5, x: 1.0e+300, y: -1.0e+300, visible: "
       "true,\n"
       "            logical: true}\n"
       "          fft_overlay_pos: {fx: 1.0e+39, fy: -3.0, logical: true}\n",
       {}},
      {"a colour that is not a number", "",
       "          annotations:\n"
       "          - {type: DragPoint, x: 1.0, y: 0.5, text: p, color: [.nan, 1.0e+308, -5, 255]}\n",
       [](PlotTab& tab) {
         const auto points = markup_items<DragPoint>(*tab.plot_list()[0]);
         ASSERT_EQ(points.size(), 1u);
         EXPECT_EQ(points[0]->color(), accent_colors().front()) << "the theme's first accent";
       }},
      {"a line of a thickness past the screen", "",
       "          annotations:\n"
       "          - {type: DragHLine, y: 0.5, thickness: -1.0e+300}\n",
       [](PlotTab& tab) {
         const auto lines = markup_items<DragHLine>(*tab.plot_list()[0]);
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_EQ(lines[0]->thickness(), -2.0);
       }},
      {"lines at places past the largest number",
       "",
       "          annotations:\n"
       "          - {type: HorizontalLineAnnotation, y_position: 1.0e+308}\n"
       "          - {type: VerticalLineAnnotation, x_position: -1.0e+308}\n"
       "          - {type: PlotAnnotation, x: 1.0e+308, y: 1.0e+308, text: far}\n",
       {}},
  };
  test::OffscreenFrames frames;
  const auto books = std::make_shared<gui::TabBar>("books");
  const auto book = add_plot_book(*books);
  const auto plots = find_tab_bar(*book);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const document::Manifest read = document::parse_manifest(manifest(c.grid, c.cell));
    const document::Tab& record = read.plot_books.at(0).plots->at(0);
    const auto tab = add_loaded_tab(*plots, record, "Plot", {});
    tab->plot_list();
    for (int i = 0; i < 3; ++i) {
      frames.draw([&] { tab->draw(); });
      EXPECT_TRUE(test::OffscreenFrames::vertices_finite());
    }
    ASSERT_TRUE(tab->plot_list()[0]->state().visible) << "the tab drew its cells";
    if (c.check) c.check(*tab);
  }
}

// The engine's last guard: what reaches a draw list through its primitives is drawable, however
// far a value lies past the screen.
TEST(DrawableRecords, TheDrawListBackendDrawsNoLengthOrCornerPastWhatDearImGuiTakes) {
  EXPECT_EQ(plot::drawn_length(5.0), 5.0f);
  EXPECT_EQ(plot::drawn_length(1e39), static_cast<float>(plot::kLargestDrawnPixels));
  EXPECT_EQ(plot::drawn_length(std::nan("")), 0.0f);
  EXPECT_EQ(plot::drawn_length(-3.0), 0.0f);
  EXPECT_FALSE(plot::drawable(plot::Point{1e39, 0}));
  EXPECT_TRUE(plot::drawable(plot::Point{1e30, -1e30}));

  test::OffscreenFrames frames;
  const double nan = std::nan("");
  frames.draw([&] {
    plot::DrawList list;
    list.circle({100, 100}, 3e9, {255, 0, 0, 255}, {0, 0, 255, 255}, 1.0);
    list.circle({nan, 100}, 5, {255, 0, 0, 255}, {0, 0, 0, 0});
    list.outline_rect({nan, 0, 10, 10}, {255, 255, 255, 255}, 1.0, 4.0);
    list.outline_rect({0, 0, 1e39, 10}, {255, 255, 255, 255}, 1.0, 4.0);
    list.filled_rect({0, 0, 50, 50}, {255, 255, 255, 255}, 1e300);
    list.line({0, 0}, {nan, 5}, {255, 255, 255, 255});
    list.push_clip({nan, nan, nan, nan});
    list.text({10, 10}, "clipped away", {255, 255, 255, 255});
    list.pop_clip();
    plot::draw_to_imgui(list, *ImGui::GetWindowDrawList(), plot::ImGuiTextMeasurer());
  });
  EXPECT_TRUE(test::OffscreenFrames::vertices_finite());
}

}  // namespace
}  // namespace trazzo::plotting
