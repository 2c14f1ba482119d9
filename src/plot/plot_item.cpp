#include "plot/plot_item.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ranges>
#include <utility>
#include <variant>

#include <imgui_internal.h>

#include "gui/theme.hpp"
#include "plot/drawable.hpp"
#include "plot/plot_area.hpp"

namespace trazzo::plot {

namespace {

// The plot being drawn; its elements draw only inside it.
thread_local PlotFrameContext* g_frame = nullptr;

class FrameScope {
 public:
  explicit FrameScope(PlotFrameContext& frame) : previous_(g_frame) { g_frame = &frame; }
  ~FrameScope() { g_frame = previous_; }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  PlotFrameContext* previous_;
};

// Series colours in the order series are added, when no theme or item sets one.
constexpr std::array<Rgba, 10> kPalette{{{76, 114, 176, 255},
                                         {221, 132, 82, 255},
                                         {85, 168, 104, 255},
                                         {196, 78, 82, 255},
                                         {129, 114, 179, 255},
                                         {147, 120, 96, 255},
                                         {218, 139, 195, 255},
                                         {140, 140, 140, 255},
                                         {204, 185, 116, 255},
                                         {100, 181, 205, 255}}};

std::optional<double> themed_float(int var) {
  if (auto v = gui::current_plot_style(var)) {
    if (const float* f = std::get_if<float>(&*v)) return *f;
  }
  return std::nullopt;
}

std::optional<Point> themed_pair(int var) {
  if (auto v = gui::current_plot_style(var)) {
    if (const ImVec2* p = std::get_if<ImVec2>(&*v)) return Point{p->x, p->y};
    if (const float* f = std::get_if<float>(&*v)) return Point{*f, *f};
  }
  return std::nullopt;
}

std::optional<Rgba> themed_color(int role) {
  if (auto c = gui::current_plot_color(role)) return from_imgui_color(*c);
  return std::nullopt;
}

Rect to_rect(ImVec2 a, ImVec2 b) { return {a.x, a.y, b.x, b.y}; }

// Edits of annotations so far, of every plot (UI thread).
std::uint64_t g_annotation_edits = 0;

// A child that is no annotation placed by the label layer this frame.
constexpr std::uint32_t kNotPlaced = std::numeric_limits<std::uint32_t>::max();

constexpr std::array<const char*, kAxisSlots> kAxisNames{"X1", "X2", "X3", "Y1", "Y2", "Y3"};

// Whether a line through (x, y) draws anything: two neighbouring points with numbers.
bool joins_points(const SeriesData& d) {
  const std::size_t n = std::min(d.x.size(), d.y.size());
  bool previous = false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool here = !std::isnan(d.x[i]) && !std::isnan(d.y[i]);
    if (here && previous) return true;
    previous = here;
  }
  return false;
}

}  // namespace

// ---- elements ----

void PlotElement::draw_content() {
  if (!g_frame) return;  // outside a plot: not drawn
  draw_in_plot(*g_frame);
  const Rect& area = g_frame->layout.plot_area;
  gui::ItemState next;
  next.visible = true;
  next.rect = {ImVec2(static_cast<float>(area.x0), static_cast<float>(area.y0)),
               ImVec2(static_cast<float>(area.x1), static_cast<float>(area.y1))};
  finish_state(next);
}

PlotSeries::PlotSeries(ItemKind kind, std::string label)
    : PlotElement(std::move(label)), kind_(kind) {}

void PlotSeries::set_data(std::shared_ptr<const SeriesData> data) {
  const bool same = data == data_ || (data && data_ && *data == *data_);
  if (same) return;
  data_ = std::move(data);
  joins_points_ = data_ && joins_points(*data_);
  note_content_change();
}

void PlotSeries::adopt_gpu_copy(std::shared_ptr<GpuSeries> copy,
                                std::shared_ptr<const SeriesData> values) {
  if (!copy) return;
  gpu_scales_ = {copy->x_scale(), copy->y_scale()};
  gpu_ = std::move(copy);
  gpu_adopted_ = true;
  gpu_data_ = std::move(values);
}

void PlotSeries::release_hooks() {
  PlotElement::release_hooks();
  legend_hooks = {};
  legend_toggle = nullptr;
  legend_drag_source.reset();
  build_legend_popup = nullptr;
}

void PlotSeries::make_legend_popup() {
  if (auto build = std::exchange(build_legend_popup, nullptr)) build(*this);
}

