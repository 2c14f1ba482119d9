#pragma once
// A draggable and resizable rectangle.
//
// The rectangle lives in a plot, in the data units of the in-plot container holding it. It is
// dragged by its inside and resized by its four edges and four corners with the right mouse
// button, through nine invisible grab areas; while any of them is hovered its two diagonals
// show. It offers callbacks for hovers, drag steps and drag ends, and can be kept inside the
// plot's view. A rectangle released with neither width nor height hides itself.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plotting/annotations/markup.hpp"
#include "plotting/gestures/rect_gesture.hpp"

namespace trazzo::plotting {

// A rectangle gesture on the right button whose inside grab area is the middle fifth.
class DragRect : public RectGestureOf<DragRect> {
 public:
  // What reached a grab area, for the handlers of an owner.
  struct GrabEvent {
    enum Kind { hover_begin, hover_end, click, drag, drag_end, release } kind;
    gui::MouseButton button = gui::MouseButton::right;
    plot::Point deltas;  // drags: the movement since the press, in data units
  };
  using Handler = std::function<void(DragRect&, gui::Item& grab_area, const GrabEvent&)>;

  // The outline and diagonals take the active theme's markup colour unless `color` is given;
  // `thickness` and `color` style both.
  explicit DragRect(std::optional<plot::Rgba> color = std::nullopt);

  // Handlers of an owner, run on every grab area after the rectangle's own handling. Setting
  // them replaces the ones set before.
  const std::vector<Handler>& handlers() const { return handlers_; }
  void set_handlers(std::vector<Handler> handlers) { handlers_ = std::move(handlers); }

  // Keeps the rectangle inside the view of the plot it is drawn in, on every frame. Switching
  // reads the axes of the enclosing plot element: std::invalid_argument "clamp_inside requires
  // to be in a plot" when there is none, std::runtime_error "item not attached to the
  // rendering tree" when the rectangle hangs in no tree. The switch keeps the new value either
  // way.
  bool clamp_inside() const { return clamp_inside_; }
  void set_clamp_inside(bool clamp);

  // An item of the owner that a rectangle released empty deletes with hiding itself.
  std::weak_ptr<gui::Item> overlay_text;

  const plot::DrawLine& diagonal1() const { return *diagonal1_; }
  const plot::DrawLine& diagonal2() const { return *diagonal2_; }

 protected:
  void draw_in_space(const plot::PlotSpace& space, plot::PlotFrameContext& frame) override;
  void place_drawings() override;
  // A frozen image of its plot is stale.
  void changed() override;
  // The diagonals show while any grab area is hovered.
  void hover_began() override;
  void hover_ended() override;
  void dragging(gui::Item& area, plot::Point deltas) override;
  void dragged(gui::Item& area) override;
  // Refreshes the clamping axes; an empty rectangle hides and deletes `overlay_text`. Throws
  // as set_clamp_inside does for a rectangle outside any plot.
  void released(gui::Item& area) override;

 private:
  void read_axes();
  void run_handlers(gui::Item& grab_area, const GrabEvent& event);
  void show_diagonals(bool show);

  std::shared_ptr<plot::DrawLine> diagonal1_;
  std::shared_ptr<plot::DrawLine> diagonal2_;
  bool clamp_inside_ = false;
  std::vector<Handler> handlers_;
};

}  // namespace trazzo::plotting
