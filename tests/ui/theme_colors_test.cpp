// Every theme colours every part of a plot cell: the main window with two plotted cells is
// captured in each theme, and its pixels are measured against the theme's colours.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "gui/fonts.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_widget.hpp"
#include "plotting/subplot_widget.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

using Pixel = std::array<int, 3>;

Pixel pixel_at(const gui::Image& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]};
}

// WCAG relative luminance and contrast ratio.
double luminance(const Pixel& p) {
  const auto channel = [](int c) {
    const double s = c / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(p[0]) + 0.7152 * channel(p[1]) + 0.0722 * channel(p[2]);
}

double contrast(const Pixel& a, const Pixel& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the rectangle have, and the pixel that stands out most from it
// (the core of the text drawn there).
struct Measured {
  Pixel background;
  Pixel strongest;
};

Measured measure(const gui::Image& image, const plot::Rect& r) {
  std::map<Pixel, int> counts;
  const int x0 = std::max(0, static_cast<int>(std::ceil(r.x0))),
            x1 = std::min(image.width, static_cast<int>(r.x1));
  const int y0 = std::max(0, static_cast<int>(std::ceil(r.y0))),
            y1 = std::min(image.height, static_cast<int>(r.y1));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) ++counts[pixel_at(image, x, y)];
  Measured m{};
  int best = 0;
  for (const auto& [p, n] : counts)
    if (n > best) best = n, m.background = p;
  m.strongest = m.background;
  for (const auto& [p, n] : counts)
    if (contrast(p, m.background) > contrast(m.strongest, m.background)) m.strongest = p;
  return m;
}

Pixel rgb(const gui::Rgba& c) { return {c[0], c[1], c[2]}; }

Pixel plot_slot(const gui::ResolvedTheme& theme, std::string_view slot) {
  for (const auto& [name, color] : theme.implot)
    if (name == slot) return rgb(color);
  ADD_FAILURE() << "no plot colour " << slot;
  return {};
}

bool near(const Pixel& a, const Pixel& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 3) return false;
  return true;
}

class ThemeColorsTest : public MainWindowTest {
 protected:
  ThemeColorsTest() {
    gui::add_default_font(ui.viewport());
    show_main_window();
    ui.frame(3);
    subplot = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    subplot->change_subplot_count(2, 1);
    for (int i = 0; i < 2; ++i) {
      auto line = std::make_shared<plot::PlotLine>(i == 0 ? "Voltage" : "Current");
      line->set_xy({0, 1, 2, 3}, {0.5, 1.5, 0.25, 1.0});
      const auto& cell = subplot->plot_list()[i];
      cell->attach(line);
      cell->axis(plot::AxisSlot::X1).set_range(0, 3);
      cell->axis(plot::AxisSlot::Y1).set_range(0, 2);
    }
    ui.frame(5);
  }

  std::shared_ptr<plotting::SubplotWidget> subplot;
};

TEST_F(ThemeColorsTest, EveryThemeColoursThePlotCellsAndItsTickLabelsReadClearly) {
  for (const auto& [id, label] : appearance.registry().available()) {
    SCOPED_TRACE(id);
    appearance.set_global_theme(id);
    ui.move_mouse({2, 598});
    ui.frame(4);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot("main_window_theme_" + id);
    const auto& theme = appearance.current();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const auto& layout = subplot->plot_list()[i]->layout();
      ASSERT_TRUE(layout);
      const Measured inside = measure(shot, layout->plot_area);
      EXPECT_TRUE(near(inside.background, plot_slot(theme, "plot_bg")))
          << inside.background[0] << "," << inside.background[1] << "," << inside.background[2];
      // The Y tick labels against what they are drawn on.
      const auto& y1 = layout->axes[static_cast<int>(plot::AxisSlot::Y1)];
      ASSERT_TRUE(y1);
      const Measured labels = measure(shot, y1->region(layout->plot_area));
      EXPECT_GE(contrast(labels.strongest, labels.background), 4.5);
      // Drawn in the theme's axis text colour (smoothed glyph edges lie between it and the ground).
      EXPECT_LT(contrast(labels.strongest, plot_slot(theme, "axis_text")),
                contrast(labels.strongest, labels.background));
    }
  }
}