void PlotSeries::set_xy(std::vector<double> x, std::vector<double> y) {
  set_data(std::make_shared<const SeriesData>(SeriesData{std::move(x), std::move(y), {}}));
}

void PlotShadedLine::set_band(std::vector<double> x, std::vector<double> y1,
                              std::vector<double> y2) {
  set_data(
      std::make_shared<const SeriesData>(SeriesData{std::move(x), std::move(y1), std::move(y2)}));
}

void PlotInfLines::set_values(std::vector<double> values) {
  set_data(std::make_shared<const SeriesData>(SeriesData{std::move(values), {}, {}}));
}

PlotItem PlotSeries::description(std::size_t palette_index) const {
  gui::ThemeScope scope(theme.get());
  PlotItem item;
  item.kind = kind_;
  item.label = label();
  item.legend_note = legend_note;
  item.x_axis = x_axis;
  item.y_axis = y_axis;
  item.show = show();
  item.enabled = enabled();
  item.no_legend = no_legend;
  item.data = data_ ? data_ : std::make_shared<const SeriesData>();
  item.fit_bounds = fit_bounds;
  item.color =
      color.value_or(themed_color(kColorLine).value_or(kPalette[palette_index % kPalette.size()]));
  item.fill = fill ? fill : themed_color(kColorFill);
  item.line_weight = line_weight.value_or(themed_float(kStyleLineWeight).value_or(1.0));
  item.marker_size = marker_size.value_or(themed_float(kStyleMarkerSize).value_or(4.0));
  item.stairs = stairs_;
  item.horizontal = horizontal_;
  return item;
}

void PlotSeries::draw_in_plot(PlotFrameContext& frame) {
  if (!enabled() || !data_) return;
  PlotItem item = description(palette_index_);
  drawn_style_ = DrawnStyle{item.color, item.line_weight};
  if (highlighted_) item.line_weight *= 2;
  const PlotLayout& layout = frame.layout;
  if (kind_ == ItemKind::Scatter || kind_ == ItemKind::InfLines) {
    // Few points in practice (markers of events, guide lines): drawn through the draw list.
    DrawList list;
    draw_item(layout, item, frame.fill_alpha, list);
    draw_to_imgui(list, frame.draw_list, frame.font);
    return;
  }
  // A line with nowhere to draw (something else shows it) needs no GPU copy either; nor does
  // one that joins no two points (a stand-in spanning values drawn elsewhere), whose copy then
  // stays for the values when they come back.
  if (kind_ != ItemKind::ShadedLine &&
      ((frame.line_clip && frame.line_clip->empty()) || !joins_points_))
    return;
  const PlotSpace space = plot_space(layout, x_axis, y_axis);
  if (!gpu_) gpu_ = std::make_shared<GpuSeries>();
  const std::pair scales{space.x.scale, space.y.scale};
  if (gpu_data_.lock() != data_ || gpu_scales_ != scales) {
    if (gpu_adopted_) {
      gpu_ = std::make_shared<GpuSeries>();
      gpu_adopted_ = false;
    }
    if (kind_ == ItemKind::ShadedLine) {
      gpu_->set_band(data_->x, data_->y, data_->y2, scales.first, scales.second);
    } else {
      gpu_->set_line(data_->x, data_->y, kind_ == ItemKind::Stairs ? stairs_ : StairsMode::None,
                     scales.first, scales.second);
    }
    gpu_data_ = data_;
    gpu_scales_ = scales;
  }
  GpuDraw draw{gpu_, space.x, space.y, item.color, item.line_weight, 0, gpu_->vertex_count()};
  const Rect& r = layout.plot_area;
  if (kind_ == ItemKind::ShadedLine) {
    draw.color = item.fill.value_or(alpha_mul(item.color, frame.fill_alpha));
    add_gpu_draw(frame.draw_list, to_imvec({r.x0, r.y0}), to_imvec({r.x1, r.y1}), std::move(draw));
    return;
  }
  if (!frame.line_clip) {
    std::tie(draw.first, draw.last) =
        gpu_->visible_range(space.x.min, space.x.max, std::abs(space.x.pix_max - space.x.pix_min));
    add_gpu_draw(frame.draw_list, to_imvec({r.x0, r.y0}), to_imvec({r.x1, r.y1}), std::move(draw));
    return;
  }
  for (const Rect& clip : *frame.line_clip) {
    // Only the points over the clip's columns go to the GPU.
    const double left = space.x.from_px(clip.x0), right = space.x.from_px(clip.x1);
    std::tie(draw.first, draw.last) =
        gpu_->visible_range(std::min(left, right), std::max(left, right), clip.width());
    add_gpu_draw(frame.draw_list, to_imvec({clip.x0, clip.y0}), to_imvec({clip.x1, clip.y1}), draw);
  }
}

