#pragma once
// Plots on the item layer. A Plot draws one cell each frame: its axes and decorations, its
// child elements (series, annotations, axis tags, drawings in plot space) and its legend, and
// turns the user's mouse into pan, zoom, fit and menu actions. Series geometry stays on the
// GPU between frames.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/item.hpp"
#include "plot/gpu_series.hpp"
#include "plot/imgui_backend.hpp"
#include "plot/items.hpp"
#include "plot/label_layer.hpp"
#include "plot/plot_space.hpp"
#include "plot/plot_state.hpp"

namespace trazzo::plot {

// Colour roles of the engine in gui::Theme::plot_color (defined with the themes that fill them).
using gui::PlotColorRole;
using enum gui::PlotColorRole;

// Style values of the engine in gui::Theme::plot_style (floats, or pairs for paddings).
enum PlotStyleVar : int {
  kStyleLineWeight,
  kStyleMarkerSize,
  kStyleFillAlpha,
  kStylePlotPadding,
  kStyleLabelPadding,
  kStyleLegendPadding,
  kStyleFitPadding,  // pair: what a fit adds to the X and the Y extent, as a fraction of it
};

class Plot;
class DrawInvisibleButton;

// Room beside a plot area, left and right of it, in pixels.
struct SideMargins {
  double left = 0.0;
  double right = 0.0;
  friend bool operator==(const SideMargins&, const SideMargins&) = default;
};

// What a plot shares with its elements while they draw.
struct PlotFrameContext {
  Plot& plot;
  const PlotLayout& layout;
  ImDrawList& draw_list;
  const ImGuiTextMeasurer& font;
  double fill_alpha = 0.25;
  // When set, line and stairs series draw only inside these parts of the plot area (an element
  // drawn before them that shows the rest of their lines sets it).
  std::optional<std::vector<Rect>> line_clip;
  // The plot's own annotations, placed before its elements draw, and the index among them of
  // the annotation the plot draws now.
  const LabelLayer* labels = nullptr;
  std::optional<std::size_t> label;
  PlacedLabels placed_labels;  // of the other annotations that give way, drawn in this frame
  DrawList annotation_list;    // what an annotation draws, its storage kept through the frame
};

// A child of a plot: drawn by the plot inside its plot area, on an axis pair.
class PlotElement : public gui::Item {
 public:
  using gui::Item::Item;
  // The plot draws its elements in child order, first those under the drawings, then these.
  virtual bool drawn_over_series() const { return false; }
  AxisSlot x_axis = AxisSlot::X1;
  AxisSlot y_axis = AxisSlot::Y1;  // Y1 or Y2 as the program uses them

 protected:
  bool makes_widgets() const override { return false; }
  void draw_content() final;
  virtual void draw_in_plot(PlotFrameContext& frame) = 0;
};

// A data series with a legend entry. Its children are shown in the popup that a right click on
// its legend entry opens; `legend_hooks` serve the entry as `hooks` serve the item (hover begin
// and end, click = mouse down while hovered, release anywhere after that, drag_start).
class PlotSeries : public PlotElement {
 public:
  PlotSeries(ItemKind kind, std::string label);

  ItemKind kind() const { return kind_; }
  // Values, swapped whole: X with Y, X with Y1 and Y2 for a band, positions of infinite lines.
  // Values equal to those held keep the held copy, and with it the copy on the GPU.
  void set_data(std::shared_ptr<const SeriesData> data);
  void set_xy(std::vector<double> x, std::vector<double> y);
  const std::shared_ptr<const SeriesData>& data() const { return data_; }

