// The plot toolbar lies in the last bar height of its tab, in one row with the sidebar footer,
// its buttons as wide and as far apart as every bar's; and its controls keep their places: the
// buttons do not move when tooltips show or the grid changes.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gui/bar.hpp"
#include "gui/containers.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class ToolbarLayoutTest : public MainWindowTest {
 protected:
  ToolbarLayoutTest() {
    gui::add_default_font(ui.viewport());
    show_main_window();
    ui.frame(3);
    subplot = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }

  // The left edges of the toolbar's controls, as drawn in the last frame.
  std::vector<float> control_lefts() {
    std::vector<float> lefts;
    for (const auto& child : subplot->toolbar().children())
      if (child->takes_layout_space() && child->show()) lefts.push_back(child->state().rect.min.x);
    return lefts;
  }

  std::shared_ptr<plotting::PlotTab> subplot;
};

using Pixel = std::array<std::uint8_t, 3>;

Pixel pixel_at(const gui::Image& image, float x, float y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)) *
                        4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

// A bar button's frame as the screenshot shows it: the columns in the button's colour along a
// line through its frame, left of its label, from its first column to its last.
struct DrawnSpan {
  int first = -1, last = -1;
};
DrawnSpan drawn_columns(const gui::Image& image, const gui::Rect& button) {
  const float y = button.min.y + button.height() / 2;
  const Pixel frame = pixel_at(image, button.min.x + 1, y);
  DrawnSpan span;
  for (int x = static_cast<int>(button.min.x) - 4; x < static_cast<int>(button.max.x) + 4; ++x) {
    if (pixel_at(image, static_cast<float>(x), y) != frame) continue;
    if (span.first < 0) span.first = x;
    span.last = x;
  }
  return span;
}

// The item under `item` whose label ends in `id` ("##expand_all").
std::shared_ptr<gui::Item> with_id(gui::Item& item, std::string_view id) {
  for (const auto& child : item.children()) {
    if (child->label().ends_with(id)) return child;
    if (auto found = with_id(*child, id)) return found;
  }
  return nullptr;
}

TEST_F(ToolbarLayoutTest, TheToolbarLiesAtTheBottomOfItsTabInOneRowWithTheSidebarFooter) {
  ui.move_mouse({1, 1});
  ui.frame(3);
  const gui::Rect tab = subplot->state().rect;
  const gui::Rect row = subplot->toolbar().state().rect;
  EXPECT_EQ(row.min.y, tab.max.y - gui::bar::height() + gui::bar::padding)
      << "the row a bar padding into the tab's last bar height";
  EXPECT_LE(row.max.y, tab.max.y);
  EXPECT_LE(subplot->plot_list().front()->state().rect.max.y, tab.max.y - gui::bar::height())
      << "the grid above the toolbar";

  // Side by side, every item stands a bar spacing from the next; every button is as wide as a
  // bar button, the steppers' "-" and "+" as a stepper's.
  const auto toolbar = subplot->toolbar().children();
  std::vector<gui::Rect> placed;
  for (const auto& child : toolbar)
    if (child->takes_layout_space() && child->show()) placed.push_back(child->state().rect);
  ASSERT_GE(placed.size(), 5u);
  for (std::size_t i = 1; i < placed.size(); ++i)
    EXPECT_EQ(placed[i].min.x - placed[i - 1].max.x, gui::bar::spacing) << "after item " << i - 1;
  const auto toggle = with_id(ui.root(), "##sidebar_toggle");
  const auto screenshot_button = with_id(ui.root(), "##screenshot");
  const auto svg = with_id(ui.root(), "##export_svg");
  const auto expand = with_id(ui.root(), "##expand_all");
  const auto collapse = with_id(ui.root(), "##collapse_all");
  for (const auto& button : {toggle, screenshot_button, svg, expand, collapse}) {
    ASSERT_TRUE(button);
    EXPECT_EQ(button->state().rect.width(), gui::bar::button_width) << button->label();
  }
  // A stepper: "-", "+", its label.
  for (plotting::Stepper* stepper : {&subplot->rows_stepper(), &subplot->cols_stepper()}) {
    const auto parts = stepper->children();
    ASSERT_EQ(parts.size(), 3u);
    for (std::size_t i : {0u, 1u})
      EXPECT_EQ(parts[i]->state().rect.width(), gui::bar::stepper_button_width);
    for (std::size_t i : {1u, 2u})
      EXPECT_EQ(parts[i]->state().rect.min.x - parts[i - 1]->state().rect.max.x, gui::bar::spacing);
  }

  // One row across the window: the footer's buttons and text stand level with the toolbar's.
  EXPECT_EQ(expand->state().rect.min.y, toggle->state().rect.min.y);
  EXPECT_EQ(expand->state().rect.max.y, toggle->state().rect.max.y);
  const auto count = ui.find("0 selected");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->state().rect.min.y,
            subplot->rows_stepper().children().back()->state().rect.min.y);

  // The screenshot shows each button's frame where its item lies, 22 pixels wide.
  const gui::Image shot = ui.screenshot();
  ui.save_image(shot, "toolbar_at_the_bottom");
  for (const auto& button : {toggle, screenshot_button, svg, expand, collapse}) {
    const gui::Rect r = button->state().rect;
    const DrawnSpan span = drawn_columns(shot, r);
    EXPECT_EQ(span.first, static_cast<int>(r.min.x)) << button->label();
    EXPECT_EQ(span.last - span.first + 1, static_cast<int>(gui::bar::button_width))
        << button->label();
  }
}

TEST_F(ToolbarLayoutTest, ButtonsStayInPlaceWhileTooltipsShowAndAfterAGridChange) {
  const auto before = control_lefts();
  ASSERT_GE(before.size(), 4u);
  // Hover every control that has a tooltip long enough for it to show, one after the other.
  const auto controls = std::vector(subplot->toolbar().children());
  int hovered = 0;
  for (std::size_t i = 1; i < controls.size(); ++i) {
    if (!dynamic_cast<gui::Tooltip*>(controls[i].get())) continue;
    const auto r = controls[i - 1]->state().rect;
    ui.move_mouse({r.min.x + 4, (r.min.y + r.max.y) / 2});
    ASSERT_TRUE(ui.frames_until([&] { return !ui.shown_tooltips().empty(); }, 3.0))
        << controls[i - 1]->label();
    ui.frame(2);
    EXPECT_EQ(control_lefts(), before);
    // Above the strip, inside the window: the tooltip covers none of its control's neighbours.
    const gui::Rect tip = controls[i]->state().rect;
    EXPECT_LE(tip.max.y, subplot->toolbar().state().rect.min.y) << controls[i - 1]->label();
    EXPECT_GE(tip.min.x, 0);
    EXPECT_LE(tip.max.x, ImGui::GetMainViewport()->Size.x);
    if (hovered == 0) ui.save_screenshot("toolbar_tooltip_above_the_strip");
    ++hovered;
  }
  EXPECT_GE(hovered, 4);
  ui.move_mouse({790, 590});
  ui.frame(3);
  EXPECT_EQ(control_lefts(), before);
  // A grid change through the steppers moves nothing either.
  ui.click(subplot->rows_stepper().plus_button());
  ui.click(subplot->cols_stepper().plus_button());
  ui.frame(3);
  ASSERT_EQ(subplot->rows(), 2);
  EXPECT_EQ(control_lefts(), before);
}

}  // namespace
}  // namespace trazzo::ui_test