void PlotSeries::draw_legend_popup() { draw_children(); }

PlotAnnotation::PlotAnnotation(std::string text)
    : PlotElement(std::move(text)), changed_at_(++g_annotation_edits) {}

std::uint64_t PlotAnnotation::edits() { return g_annotation_edits; }

void PlotAnnotation::mark_changed() { changed_at_ = ++g_annotation_edits; }

void PlotAnnotation::set_axes(AxisSlot x, AxisSlot y) {
  if (x_axis == x && y_axis == y) return;
  x_axis = x;
  y_axis = y;
  mark_changed();
}

Annotation PlotAnnotation::annotation(const PlotLayout& layout) const {
  Annotation out;
  annotation_in(plot_space(layout, x_axis, y_axis), out);
  return out;
}

void PlotAnnotation::annotation_in(const PlotSpace& space, Annotation& out) const {
  out.anchor = space.to_px({x_, y_});
  out.text.assign(display_label());
  out.bg = bg_;
  out.offset = offset_;
  out.clamp = clamp_;
  out.gives_way = gives_way_;
  out.keep_inside = keep_inside_;
}

void PlotAnnotation::draw_in_plot(PlotFrameContext& frame) {
  const PlotStyle& style = frame.layout.style;
  DrawList& list = frame.annotation_list;
  list.clear();
  if (frame.labels && frame.label) {
    const auto* shown = frame.labels->shown(*frame.label);
    if (!shown) return;
    list.push_clip(frame.layout.plot_area);
    draw_placed_annotation(frame.labels->annotation(*frame.label), shown->text, shown->box,
                           style.annotation_padding, style.inlay_text, list);
    list.pop_clip();
  } else {
    const Annotation a = annotation(frame.layout);
    draw_annotations({&a, 1}, style.annotation_padding, style.inlay_text, frame.layout.plot_area,
                     frame.font, list, &frame.placed_labels);
  }
  draw_to_imgui(list, frame.draw_list, frame.font);
}

// ---- plot ----

Plot::Plot(std::string label) : gui::Item(std::move(label)) { state_.label = this->label(); }

Plot::~Plot() = default;

void Plot::place(ImVec2 min, ImVec2 max, bool in_subplots) {
  placed_ = {min, max};
  in_subplots_ = in_subplots;
}

std::vector<std::shared_ptr<PlotSeries>> Plot::series() const {
  std::vector<std::shared_ptr<PlotSeries>> out;
  for (const auto& child : children()) {
    if (auto s = std::dynamic_pointer_cast<PlotSeries>(child)) out.push_back(std::move(s));
  }
  return out;
}

const std::vector<std::uint8_t>& Plot::child_roles() {
  if (roles_revision_ == children_revision() && child_roles_.size() == children().size())
    return child_roles_;
  child_roles_.clear();
  for (const auto& child : children()) {
    std::uint8_t role = 0;
    if (const auto* element = dynamic_cast<const PlotElement*>(child.get())) {
      if (dynamic_cast<const PlotSeries*>(element)) role |= series_role;
      if (dynamic_cast<const AxisTag*>(element)) role |= tag_role;
      if (dynamic_cast<const PlotAnnotation*>(element)) role |= annotation_role;
      if (element->drawn_over_series()) role |= over_series_role;
    }
    child_roles_.push_back(role);
  }
  roles_revision_ = children_revision();
  return child_roles_;
}

void Plot::draw_mouse_position(const PlotLayout& layout) const {
  const Point mouse = to_point(ImGui::GetIO().MousePos);
  const Rect& area = layout.plot_area;
  if (state_.no_mouse_pos || !gui::Item::state().hovered || !area.contains(mouse)) return;
  const std::string text = mouse_position_text(state_, area, mouse);
  if (text.empty()) return;
  // In the lower right corner, clear of the frame by the readout padding.
  constexpr double kPadding = 10.0;
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 pos{static_cast<float>(area.x1 - kPadding) - size.x,
                   static_cast<float>(area.y1 - kPadding) - size.y};
  // Over the picture of the plot, which a frame that only moves the pointer need not draw again.
  gui::pointer_layer(uid()).AddText(pos, to_imgui_color(layout.style.inlay_text), text.c_str());
}

