#include "plot/plot_area.hpp"

#include <algorithm>

namespace trazzo::plot {

namespace {

// Room outside the plot area on each side: left, top, right, bottom.
struct Margins {
  double left = 0, top = 0, right = 0, bottom = 0;
};

Margins axis_margins(const PlotLayout& layout) {
  const Rect& r = layout.plot_area;
  Margins m;
  for (const auto& axis : layout.axes) {
    if (!axis) continue;
    if (axis->vertical) {
      if (axis->opposite)
        m.right = std::max(m.right, axis->datum + axis->extent - r.x1);
      else
        m.left = std::max(m.left, r.x0 - (axis->datum - axis->extent));
    } else {
      if (axis->opposite)
        m.top = std::max(m.top, r.y0 - (axis->datum - axis->extent));
      else
        m.bottom = std::max(m.bottom, axis->datum + axis->extent - r.y1);
    }
  }
  return m;
}

}  // namespace

PlotLayout layout_in_frame(PlotSetup setup, const TextMeasurer& font) {
  const Point pad =
      setup.style.plot_padding.value_or(setup.in_subplots ? Point{5, 5} : Point{10, 10});
  const Rect canvas{setup.frame.x0 + pad.x, setup.frame.y0 + pad.y, setup.frame.x1 - pad.x,
                    setup.frame.y1 - pad.y};
  const std::string title = visible_label(setup.title);
  const double title_h =
      setup.no_title || title.empty() ? 0.0 : font.size_of(title).h + setup.style.label_padding.y;

  const auto area_for = [&](const Margins& m) {
    Rect r{canvas.x0 + m.left, canvas.y0 + title_h + m.top, canvas.x1 - m.right,
           canvas.y1 - m.bottom};
    r.x1 = std::max(r.x1, r.x0);
    r.y1 = std::max(r.y1, r.y0);
    return r;
  };
  PlotLayout layout;
  for (int pass = 0; pass < 3; ++pass) {
    layout = layout_plot(setup, font);
    const Rect next = area_for(axis_margins(layout));
    if (next == setup.plot_area) break;
    setup.plot_area = next;
    if (pass == 2) layout = layout_plot(setup, font);
  }
  return layout;
}

}  // namespace trazzo::plot
