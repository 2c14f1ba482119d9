// Buttons that show only an icon say what they do when the pointer rests on them.

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/widgets.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class IconButtonTooltipsTest : public MainWindowTest {
 protected:
  IconButtonTooltipsTest() {
    gui::add_default_font(ui.viewport());
    show_main_window();
    ui.frame(3);
  }
};

TEST_F(IconButtonTooltipsTest, HoveringAnIconButtonShowsWhatItDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(gui::icon_arrow_down) + "##expand_all", "Expand all"},
      {std::string(gui::icon_arrow_right) + "##collapse_all", "Collapse all"},
      {"\u00b7 \u00b7 \u00b7##sort", "Sort and search options"},
      {std::string(gui::icon_tree) + "##view_toggle", "Switch between tree and split view"},
  };
  for (const auto& [button_label, tip_text] : cases) {
    SCOPED_TRACE(button_label);
    ui.move_mouse({790, 300});
    ui.frame(2);
    auto button = ui.find(button_label);
    ASSERT_TRUE(button);
    ui.move_mouse(button->state().rect.center());
    ASSERT_TRUE(ui.frames_until(
        [&] {
          auto text = ui.find(tip_text);
          return text && text->state().visible;
        },
        3.0));
  }
}

}  // namespace
}  // namespace trazzo::ui_test