Point Plot::fit_padding() const {
  // Read from the item tree rather than the theme stack, so that fits made outside a frame
  // (after a drop or a load) pad as the plot's own double-click does.
  for (const gui::Item* item = this; item; item = item->parent()) {
    if (!item->theme) continue;
    for (const auto& [var, value] : item->theme->plot_styles | std::views::reverse) {
      if (var != kStyleFitPadding) continue;
      if (const ImVec2* p = std::get_if<ImVec2>(&value)) return {p->x, p->y};
      if (const float* f = std::get_if<float>(&value)) return {*f, *f};
    }
  }
  return {};
}

bool Plot::fit_axis(AxisSlot slot, const DataExtent& extent) {
  const Point padding = fit_padding();
  return state_.axis(slot).fit(extent, is_vertical(slot) ? padding.y : padding.x);
}

PlotStyle Plot::themed_style() const {
  PlotStyle s = state_.style;
  const auto set = [](Rgba& target, int role) {
    if (auto c = themed_color(role)) target = *c;
  };
  set(s.frame_bg, kColorFrameBg);
  set(s.plot_bg, kColorPlotBg);
  set(s.plot_border, kColorPlotBorder);
  set(s.legend_bg, kColorLegendBg);
  if (auto c = themed_color(kColorLegendBorder)) s.legend_border = *c;
  set(s.legend_text, kColorLegendText);
  set(s.title_text, kColorTitleText);
  set(s.inlay_text, kColorInlayText);
  set(s.axis_text, kColorAxisText);
  if (auto c = themed_color(kColorAxisGrid)) s.axis_grid = *c;
  if (auto c = themed_color(kColorAxisTick)) s.axis_tick = *c;
  if (auto p = themed_pair(kStylePlotPadding)) s.plot_padding = *p;
  if (auto p = themed_pair(kStyleLabelPadding)) s.label_padding = *p;
  if (auto p = themed_pair(kStyleLegendPadding)) s.legend_padding = *p;
  return s;
}

PlotSetup Plot::setup_in(const Drawn& drawn, const ImGuiTextMeasurer& font) {
  const Rect& frame = drawn.frame;
  PlotSetup setup = state_.setup(frame, layout_ ? layout_->plot_area : frame, in_subplots_);
  setup.style = drawn.style;
  // The plot area follows from the room the axes take: laid out again only when the cell changed.
  if (!area_key_ || !(*area_key_ == setup) || area_font_ != font.generation()) {
    area_key_ = setup;
    area_font_ = font.generation();
    area_ = layout_in_frame(setup, font).plot_area;
  }
  setup.plot_area = area_;
  natural_x_ = {area_.x0 - frame.x0, frame.x1 - area_.x1};
  return setup;
}

const CellFrameCache::Frame& Plot::lay_out(PlotSetup setup, const Drawn& drawn,
                                           const ImGuiTextMeasurer& font) {
  if (in_subplots_) {
    const Rect& frame = drawn.frame;
    setup.plot_area.x0 = std::min(std::max(area_.x0, frame.x0 + drawn.aligned.left), area_.x1);
    setup.plot_area.x1 =
        std::max(std::min(area_.x1, frame.x1 - drawn.aligned.right), setup.plot_area.x0);
  }
  return frame_cache_.get(setup, legend_entries_, font, font.generation());
}

std::optional<PlotLayout> Plot::next_layout() {
  if (!drawn_ || !ImGui::GetCurrentContext()) return layout_;
  // A font atlas built again since (a new scale) holds other fonts: the next frame lays out anew.
  const ImVector<ImFont*>& fonts = ImGui::GetIO().Fonts->Fonts;
  if (std::find(fonts.begin(), fonts.end(), drawn_->font) == fonts.end()) return layout_;
  const ImGuiTextMeasurer font(drawn_->font, drawn_->font_size);
  Drawn next = *drawn_;
  const PlotSetup setup = setup_in(next, font);
  // The grid gives the cell the room its own axes need, when no other cell of its column needs
  // more.
  next.aligned = natural_x_;
  return lay_out(setup, next, font).layout;
}

