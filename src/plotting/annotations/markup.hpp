#pragma once
// What the markup items of a plot cell share: the colours they take from the active theme,
// the label settings, where they live in a cell (each in a DrawInPlot container of its own
// among the cell's children), and the thaw of a frozen cell when its markup changes.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/line_format.hpp"
#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "plot/draw_in_plot.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// Above this many enabled line series, a dragged line takes its crossing labels down until
// the drop instead of following live.
inline constexpr std::size_t LIVE_INTERSECTION_MAX_SERIES = 8;
// A horizontal line labels at most this many crossings.
inline constexpr std::size_t MAX_HLINE_LABELS = 50;

// The active theme's colours of markup; unset getters fall back to fixed colours.
struct MarkupColors {
  std::function<std::vector<plot::Rgba>()> vline_colors{};
  std::function<std::vector<plot::Rgba>()> hline_colors{};
  std::function<std::vector<plot::Rgba>()> linked_vline_colors{};
  std::function<std::vector<plot::Rgba>()> accent_colors{};  // text annotations
  std::function<plot::Rgba()> markup_default{};
  // Analysis window lines by settings key ("start_time", "end_time" or one a module adds):
  // the line, and the opaque variant for the axis tag.
  std::function<plot::Rgba(std::string_view key)> analysis_line{};
  std::function<plot::Rgba(std::string_view key)> analysis_line_active{};
  // Any other application colour by role (the zoom and query boxes). Unset: the built-in
  // default theme.
  std::function<plot::Rgba(std::string_view role)> role{};
};
// Every hook above, for the wiring test; a hook added to MarkupColors goes here too.
constexpr auto hooks_of(std::type_identity<MarkupColors>) {
  return std::tuple{core::hook("vline_colors", &MarkupColors::vline_colors),
                    core::hook("hline_colors", &MarkupColors::hline_colors),
                    core::hook("linked_vline_colors", &MarkupColors::linked_vline_colors),
                    core::hook("accent_colors", &MarkupColors::accent_colors),
                    core::hook("markup_default", &MarkupColors::markup_default),
                    core::hook("analysis_line", &MarkupColors::analysis_line),
                    core::hook("analysis_line_active", &MarkupColors::analysis_line_active),
                    core::hook("role", &MarkupColors::role)};
}

std::vector<plot::Rgba> vline_colors();
std::vector<plot::Rgba> hline_colors();
std::vector<plot::Rgba> linked_vline_colors();
std::vector<plot::Rgba> accent_colors();
plot::Rgba markup_default_color();
// An application colour role of the active theme (the built-in default theme until the
// program installs its lookup).
plot::Rgba theme_role_color(std::string_view role);
plot::Rgba analysis_line_color(std::string_view key);
plot::Rgba analysis_line_active_color(std::string_view key);

// The cycle's entry at `index` modulo its length (a negative index counts from the end),
// opaque; the markup default for an empty cycle.
plot::Rgba cycle_entry(const std::vector<plot::Rgba>& cycle, long index);

// The preferences store as the label formatters read it.
const analysis::SettingReader& label_settings();

// The X axis tag of a vertical line at `x` in `cell` (none: a plain number). On a time axis the
// time of day keeps the fraction of a second that the axis's labels show at its present zoom.
std::string vline_tag_text(const plot::Plot* cell, double x);

// A drawing that draws its children: the base of the markup items drawn in data coordinates.
class DrawingList : public plot::Drawing {
 public:
  using plot::Drawing::Drawing;

 protected:
  void draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) override;
};

// The plot element (a DrawInPlot) an item is drawn in, which clamping reads the axes of:
// std::invalid_argument "clamp_inside requires to be in a plot" for an item drawn outside
// any plot, std::runtime_error "item not attached to the rendering tree" for an item in no
// tree or an element in no plot.
const plot::PlotElement& clamping_element(const gui::Item& item);

// The plot an item is drawn in: its nearest plot ancestor.
plot::Plot* plot_of(const gui::Item& item);

// The items of type T on a cell: its children, and the children of its DrawInPlot children,
// in child order. Nothing deeper.
template <class T>
std::vector<std::shared_ptr<T>> markup_items(const gui::Item& cell) {
  std::vector<std::shared_ptr<T>> out;
  for (const auto& child : cell.children()) {
    if (auto match = std::dynamic_pointer_cast<T>(child)) {
      out.push_back(std::move(match));
    } else if (std::dynamic_pointer_cast<plot::DrawInPlot>(child)) {
      for (const auto& inner : child->children())
        if (auto contained = std::dynamic_pointer_cast<T>(inner))
          out.push_back(std::move(contained));
    }
  }
  return out;
}

// The pointer is over a grab area of the cell's markup that answers `button` (which then takes
// the click); areas that answer other buttons leave it to the cell.
bool markup_under_mouse(const plot::Plot& plot, gui::MouseButton button);

// A new container for one markup item, the last child of `plot`, left out of axis fitting.
std::shared_ptr<plot::DrawInPlot> add_markup_container(plot::Plot& plot);

// A cell's markup changed: a frozen image of it is stale.
void thaw(plot::Plot& plot);

}  // namespace trazzo::plotting