  std::optional<Rgba> color;  // unset: the theme's line colour, else the plot's palette
  std::optional<Rgba> fill;
  std::optional<double> line_weight;  // unset: the theme's, else 1
  std::optional<double> marker_size;
  bool no_legend = false;
  // Shown after its legend text, never stored: a state the series is in.
  std::string legend_note;
  // Fitting of a series drawn elsewhere (e.g. frozen in an image): x extent, then y.
  std::optional<std::pair<DataExtent, DataExtent>> fit_bounds;
  // The colour and line weight the series was last drawn with (its legend highlight aside),
  // so that a copy drawn elsewhere looks the same.
  struct DrawnStyle {
    Rgba color;
    double line_weight = 1.0;
  };
  const std::optional<DrawnStyle>& drawn_style() const { return drawn_style_; }
  StairsMode stairs_mode() const { return stairs_; }

  gui::ItemHooks legend_hooks;
  // What a left click on the legend entry does instead of showing or hiding the item itself,
  // given whether the item is to show.
  std::function<void(PlotSeries&, bool shown)> legend_toggle;
  // Makes the legend entry a drag source; its `describe` gives the preview under the pointer.
  std::optional<gui::DragSource> legend_drag_source;
  // Adds the entries of the legend popup (the item's children) when it is first opened, so
  // that the items of a tab of many series hold no menus that nobody opens.
  std::function<void(PlotSeries&)> build_legend_popup;
  // Runs build_legend_popup if it has not run yet: from then on the entries are there.
  void make_legend_popup();
  void release_hooks() override;

  // The item as the engine fits, lists and draws it, with the colours resolved.
  PlotItem description(std::size_t palette_index) const;

  // Takes a GPU copy of `values` made elsewhere (an offscreen drawing of this very line) for
  // its own: when the series draws those values on the copy's scales, it draws from it instead
  // of making and uploading one.
  void adopt_gpu_copy(std::shared_ptr<GpuSeries> copy, std::shared_ptr<const SeriesData> values);
  // What the series draws from on the GPU (none before it first draws or adopts one).
  const std::shared_ptr<GpuSeries>& gpu_copy() const { return gpu_; }

 protected:
  void draw_in_plot(PlotFrameContext& frame) override;
  StairsMode stairs_ = StairsMode::None;
  bool horizontal_ = false;