void Plot::draw_content() {
  state_.label = label();
  // The frame: placed by a grid, else the room the window gives.
  ImVec2 min = ImGui::GetCursorScreenPos();
  ImVec2 max;
  if (placed_) {
    std::tie(min, max) = *placed_;
    placed_.reset();  // a grid places its cells every frame
    ImGui::SetCursorScreenPos(min);
  } else {
    in_subplots_ = false;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = size.x > 0 ? size.x : std::max(1.0f, avail.x + size.x);
    const float h = size.y > 0 ? size.y : std::max(1.0f, avail.y + size.y);
    max = {min.x + w, min.y + h};
  }
  const ImVec2 frame_size{std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)};
  ImGui::InvisibleButton(imgui_label().c_str(), frame_size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  ImGui::SetItemAllowOverlap();
  capture_widget_state();

  const ImGuiTextMeasurer font;
  const double fill_alpha = themed_float(kStyleFillAlpha).value_or(0.25);
  // The children with their roles, whose roles are found again after the input and the
  // owner's hook in case they changed the children. Only reads pass over them all; those that
  // draw are held while they draw, and what their own draw code changes shows in the next frame.
  const auto& children = this->children();
  const auto& roles = child_roles();
  const auto take_changed_children = [&] {
    if (roles_revision_ != children_revision()) child_roles();
  };
  std::vector<std::shared_ptr<PlotSeries>> all_series;
  for (std::size_t i = 0; i < children.size(); ++i)
    if (roles[i] & series_role)
      all_series.push_back(std::static_pointer_cast<PlotSeries>(children[i]));
  std::vector<PlotItem> items;
  items.reserve(all_series.size());
  for (std::size_t i = 0; i < all_series.size(); ++i) {
    all_series[i]->palette_index_ = i;
    items.push_back(all_series[i]->description(i));
  }

  handle_input(all_series, items);
  take_changed_children();

  // Axis tags come from the tag elements, in child order.
  for (int i = 0; i < kAxisSlots; ++i) state_.axis(static_cast<AxisSlot>(i)).tags.clear();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!(roles[i] & tag_role)) continue;
    if (const auto* tag = static_cast<const AxisTag*>(children[i].get()); tag->show()) {
      state_.axis(tag->axis).tags.push_back(
          AxisTagMark{tag->coord, std::string(tag->display_label()), tag->bg, true, tag->handle});
    }
  }

  const Rect frame = to_rect(min, {min.x + frame_size.x, min.y + frame_size.y});
  legend_entries_ = plot::legend_entries(items, fill_alpha);
  drawn_ = Drawn{frame, themed_style(), aligned_x_, font.font(), font.size()};
  aligned_x_ = {};  // a grid aligns its cells every frame
  const PlotSetup setup = setup_in(*drawn_, font);
  const CellFrameCache::Frame& cell = lay_out(setup, *drawn_, font);
  layout_ = cell.layout;
  legend_geometry_ = plot::legend_geometry(cell.layout, setup.legend, legend_entries_, font);
  tag_handles_.clear();
  const auto is_handle = [](const AxisTagMark& tag) { return tag.handle != 0; };
  if (std::any_of(cell.layout.axes.begin(), cell.layout.axes.end(), [&](const auto& axis) {
        return axis && std::any_of(axis->tags.begin(), axis->tags.end(), is_handle);
      })) {
    for (const PlacedAxisTag& placed : place_axis_tags(cell.layout, font))
      if (is_handle(*placed.tag)) tag_handles_.push_back({placed.tag->handle, placed.box});
  }
  const bool resized = area_watcher_.resized(cell.layout.plot_area);

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  draw_to_imgui(cell.decorations.under_items, dl, font);
  if (backdrop_copy_) add_gpu_read(dl, std::exchange(backdrop_copy_, {}));
  const Rect& area = cell.layout.plot_area;
  button_rects_.clear();
  {
    PlotFrameContext frame{*this,        cell.layout, dl,           font, fill_alpha,
                           std::nullopt, nullptr,     std::nullopt, {},   {}};
    FrameScope scope(frame);
    push_clip(dl, area);
    if (before_items) before_items(frame);
    take_changed_children();
    read_labels(cell.layout);
    labels_.place(cell.layout.style.annotation_padding, area, font, font.generation());
    frame.labels = &labels_;
    // The labels left out were marked not drawn in a frame before, when the same children
    // showed the same labels; nothing has drawn them since.
    const bool left_out_marked = labels_.unchanged() && left_out_marked_at_ == roles_revision_;
    left_out_marked_at_ = roles_revision_;
    for (const bool over : {false, true})
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (static_cast<bool>(roles[i] & over_series_role) != over) continue;
        // A label the layer leaves out draws nothing: it is not drawn this frame.
        const std::uint32_t k = label_index_[i];
        if (k != kNotPlaced && !labels_.shown(k)) {
          if (!left_out_marked) static_cast<PlotAnnotation&>(*children[i]).mark_not_drawn();
          continue;
        }
        frame_children_.emplace_back(children[i], k);
      }
    for (const auto& [child, k] : frame_children_) {
      if (k != kNotPlaced) frame.label = k;
      child->draw();
      frame.label.reset();
    }
    frame_children_.clear();  // the storage stays for the next frame; the children go
    dl.PopClipRect();
  }
  draw_to_imgui(cell.decorations.over_items, dl, font);
  draw_to_imgui(cell.decorations.on_top, dl, font);
  draw_mouse_position(cell.layout);
  if (legend_hovered_index_ && legend_hovered_.lock() && legend_geometry_) {
    // A light wash over the hovered entry.
    const auto& g = *legend_geometry_;
    for (std::size_t k = 0; k < g.order.size(); ++k) {
      if (g.order[k] != *legend_hovered_index_) continue;
      const Rect& e = g.entries[k];
      dl.AddRectFilled(to_imvec({e.x0, e.y0}), to_imvec({e.x1, e.y1}), IM_COL32(255, 255, 255, 40));
    }
  }
  draw_popups();

  last_user_changed_ = pending_user_changed_;
  emit_axes_changed(pending_user_changed_, resized);
  pending_user_changed_.reset();
}