// A results table made in one theme is drawn in each theme it is switched to: its rows take
// the plot background of the new theme and its text reads clearly on them.
TEST_F(ThemeColorsTest, AResultsTableFollowsEveryThemeSwitch) {
  appearance.set_global_theme(appearance.registry().available().front().first);
  auto& cell = *subplot->plot_list()[0];
  cell.menu_handler().add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    auto* table = cell.results_table();
    return table && !table->state().measuring && table->rows() && !table->shown_rows().empty() &&
           table->shown_rows().front().front() != "Status";
  }));
  for (const auto& [id, label] : appearance.registry().available()) {
    SCOPED_TRACE(id);
    appearance.set_global_theme(id);
    ui.move_mouse({2, 598});
    ui.frame(4);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot("results_table_theme_" + id);
    const gui::Rect r = cell.results_table()->table()->state().rect;
    const Measured table = measure(shot, {r.min.x, r.min.y, r.max.x, r.max.y});
    EXPECT_TRUE(near(table.background, plot_slot(appearance.current(), "plot_bg")))
        << table.background[0] << "," << table.background[1] << "," << table.background[2];
    EXPECT_GE(contrast(table.strongest, table.background), 4.5);
  }
}

// The form widgets of every theme stand out from what they are drawn on, in a window and on a
// panel (a child window, as the Template Editor and add-on forms lay them out): text fields,
// checkboxes ticked and unticked, radio buttons. Their boxes differ from the ground by at least
// kBoxContrast, a tick and a chosen radio's dot from their box by at least kMarkContrast.
TEST_F(ThemeColorsTest, EveryThemeDrawsItsFormWidgetsVisibly) {
  constexpr double kBoxContrast = 1.15;
  constexpr double kMarkContrast = 2.0;
  auto form = ui.root().add<gui::Window>("Form");
  form->set_pos({250, 120});
  form->set_size({360, 330});
  struct Widgets {
    std::shared_ptr<gui::InputText> field;
    std::shared_ptr<gui::Checkbox> unticked, ticked;
    std::shared_ptr<gui::RadioButtons> radio;
    std::shared_ptr<gui::Item> container;
  };
  const auto add_widgets = [](gui::Item& parent) {
    Widgets w;
    w.field = parent.add<gui::InputText>("##field");
    w.field->width = 200;
    w.unticked = parent.add<gui::Checkbox>("Unticked");
    w.ticked = parent.add<gui::Checkbox>("Ticked");
    w.ticked->value = true;
    w.radio = parent.add<gui::RadioButtons>(std::vector<std::string>{"One", "Two"}, "##radio");
    w.container = parent.shared_from_this();
    return w;
  };
  const Widgets in_window = add_widgets(*form);
  auto panel = form->add<gui::ChildWindow>("panel");
  panel->size = {0, 150};
  const Widgets on_panel = add_widgets(*panel);
  const auto box = [](const gui::Rect& r, float x0, float x1) {
    return plot::Rect{r.min.x + x0, r.min.y + 2, r.min.x + x1, r.max.y - 2};
  };
  for (const auto& [id, label] : appearance.registry().available()) {
    SCOPED_TRACE(id);
    appearance.set_global_theme(id);
    ui.move_mouse({2, 598});
    ui.frame(4);
    const gui::Image shot = ui.screenshot();
    ui.save_screenshot("form_widgets_theme_" + id);
    for (const Widgets* w : {&in_window, &on_panel}) {
      SCOPED_TRACE(w == &in_window ? "in a window" : "on a panel");
      const gui::Rect f = w->field->state().rect;
      // The ground: what lies beside the widgets, right of the field, in their container.
      const gui::Rect c = w->container->state().rect;
      const Pixel ground =
          measure(shot, {f.max.x + 10, f.min.y, c.max.x - 10, w->radio->state().rect.max.y})
              .background;
      const auto check = [&](const char* what, const plot::Rect& r, bool marked) {
        const Measured m = measure(shot, r);
        EXPECT_GE(contrast(m.background, ground), kBoxContrast) << what;
        if (marked) {
          EXPECT_GE(contrast(m.strongest, m.background), kMarkContrast) << what;
        }
      };
      check("text field", {f.min.x + 2, f.min.y + 2, f.max.x - 2, f.max.y - 2}, false);
      const float h = w->unticked->state().rect.height();
      // The box's rim, clear of the tick drawn in its middle.
      check("unticked checkbox", box(w->unticked->state().rect, 2, h - 2), false);
      check("ticked checkbox", box(w->ticked->state().rect, 2, h - 2), true);
      const gui::Rect r = w->radio->state().rect;
      check("chosen radio button", {r.min.x + 3, r.min.y + 3, r.min.x + h - 3, r.min.y + h - 3},
            true);
      check("radio button", {r.min.x + 4, r.max.y - h + 4, r.min.x + h - 4, r.max.y - 4}, false);
    }
  }
}

}  // namespace
}  // namespace trazzo::ui_test