 private:
  friend class Plot;
  void draw_legend_popup();
  ItemKind kind_;
  std::shared_ptr<const SeriesData> data_;
  bool joins_points_ = false;  // a line through data_ draws something
  std::shared_ptr<GpuSeries> gpu_;
  // The copy was made elsewhere and may be shared with other series: new values go into a
  // copy of this series' own.
  bool gpu_adopted_ = false;
  // What the GPU copy was made from; weak, so that new values at a freed one's address are new.
  std::weak_ptr<const SeriesData> gpu_data_;
  std::pair<AxisScale, AxisScale> gpu_scales_{};
  std::size_t palette_index_ = 0;
  bool legend_hovered_ = false;
  bool highlighted_ = false;
  std::optional<DrawnStyle> drawn_style_;
};

class PlotLine : public PlotSeries {
 public:
  explicit PlotLine(std::string label = {}) : PlotSeries(ItemKind::Line, std::move(label)) {}
};

class PlotStairs : public PlotSeries {
 public:
  explicit PlotStairs(std::string label = {}, StairsMode mode = StairsMode::Post)
      : PlotSeries(ItemKind::Stairs, std::move(label)) {
    stairs_ = mode;
  }
  void set_mode(StairsMode mode) { stairs_ = mode; }
};

class PlotScatter : public PlotSeries {
 public:
  explicit PlotScatter(std::string label = {}) : PlotSeries(ItemKind::Scatter, std::move(label)) {}
};

// A band between Y1 and Y2 over X.
class PlotShadedLine : public PlotSeries {
 public:
  explicit PlotShadedLine(std::string label = {})
      : PlotSeries(ItemKind::ShadedLine, std::move(label)) {}
  void set_band(std::vector<double> x, std::vector<double> y1, std::vector<double> y2);
};

// Lines across the whole plot area: vertical at X values, or horizontal at Y values.
class PlotInfLines : public PlotSeries {
 public:
  explicit PlotInfLines(std::string label = {}, bool horizontal = false)
      : PlotSeries(ItemKind::InfLines, std::move(label)) {
    horizontal_ = horizontal;
  }
  void set_values(std::vector<double> values);
};

// A text box tied to a data point. Its fields change through setters, which mark it changed
// (its text too, through set_label): a plot of a hundred thousand labels reads again only those
// marked since it last read them, and none while none was.
class PlotAnnotation : public PlotElement {
 public:
  explicit PlotAnnotation(std::string text = {});
  // Text boxes lie over the series and over the drawings before them, so that a rectangle's
  // edge does not run through the box it labels.
  bool drawn_over_series() const override { return true; }
  double x() const { return x_; }
  double y() const { return y_; }
  Rgba bg() const { return bg_; }
  Point offset() const { return offset_; }
  bool clamp() const { return clamp_; }
  bool gives_way() const { return gives_way_; }
  bool keep_inside() const { return keep_inside_; }
  std::pair<AxisSlot, AxisSlot> axes() const { return {x_axis, y_axis}; }
  void set_x(double x) { change(x_, x); }
  void set_y(double y) { change(y_, y); }
  void set_bg(Rgba bg) { change(bg_, bg); }                   // transparent: text only
  void set_offset(Point offset) { change(offset_, offset); }  // pixels
  void set_clamp(bool clamp) { change(clamp_, clamp); }
  // One of a row of labels along a line (Annotation::gives_way).
  void set_gives_way(bool gives_way) { change(gives_way_, gives_way); }
  // Inside the plot area while its point is (Annotation::keep_inside).
  void set_keep_inside(bool keep_inside) { change(keep_inside_, keep_inside); }
  void set_axes(AxisSlot x, AxisSlot y);
  // The count of edits of annotations (of every plot) that this one's last change made; every
  // change counts one more, so what was read at a count has not changed since when no greater.
  std::uint64_t changed_at() const { return changed_at_; }
  static std::uint64_t edits();
  // What it shows in `layout`, in pixels.
  Annotation annotation(const PlotLayout& layout) const;
  // The same in the space of its axes, written over `out` (whose text keeps its storage).
  void annotation_in(const PlotSpace& space, Annotation& out) const;

 protected:
  void draw_in_plot(PlotFrameContext& frame) override;
  void label_changed() override { mark_changed(); }

 private:
  friend class Plot;  // passes over the labels its label layer leaves out
  // Its axes change through set_axes alone.
  using PlotElement::x_axis;
  using PlotElement::y_axis;
  template <class T>
  void change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    mark_changed();
  }
  void mark_changed();

  double x_ = 0.0;
  double y_ = 0.0;
  Rgba bg_{0, 0, 0, 0};
  Point offset_;
  bool clamp_ = false;
  bool gives_way_ = false;
  bool keep_inside_ = false;
  std::uint64_t changed_at_ = 0;
};

// A labelled marker on an axis, drawn in the axis's band. The label is its text.
class AxisTag : public PlotElement {
 public:
  explicit AxisTag(std::string text = {}, AxisSlot axis = AxisSlot::X1)
      : PlotElement(std::move(text)), axis(axis) {}
  AxisSlot axis;
  double coord = 0.0;
  Rgba bg{0, 0, 0, 0};
  // The invisible button of the plot (its uid) that a press on the tag goes to; 0: none.
  std::uint64_t handle = 0;

 protected:
  void draw_in_plot(PlotFrameContext&) override {}
};

// Reports the view of an axis pair after the user changed it or the plot area changed size.
struct AxesResizeHandler {
  AxisSlot x = AxisSlot::X1;
  AxisSlot y = AxisSlot::Y1;
  std::function<void(Plot&, AxisView x, AxisView y)> callback;
};

class Plot : public gui::Item {
 public:
  explicit Plot(std::string label = {});
  ~Plot() override;