void Plot::read_labels(const PlotLayout& layout) {
  const auto& children = this->children();
  const auto& roles = child_roles_;
  // Each pair of axes maps as it did when the labels were last read, or not.
  constexpr auto slots = static_cast<std::size_t>(kAxisSlots);
  std::array<std::optional<PlotSpace>, slots * slots> spaces;
  std::array<std::optional<bool>, slots * slots> same_space;
  const auto space_of = [&](std::size_t slot, AxisSlot x, AxisSlot y) -> const PlotSpace& {
    auto& space = spaces[slot];
    if (!space) {
      space = plot_space(layout, x, y);
      auto& read = read_spaces_[slot];
      same_space[slot] = read && read->first == space->x && read->second == space->y;
      read = std::pair{space->x, space->y};
    }
    return *space;
  };
  // The same children showing since a read that ended (not one that threw midway): each shown
  // annotation has the index it had.
  const bool same_children = std::exchange(labels_read_for_, std::nullopt) == roles_revision_;
  const std::uint64_t read_at = labels_read_at_;
  labels_read_at_ = PlotAnnotation::edits();
  if (same_children && read_at == labels_read_at_) {
    // No annotation changed: only a pair of axes that maps anew moves its labels.
    bool moved = false;
    for (const std::size_t slot : label_slots_) {
      space_of(slot, static_cast<AxisSlot>(slot / slots), static_cast<AxisSlot>(slot % slots));
      moved = moved || !*same_space[slot];
    }
    if (!moved) {
      labels_.keep_all();
      labels_read_for_ = roles_revision_;
      return;
    }
  }
  Annotation label;
  label_index_.assign(children.size(), kNotPlaced);
  label_slots_.clear();
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!(roles[i] & annotation_role)) continue;
    const auto* note = static_cast<const PlotAnnotation*>(children[i].get());
    if (!note->show()) continue;
    const std::size_t slot =
        static_cast<std::size_t>(note->x_axis) * slots + static_cast<std::size_t>(note->y_axis);
    const PlotSpace& space = space_of(slot, note->x_axis, note->y_axis);
    if (std::find(label_slots_.begin(), label_slots_.end(), slot) == label_slots_.end())
      label_slots_.push_back(slot);
    if (same_children && *same_space[slot] && note->changed_at() <= read_at && labels_.can_keep()) {
      label_index_[i] = static_cast<std::uint32_t>(labels_.keep());
      continue;
    }
    note->annotation_in(space, label);
    label_index_[i] = static_cast<std::uint32_t>(labels_.add(note, label));
  }
  labels_read_for_ = roles_revision_;
}

