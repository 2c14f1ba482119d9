// Every theme colours every part of a plot cell: the main window with two plotted cells is
// captured in each theme, and its pixels are measured against the theme's colours.

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "addons/forms.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

Pixel rgb(const gui::Rgba& c) { return {c[0], c[1], c[2]}; }

Pixel plot_slot(const gui::ResolvedTheme& theme, std::string_view slot) {
  for (const auto& [name, color] : theme.implot)
    if (name == slot) return rgb(color);
  ADD_FAILURE() << "no plot colour " << slot;
  return {};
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

  std::shared_ptr<plotting::PlotTab> subplot;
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
  plotting::PlotMenuHandler(cell).add_analysis_module("rise_settling");
  ASSERT_TRUE(ui.frames_until([&] {
    auto* table = analysis_host(cell).results_table();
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
    const gui::Rect r = analysis_host(cell).results_table()->table()->state().rect;
    const Measured table = measure(shot, {r.min.x, r.min.y, r.max.x, r.max.y});
    EXPECT_TRUE(near(table.background, plot_slot(appearance.current(), "plot_bg")))
        << table.background[0] << "," << table.background[1] << "," << table.background[2];
    EXPECT_GE(contrast(table.strongest, table.background), 4.5);
  }
}

// A form widget to measure: a text field's box, a checkbox's box (ticked or not), or radio
// buttons stacked with their first choice chosen.
struct FormWidget {
  std::string what;
  std::shared_ptr<gui::Item> item;
  enum Kind { field, unticked, ticked, radio } kind;
};

// What a widget is drawn on: the colour of most pixels of a thin ring just outside it, within
// the window or panel that holds it (item spacing keeps its neighbours out of the ring).
Pixel ground_around(const gui::Image& shot, const gui::Item& item) {
  gui::Rect holder{{0, 0}, {static_cast<float>(shot.width), static_cast<float>(shot.height)}};
  for (const gui::Item* p = item.parent(); p; p = p->parent()) {
    if (dynamic_cast<const gui::ChildWindow*>(p) || dynamic_cast<const gui::Window*>(p)) {
      holder = p->state().rect;
      break;
    }
  }
  const gui::Rect r = item.state().rect;
  const int x0 = static_cast<int>(r.min.x), y0 = static_cast<int>(r.min.y);
  const int x1 = static_cast<int>(r.max.x), y1 = static_cast<int>(r.max.y);
  std::map<Pixel, int> counts;
  for (int y = std::max<int>(y0 - 3, holder.min.y); y < std::min<int>(y1 + 3, holder.max.y); ++y)
    for (int x = std::max<int>(x0 - 3, holder.min.x); x < std::min<int>(x1 + 3, holder.max.x); ++x)
      if (x < x0 - 1 || x > x1 || y < y0 - 1 || y > y1) ++counts[pixel_at(shot, x, y)];
  Pixel ground{};
  int best = 0;
  for (const auto& [p, n] : counts)
    if (n > best) best = n, ground = p;
  return ground;
}

// The form widgets of every dialog stand out in every theme from what they are drawn on: text
// fields, checkboxes ticked and unticked and radio buttons, in a plain window and on a panel
// (a child window), in the Template Editor and in an add-on's form. Their frames' outlines
// differ from the ground by at least kFrameContrast, their boxes by at least kBoxContrast, a
// tick and a chosen radio's dot from their box by at least kMarkContrast.
TEST_F(ThemeColorsTest, EveryThemeDrawsItsFormWidgetsVisibly) {
  constexpr double kFrameContrast = 3.0;
  constexpr double kBoxContrast = 1.15;
  constexpr double kMarkContrast = 2.0;
  struct Dialog {
    const char* name;
    const char* shot;                               // the screenshots' name
    std::function<std::vector<FormWidget>()> open;  // opens it; the widgets to measure
    std::function<void()> close;
  };
  std::shared_ptr<gui::Window> plain;
  std::future<std::optional<std::vector<addons::FieldValue>>> form_answer;
  const auto found = [](gui::Item* dialog, const char* what, std::string_view label,
                        FormWidget::Kind kind) {
    auto item = dialog ? dialog->find(label) : nullptr;
    EXPECT_TRUE(item) << label;
    return FormWidget{what, item, kind};
  };
  const auto close_window = [this](std::string_view label) {
    if (auto window = ui.find_as<gui::Window>(label))
      for (const auto& fn : window->hooks.close.fns()) fn(*window);
    ui.frame(3);
  };
  const Dialog dialogs[] = {
      {"a window and a panel", "plain",
       [&] {
         plain = ui.root().add<gui::Window>("Form");
         plain->set_pos({250, 120});
         plain->set_size({360, 330});
         std::vector<FormWidget> widgets;
         const auto add_widgets = [&widgets](gui::Item& parent, const std::string& where) {
           auto field = parent.add<gui::InputText>("##field");
           field->width = 200;
           widgets.push_back({"text field" + where, field, FormWidget::field});
           widgets.push_back({"unticked checkbox" + where, parent.add<gui::Checkbox>("Unticked"),
                              FormWidget::unticked});
           auto ticked = parent.add<gui::Checkbox>("Ticked");
           ticked->value = true;
           widgets.push_back({"ticked checkbox" + where, ticked, FormWidget::ticked});
           widgets.push_back(
               {"radio buttons" + where,
                parent.add<gui::RadioButtons>(std::vector<std::string>{"One", "Two"}, "##radio"),
                FormWidget::radio});
         };
         add_widgets(*plain, " in a window");
         auto panel = plain->add<gui::ChildWindow>("panel");
         panel->size = {0, 150};
         add_widgets(*panel, " on a panel");
         return widgets;
       },
       [&] { plain->remove(); }},
      {"the Template Editor", "template_editor",
       [&] {
         auto arrow =
             subplot->toolbar().find(std::string(gui::icon_arrow_down) + "##template_menu");
         EXPECT_TRUE(arrow);
         if (arrow) ui.click(*arrow);
         ui.frame(3);
         if (auto entry = ui.find("Edit Template..."))
           for (const auto& fn : entry->hooks.callback.fns()) fn(*entry);
         if (auto menu = ui.find_as<gui::Popup>("Template Options")) menu->close();
         ui.frame(3);
         auto editor = ui.find("Template Editor");
         return std::vector<FormWidget>{
             found(editor.get(), "name field", "##template_name_input", FormWidget::field),
             found(editor.get(), "axis label field", "##y_label", FormWidget::field),
             found(editor.get(), "manual range checkbox", "Manual range##y", FormWidget::unticked)};
       },
       [&] { close_window("Template Editor"); }},
      {"an add-on's form", "addon_form",
       [&] {
         addons::FormSpec spec;
         spec.title = "Add-on";
         const auto field = [](std::string kind, std::string label) {
           addons::FieldSpec f;
           f.kind = std::move(kind);
           f.label = std::move(label);
           return f;
         };
         spec.fields = {field("input", "Name"), field("checkbox", "Unticked"),
                        field("checkbox", "Ticked"), field("radio", "")};
         spec.fields[2].flag = true;
         spec.fields[3].options = {"One", "Two"};
         spec.fields[3].text = "One";
         spec.ok_label = "OK";
         spec.cancel_label = "Cancel";
         form_answer = std::async(std::launch::async, [spec] { return addons::show_form(spec); });
         ui.frames_until([this] { return ui.find("Add-on##addon_form") != nullptr; });
         ui.frame(3);
         auto form = ui.find("Add-on##addon_form");
         return std::vector<FormWidget>{
             found(form.get(), "input box", "Name", FormWidget::field),
             found(form.get(), "unticked checkbox", "Unticked", FormWidget::unticked),
             found(form.get(), "ticked checkbox", "Ticked", FormWidget::ticked),
             found(form.get(), "radio buttons", "##radio", FormWidget::radio)};
       },
       [&] {
         close_window("Add-on##addon_form");
         ui.frames_until([&] {
           return form_answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
         });
       }},
  };
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    appearance.set_global_theme(appearance.registry().available().front().first);
    const std::vector<FormWidget> widgets = dialog.open();
    for (const auto& [id, label] : appearance.registry().available()) {
      SCOPED_TRACE(id);
      appearance.set_global_theme(id);
      ui.move_mouse({2, 598});
      ui.frame(4);
      const gui::Image shot = ui.screenshot();
      ui.save_screenshot("form_widgets_" + std::string(dialog.shot) + "_" + id);
      for (const FormWidget& w : widgets) {
        if (!w.item) continue;
        SCOPED_TRACE(w.what);
        const Pixel ground = ground_around(shot, *w.item);
        const auto check = [&](const char* part, const Box& b, bool marked) {
          const Measured m = measure(shot, b);
          EXPECT_GE(contrast(m.background, ground), kBoxContrast) << part;
          if (marked) {
            EXPECT_GE(contrast(m.strongest, m.background), kMarkContrast) << part;
          }
        };
        // The outline: the pixel that stands out most from the ground in a band of columns
        // across the frame's left edge.
        const auto check_outline = [&](const char* part, float x, float y0, float y1) {
          double strongest = 1.0;
          for (int px = static_cast<int>(x) - 1; px <= static_cast<int>(x) + 1; ++px)
            for (int py = static_cast<int>(y0); py < static_cast<int>(y1); ++py)
              strongest = std::max(strongest, contrast(pixel_at(shot, px, py), ground));
          EXPECT_GE(strongest, kFrameContrast) << part << " outline";
        };
        const gui::Rect r = w.item->state().rect;
        // A checkbox's or radio button's square is as high as its row.
        const float h = w.kind == FormWidget::radio ? (r.height() - 4) / 2 : r.height();
        switch (w.kind) {
          case FormWidget::field:
            check("box", {r.min.x + 2, r.min.y + 2, r.max.x - 2, r.max.y - 2}, false);
            check_outline("box", r.min.x, r.min.y + 3, r.max.y - 3);
            break;
          case FormWidget::unticked:
          case FormWidget::ticked:
            // The box's rim, clear of a tick drawn in its middle.
            check("box", {r.min.x + 2, r.min.y + 2, r.min.x + h - 2, r.max.y - 2},
                  w.kind == FormWidget::ticked);
            check_outline("box", r.min.x, r.min.y + 3, r.max.y - 3);
            break;
          case FormWidget::radio:
            check("chosen circle", {r.min.x + 3, r.min.y + 3, r.min.x + h - 3, r.min.y + h - 3},
                  true);
            check("circle", {r.min.x + 4, r.max.y - h + 4, r.min.x + h - 4, r.max.y - 4}, false);
            check_outline("circle", r.min.x, r.max.y - h / 2 - 2, r.max.y - h / 2 + 2);
            break;
        }
      }
    }
    dialog.close();
  }
}

}  // namespace
}  // namespace trazzo::ui_test