  PlotState& plot_state() { return state_; }
  const PlotState& plot_state() const { return state_; }
  AxisState& axis(AxisSlot slot) { return state_.axis(slot); }
  // Fits one axis to a data extent with the fit padding of the plot's themes; whether the range
  // changed.
  bool fit_axis(AxisSlot slot, const DataExtent& extent);
  // The fit padding (X, Y) of the innermost theme of this plot or its ancestors that sets one;
  // none by default.
  Point fit_padding() const;

  ImVec2 size{0, 0};  // 0 or less: fill the available room (less that much)
  std::vector<AxesResizeHandler> axes_resize_handlers;

  // Layout of the last frame (plot area, axes); none before the first frame.
  const std::optional<PlotLayout>& layout() const { return layout_; }
  // The layout the next frame draws with, for the plot's state now (limits set by code since
  // the last frame, say) in the last frame's place, font and theme, the plot alone in its grid
  // column: what the next frame shows is known before it is drawn. The last frame's layout
  // before the plot was laid out by a frame or once its font is gone.
  std::optional<PlotLayout> next_layout();
  // Axes the user changed in the last frame.
  ChangedAxes user_changed() const { return last_user_changed_; }
  // Marks axes as changed by the user (linked axes that followed another plot).
  void report_user_change(ChangedAxes axes) { pending_user_changed_ |= axes; }
  // The part of the plot under the mouse in the last frame (plot area or one axis's band);
  // empty when the mouse is elsewhere or over the legend.
  PlotRegion hovered_region() const { return hovered_region_; }
  // The series under the mouse in the legend, if any.
  std::shared_ptr<PlotSeries> legend_hovered() const { return legend_hovered_.lock(); }
  // The legend's entries and where they lay in the last frame (none without a legend).
  const std::vector<LegendEntry>& legend_entries() const { return legend_entries_; }
  const std::optional<LegendGeometry>& legend_geometry() const { return legend_geometry_; }

  // Placed by a subplot grid: the frame rectangle for the frame being drawn.
  void place(ImVec2 min, ImVec2 max, bool in_subplots);
  // Room left and right of the plot area that this frame's cell takes at least, so that the
  // cells of one grid column share the left and right edges of their plot areas.
  void align_x_margins(SideMargins margins) { aligned_x_ = margins; }
  // The room left and right of the plot area that the cell's own axes needed last frame.
  const SideMargins& natural_x_margins() const { return natural_x_; }
  // Runs `copy` once, while the next frame that draws this plot renders, right after the
  // plot's frame and the grid under its items: when the pixels its items are drawn over are
  // in the framebuffer.
  void copy_backdrop_once(std::function<void()> copy) { backdrop_copy_ = std::move(copy); }
  // Runs each time the plot draws its items, before the first, with what they share: an owner
  // that shows something in place of the lines sets the frame's line clip here.
  std::function<void(PlotFrameContext&)> before_items;
  // When set, the legend menu hands the options the user chose to it instead of changing the
  // plot's state: an owner that keeps them elsewhere shows them back on the plot.
  std::function<void(const LegendConfig&)> legend_chosen;

 protected:
  void draw_content() override;

 private:
  friend class PlotElement;
  friend class DrawInvisibleButton;
  struct ButtonCapture;

  std::vector<std::shared_ptr<PlotSeries>> series() const;
  // What each child is to the plot's frame, by its place among the children: found again only
  // when they change, so that a plot of a hundred thousand labels does not ask each child its
  // class every frame.
  enum ChildRole : std::uint8_t {
    series_role = 1,
    tag_role = 2,
    annotation_role = 4,
    over_series_role = 8,
  };
  const std::vector<std::uint8_t>& child_roles();
  void handle_input(const std::vector<std::shared_ptr<PlotSeries>>& series,
                    const std::vector<PlotItem>& items);
  void handle_legend(const std::vector<std::shared_ptr<PlotSeries>>& series);
  void draw_popups();
  void emit_axes_changed(ChangedAxes changed, bool resized);
  void draw_mouse_position(const PlotLayout& layout) const;
  // The plot's style with the innermost theme's overrides.
  PlotStyle themed_style() const;

