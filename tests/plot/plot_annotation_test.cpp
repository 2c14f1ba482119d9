// What marks a text box changed: each field's setter, when it gives the field a new value, and
// none when it gives the value the field holds. A plot reads again only the boxes marked since.

#include <functional>

#include <gtest/gtest.h>

#include "gui/ui_queue.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plot {
namespace {

TEST(PlotAnnotation, EveryFieldsSetterMarksTheBoxChangedOnlyByANewValue) {
  const gui::ScopedUiQueue ui;
  struct Field {
    const char* name;
    std::function<void(PlotAnnotation&)> set_new;
  };
  const Field fields[] = {
      {"x", [](PlotAnnotation& a) { a.set_x(a.x() + 1); }},
      {"y", [](PlotAnnotation& a) { a.set_y(a.y() - 1); }},
      {"bg",
       [](PlotAnnotation& a) {
         a.set_bg({1, 2, 3, 255});
       }},
      {"offset",
       [](PlotAnnotation& a) {
         a.set_offset({10, -10});
       }},
      {"clamp", [](PlotAnnotation& a) { a.set_clamp(!a.clamp()); }},
      {"gives_way", [](PlotAnnotation& a) { a.set_gives_way(!a.gives_way()); }},
      {"keep_inside", [](PlotAnnotation& a) { a.set_keep_inside(!a.keep_inside()); }},
      {"axes", [](PlotAnnotation& a) { a.set_axes(AxisSlot::X1, AxisSlot::Y2); }},
      // Through the item layer, as code that knows only items renames one.
      {"text", [](PlotAnnotation& a) { static_cast<gui::Item&>(a).set_label("new text"); }},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    PlotAnnotation box("text");
    const std::uint64_t made = box.changed_at();
    EXPECT_EQ(made, PlotAnnotation::edits()) << "a new box is one edit";
    field.set_new(box);
    EXPECT_GT(box.changed_at(), made);
    EXPECT_EQ(box.changed_at(), PlotAnnotation::edits());
  }
  // The value held, set again, is no change: a row of labels brought up to date with its
  // series' colours does not make the plot read them all again.
  PlotAnnotation box("text");
  box.set_bg({1, 2, 3, 255});
  box.set_axes(AxisSlot::X1, AxisSlot::Y2);
  const std::uint64_t at = box.changed_at();
  box.set_x(box.x());
  box.set_y(box.y());
  box.set_bg({1, 2, 3, 255});
  box.set_offset(box.offset());
  box.set_clamp(box.clamp());
  box.set_gives_way(box.gives_way());
  box.set_keep_inside(box.keep_inside());
  box.set_axes(AxisSlot::X1, AxisSlot::Y2);
  EXPECT_EQ(box.changed_at(), at);
}

}  // namespace
}  // namespace trazzo::plot
