#pragma once
// Drawing in the data coordinates of a plot. DrawInPlot is a plot element whose children are
// drawings; their sizes carry their unit in their sign: negative sizes are screen pixels,
// positive ones data units.

#include <memory>
#include <string>
#include <vector>

#include "gui/item.hpp"
#include "gui/texture.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plot {

// A child of DrawInPlot.
class Drawing : public gui::Item {
 public:
  using gui::Item::Item;

  // Draws the drawing in `space` as its item draw would, for the group it stands in: a drawing
  // with no theme and no layer of its own goes without the item's scopes, which a plot of
  // thousands of markup items would otherwise open and close for each drawing every frame.
  void draw_in(const PlotSpace& space, PlotFrameContext& frame);

 protected:
  bool makes_widgets() const override { return false; }
  void draw_content() final;
  virtual void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) = 0;

 private:
  // What the item's draw draws inside its scopes.
  void draw_unscoped(const PlotSpace& space, PlotFrameContext& frame);
};

// A group of drawings (annotations, query boxes, markup): drawn above every series and band.
class DrawInPlot : public PlotElement {
 public:
  using PlotElement::PlotElement;
  bool drawn_over_series() const override { return true; }

 protected:
  void draw_in_plot(PlotFrameContext& frame) override;
};

// Draws the children of `group` in `space`, in child order: drawings through draw_in, any other
// item as an item.
void draw_drawings(gui::Item& group, const PlotSpace& space, PlotFrameContext& frame);

// A segment from `p1` to `p2`, `thickness` as drawings take it (negative: screen pixels).
void draw_segment(const PlotSpace& space, ImDrawList& draw_list, Point p1, Point p2, Rgba color,
                  double thickness);

class DrawLine : public Drawing {
 public:
  using Drawing::Drawing;
  Point p1, p2;
  Rgba color{255, 255, 255, 255};
  double thickness = -1.0;

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

class DrawRect : public Drawing {
 public:
  using Drawing::Drawing;
  Point pmin, pmax;
  Rgba color{255, 255, 255, 255};
  Rgba fill{0, 0, 0, 0};
  double thickness = -1.0;
  double rounding = 0.0;

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

class DrawCircle : public Drawing {
 public:
  using Drawing::Drawing;
  Point center;
  double radius = -4.0;
  Rgba color{255, 255, 255, 255};
  Rgba fill{0, 0, 0, 0};
  double thickness = -1.0;

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

class DrawPolyline : public Drawing {
 public:
  using Drawing::Drawing;
  std::vector<Point> points;
  Rgba color{255, 255, 255, 255};
  double thickness = -1.0;
  bool closed = false;

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

// A filled convex polygon with an outline.
class DrawPolygon : public Drawing {
 public:
  using Drawing::Drawing;
  std::vector<Point> points;
  Rgba color{255, 255, 255, 255};
  Rgba fill{0, 0, 0, 0};
  double thickness = -1.0;

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

// Text at a data point (its top-left corner); the label is the text.
class DrawText : public Drawing {
 public:
  using Drawing::Drawing;
  Point pos;
  Rgba color{255, 255, 255, 255};
  double size = 0.0;  // negative: pixels; positive: data units; 0: the font's size

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

// A texture spread over a data rectangle.
class DrawImage : public Drawing {
 public:
  using Drawing::Drawing;
  std::shared_ptr<gui::Texture> texture;
  Point pmin, pmax;  // data corners: pmin at the image's left and bottom
  Rgba tint{255, 255, 255, 255};

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;
};

// An invisible button over a data rectangle, at least `min_side` pixels on each side. Where
// buttons overlap, the one drawn last takes the mouse; a pressed button keeps it until the
// release. Besides the item hooks (pixels), `drag_data` and `drag_end_data` report the
// movement since the press in data units of the plot's axes.
class DrawInvisibleButton : public Drawing {
 public:
  using Drawing::Drawing;
  Point p1, p2;
  double min_side = 4.0;
  std::vector<gui::MouseButton> buttons{gui::MouseButton::left};
  // Whether the plot's wheel zoom and double-click fit go on over the button.
  bool passes_view_gestures = false;
  gui::Hook<gui::MouseButton, Point> drag_data;
  gui::Hook<gui::MouseButton, Point> drag_end_data;

  // Screen rectangle in the given plot space.
  Rect screen_rect(const PlotSpace& space) const { return button_rect(space, p1, p2, min_side); }

 protected:
  void draw_in_space(const PlotSpace& space, PlotFrameContext& frame) override;

 private:
  std::optional<gui::MouseButton> pressed_button_;
  Point press_px_;
  bool dragging_ = false;
};

}  // namespace trazzo::plot