void Plot::handle_input(const std::vector<std::shared_ptr<PlotSeries>>& all_series,
                        const std::vector<PlotItem>& items) {
  if (!layout_) return;
  const ImGuiIO& io = ImGui::GetIO();
  const Point mouse = to_point(io.MousePos);
  const bool hovered = gui::Item::state().hovered;
  const Rect& area = layout_->plot_area;

  // Invisible buttons of the last frame: the front-most under the mouse takes it. The tags
  // that are handles of buttons are drawn over everything else.
  hovered_button_ = 0;
  if (hovered && !captured_button_) {
    for (auto tag = tag_handles_.rbegin(); tag != tag_handles_.rend() && !hovered_button_; ++tag)
      if (tag->rect.contains(mouse)) hovered_button_ = tag->uid;
  }
  if (hovered && area.contains(mouse) && !captured_button_ && !hovered_button_) {
    std::vector<Rect> rects;
    for (const auto& button : button_rects_) rects.push_back(button.rect);
    if (auto k = button_under(rects, mouse)) hovered_button_ = button_rects_[*k].uid;
  }
  if (captured_button_ && !ImGui::IsAnyMouseDown()) captured_button_ = 0;
  if (hovered_button_ &&
      (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2))) {
    captured_button_ = hovered_button_;
  }

  ChangedAxes changed;
  handle_legend(all_series);
  const bool over_legend = legend_geometry_ && legend_geometry_->box.contains(mouse) &&
                           !legend_geometry_->entries.empty();
  const PlotRegion region = region_at(*layout_, mouse);
  hovered_region_ = hovered && !over_legend ? region : PlotRegion{};
  const bool free = hovered && !over_legend && !hovered_button_ && !captured_button_;
  const bool view_gestures = hovered && !over_legend && passes_view_gestures(hovered_button_) &&
                             passes_view_gestures(captured_button_);

  if (!ImGui::IsMouseDown(0)) panning_ = false;
  // Ctrl with the left button is the program's own gesture, not a pan.
  if (free && ImGui::IsMouseClicked(0) && !io.KeyCtrl && (region.plot_area || region.axis)) {
    panning_ = true;
    pan_region_ = region;
  }
  if (const ImVec2 motion = gui::motion_while_held(gui::MouseButton::left);
      panning_ && (motion.x != 0 || motion.y != 0)) {
    changed |= state_.pan(area, pan_region_, {motion.x, motion.y});
  }
  if (view_gestures && io.MouseWheel != 0 && (region.plot_area || region.axis)) {
    changed |= state_.wheel(area, region, mouse, io.MouseWheel > 0);
  }
  if (view_gestures && ImGui::IsMouseDoubleClicked(0) && (region.plot_area || region.axis)) {
    changed |= state_.fit(region, fit_extents(items, state_), fit_padding());
  }
  if (free && ImGui::IsMouseClicked(1) && region.axis) {
    axis_menu_ = region.axis;
    ImGui::OpenPopup("##axis_menu");
  }
  if (hovered && over_legend && ImGui::IsMouseClicked(1) && !legend_hovered_.lock()) {
    ImGui::OpenPopup("##legend_menu");
  }
  pending_user_changed_ |= changed;
}

bool Plot::tag_handle_under(std::uint64_t button, Point mouse) const {
  return std::any_of(tag_handles_.begin(), tag_handles_.end(), [&](const ButtonRect& tag) {
    return tag.uid == button && tag.rect.contains(mouse);
  });
}

bool Plot::passes_view_gestures(std::uint64_t button) const {
  if (!button) return true;
  return std::any_of(button_rects_.begin(), button_rects_.end(), [&](const ButtonRect& b) {
    return b.uid == button && b.passes_view_gestures;
  });
}

void Plot::handle_legend(const std::vector<std::shared_ptr<PlotSeries>>& all_series) {
  const Point mouse = to_point(ImGui::GetIO().MousePos);
  std::shared_ptr<PlotSeries> under;
  legend_hovered_index_.reset();
  if (gui::Item::state().hovered && legend_geometry_ && !captured_button_) {
    if (auto index = legend_entry_at(*legend_geometry_, mouse);
        index && *index < legend_entries_.size()) {
      legend_hovered_index_ = index;
      // Entries list the shown series with a legend entry, in child order.
      std::size_t k = 0;
      for (const auto& s : all_series) {
        if (!s->show() || !legend_entry(s->label(), s->no_legend, s->enabled(), {})) continue;
        if (k++ == *index) {
          under = s;
          break;
        }
      }
    }
  }
  auto previous = legend_hovered_.lock();
  if (previous != under) {
    if (previous) {
      previous->highlighted_ = false;
      previous->emit(previous->legend_hooks.hover_end, "legend_hover_end");
    }
    if (under) under->emit(under->legend_hooks.hover_begin, "legend_hover_begin");
  }
  if (under) under->highlighted_ = true;
  legend_hovered_ = under;

  if (under) {
    for (int b = 0; b < gui::mouse_button_count; ++b) {
      if (!ImGui::IsMouseClicked(b)) continue;
      const auto button = static_cast<gui::MouseButton>(b);
      under->emit(under->legend_hooks.click, "legend_click", button);
      legend_pressed_ = under;
      legend_dragged_ = false;
      if (button != gui::MouseButton::right) continue;
      under->make_legend_popup();
      if (!under->children().empty()) {
        legend_popup_series_ = under;
        ImGui::OpenPopup("##legend_entry");
      }
    }
  }
  if (auto pressed = legend_pressed_.lock()) {
    if (pressed->legend_drag_source && pressed->legend_drag_source->enabled &&
        ImGui::IsMouseDragging(0) &&
        gui::serve_drag_source(*pressed, *pressed->legend_drag_source,
                               ImGuiDragDropFlags_SourceExtern))
      pressed->emit(pressed->legend_hooks.drag_start, "legend_drag_start");
    if (ImGui::IsMouseDragging(0)) legend_dragged_ = true;
    for (int b = 0; b < gui::mouse_button_count; ++b) {
      if (!ImGui::IsMouseReleased(b)) continue;
      // A left click on the entry (pressed and released there, no drag) shows or hides the item.
      if (b == 0 && pressed == under && !legend_dragged_) {
        if (pressed->legend_toggle)
          pressed->legend_toggle(*pressed, !pressed->enabled());
        else
          pressed->set_enabled(!pressed->enabled());
      }
      pressed->emit(pressed->legend_hooks.release, "legend_release",
                    static_cast<gui::MouseButton>(b));
      legend_pressed_.reset();
    }
  }
}