  PlotState state_;
  std::optional<PlotLayout> layout_;
  std::optional<LegendGeometry> legend_geometry_;
  std::vector<LegendEntry> legend_entries_;
  PlotAreaWatcher area_watcher_;
  CellFrameCache frame_cache_;
  LabelLayer labels_;
  // Reads the shown annotations into the label layer for `layout`, those that neither changed
  // nor moved since the last frame left as they were read.
  void read_labels(const PlotLayout& layout);
  // Each child's index among the annotations placed this frame, for the annotations placed.
  std::vector<std::uint32_t> label_index_;
  // When the labels were last read: the children's revision, the count of annotation edits,
  // how each pair of axes mapped (by x slot * kAxisSlots + y slot), and the pairs they are on.
  std::optional<std::uint64_t> labels_read_for_;
  std::uint64_t labels_read_at_ = 0;
  std::array<std::optional<std::pair<AxisMapping, AxisMapping>>, kAxisSlots * kAxisSlots>
      read_spaces_;
  std::vector<std::size_t> label_slots_;
  // The children's revision at which the labels the layer left out were last marked not drawn.
  std::optional<std::uint64_t> left_out_marked_at_;
  // The children the frame draws, in drawing order, with their label indices (the largest value
  // for none); the storage stays between frames.
  std::vector<std::pair<std::shared_ptr<gui::Item>, std::uint32_t>> frame_children_;
  std::vector<std::uint8_t> child_roles_;
  std::optional<std::uint64_t> roles_revision_;  // the children's revision they were found at
  // What the last frame laid the plot out in: its frame, themed style, the margins its grid
  // aligned it to, and the font.
  struct Drawn {
    Rect frame;
    PlotStyle style;
    SideMargins aligned;
    const ImFont* font = nullptr;
    float font_size = 0.0f;
  };
  std::optional<Drawn> drawn_;
  // The setup of a frame laid out as `drawn` with the plot area its axes leave (before a grid
  // aligns it), which sets the plot's natural margins.
  PlotSetup setup_in(const Drawn& drawn, const ImGuiTextMeasurer& font);
  const CellFrameCache::Frame& lay_out(PlotSetup setup, const Drawn& drawn,
                                       const ImGuiTextMeasurer& font);
  std::optional<PlotSetup> area_key_;
  std::uint64_t area_font_ = 0;
  Rect area_;
  std::optional<std::pair<ImVec2, ImVec2>> placed_;
  bool in_subplots_ = false;
  SideMargins aligned_x_;
  SideMargins natural_x_;
  bool panning_ = false;
  PlotRegion pan_region_;
  PlotRegion hovered_region_;
  ChangedAxes pending_user_changed_;
  ChangedAxes last_user_changed_;
  std::weak_ptr<PlotSeries> legend_hovered_;
  std::optional<std::size_t> legend_hovered_index_;  // in the legend's entry list
  std::weak_ptr<PlotSeries> legend_pressed_;
  bool legend_dragged_ = false;
  std::weak_ptr<PlotSeries> legend_popup_series_;
  std::optional<AxisSlot> axis_menu_;
  // Invisible buttons: the one under the mouse this frame and the one holding the mouse.
  std::uint64_t hovered_button_ = 0;
  std::uint64_t captured_button_ = 0;
  struct ButtonRect {
    std::uint64_t uid = 0;
    Rect rect;
    bool passes_view_gestures = false;
  };
  std::vector<ButtonRect> button_rects_;  // last frame, in drawing order
  // The boxes of the last frame's axis tags that are handles of a button (ButtonRect::uid):
  // they stand over the plot area and the axes, and take a press there for their button.
  std::vector<ButtonRect> tag_handles_;
  bool tag_handle_under(std::uint64_t button, Point mouse) const;
  // No button, or one that lets the wheel zoom and the double-click fit through.
  bool passes_view_gestures(std::uint64_t button) const;
  std::function<void()> backdrop_copy_;
};

}  // namespace trazzo::plot