void Plot::draw_popups() {
  if (ImGui::BeginPopup("##axis_menu")) {
    if (axis_menu_) {
      AxisState& a = state_.axis(*axis_menu_);
      ImGui::TextDisabled("%s", kAxisNames[static_cast<std::size_t>(*axis_menu_)]);
      ImGui::Separator();
      ImGui::MenuItem("Lock Min", nullptr, &a.lock_min);
      ImGui::MenuItem("Lock Max", nullptr, &a.lock_max);
      ImGui::MenuItem("Invert", nullptr, &a.invert);
      bool grid = !a.no_gridlines, marks = !a.no_tick_marks, labels = !a.no_tick_labels;
      if (ImGui::MenuItem("Grid Lines", nullptr, &grid)) a.no_gridlines = !grid;
      if (ImGui::MenuItem("Tick Marks", nullptr, &marks)) a.no_tick_marks = !marks;
      if (ImGui::MenuItem("Tick Labels", nullptr, &labels)) a.no_tick_labels = !labels;
    }
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup("##legend_menu")) {
    struct Place {
      const char* name;
      int location;
    };
    constexpr std::array<Place, 9> kPlaces{{{"North West", kNorth | kWest},
                                            {"North", kNorth},
                                            {"North East", kNorth | kEast},
                                            {"West", kWest},
                                            {"Center", 0},
                                            {"East", kEast},
                                            {"South West", kSouth | kWest},
                                            {"South", kSouth},
                                            {"South East", kSouth | kEast}}};
    LegendConfig chosen = state_.legend;
    for (const Place& p : kPlaces) {
      if (ImGui::MenuItem(p.name, nullptr, chosen.location == p.location))
        chosen.location = p.location;
    }
    ImGui::Separator();
    ImGui::MenuItem("Outside", nullptr, &chosen.outside);
    ImGui::MenuItem("Horizontal", nullptr, &chosen.horizontal);
    ImGui::MenuItem("Sorted", nullptr, &chosen.sorted);
    if (chosen != state_.legend) {
      if (legend_chosen)
        legend_chosen(chosen);
      else
        state_.legend = chosen;
    }
    ImGui::EndPopup();
  }
  if (ImGui::BeginPopup("##legend_entry")) {
    if (auto s = legend_popup_series_.lock()) s->draw_legend_popup();
    ImGui::EndPopup();
  }
}

void Plot::emit_axes_changed(ChangedAxes changed, bool resized) {
  if (!layout_) return;
  const Rect area = layout_->plot_area;
  for (const AxesResizeHandler& handler : axes_resize_handlers) {
    const bool touched = changed.test(static_cast<std::size_t>(handler.x)) ||
                         changed.test(static_cast<std::size_t>(handler.y));
    if (!(touched || resized) || !handler.callback) continue;
    const AxisView xv = axis_view(state_.axis(handler.x), false, area);
    const AxisView yv = axis_view(state_.axis(handler.y), true, area);
    gui::post_item_event(
        weak_from_this(), "axes_resize:" + std::string(display_label()),
        [fn = handler.callback, xv, yv](gui::Item& item) { fn(static_cast<Plot&>(item), xv, yv); });
  }
}

}  // namespace trazzo::plot
