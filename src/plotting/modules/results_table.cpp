#include "plotting/modules/results_table.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "plotting/annotations/markup.hpp"

namespace trazzo::plotting {
namespace {

gui::Item& top_ancestor(gui::Item& item) {
  gui::Item* top = &item;
  while (top->parent()) top = top->parent();
  return *top;
}

float frac(float p, float plot_p, float plot_s, float w) {
  const float span = plot_s - w;
  if (span <= 0) return 0.0f;
  return std::clamp((p - plot_p) / span, 0.0f, 1.0f);
}

// The window's look: no border, the table's rows and header in the plot's background colour,
// so that the table reads as part of the plot.
std::shared_ptr<gui::Theme> overlay_theme() {
  const auto bg = theme_role_color("plot_bg");
  const ImVec4 plot_bg{bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, bg.a / 255.0f};
  auto theme = std::make_shared<gui::Theme>();
  theme->color(ImGuiCol_Border, {0, 0, 0, 0})
      .color(ImGuiCol_TableHeaderBg, plot_bg)
      .color(ImGuiCol_TableRowBg, plot_bg)
      .color(ImGuiCol_TableRowBgAlt, plot_bg);
  return theme;
}

}  // namespace

gui::Rect inner_area(const plot::Plot& plot) {
  if (const auto& layout = plot.layout()) {
    const auto& a = layout->plot_area;
    return {{static_cast<float>(a.x0), static_cast<float>(a.y0)},
            {static_cast<float>(a.x1), static_cast<float>(a.y1)}};
  }
  return plot.state().rect;
}

ImVec2 display_size() {
  return ImGui::GetCurrentContext() ? ImGui::GetIO().DisplaySize : ImVec2(1e9f, 1e9f);
}

ImVec2 overlay_anchor(const gui::Rect& area, ImVec2 pos, ImVec2 size) {
  return {frac(pos.x, area.min.x, area.width(), size.x),
          frac(pos.y, area.min.y, area.height(), size.y)};
}

ImVec2 overlay_pos_from_anchor(const gui::Rect& area, ImVec2 anchor, ImVec2 size) {
  return {area.min.x + anchor.x * std::max(0.0f, area.width() - size.x),
          area.min.y + anchor.y * std::max(0.0f, area.height() - size.y)};
}

ImVec2 docked_overlay_pos(ImVec2 content_pos, ImVec2 content_avail, bool legend_right, ImVec2 size,
                          float top_offset, ImVec2 offset) {
  const float ax = content_pos.x, ay = content_pos.y, aw = content_avail.x, ah = content_avail.y;
  float x = legend_right ? ax + DOCK_PAD_PX : ax + aw - size.x - DOCK_PAD_PX;
  float y = ay + DOCK_PAD_PX + top_offset;
  x = std::max(ax, std::min(x, ax + aw - size.x));
  y = std::max(ay, std::min(y, ay + ah - size.y));
  return {std::nearbyint(x - offset.x), std::nearbyint(y - offset.y)};
}

bool legend_on_right(const plot::Plot& plot) {
  const auto& state = plot.plot_state();
  if (state.no_legend || state.legend.outside) return false;
  const int location = state.legend.location;
  return (location & plot::kEast) && !(location & plot::kWest);
}

ResultsTable::ResultsTable(plot::Plot& host, std::vector<std::string> labels,
                           std::shared_ptr<const TableRows> rows,
                           std::function<void()> on_right_click)
    : host_(&host), rows_(std::move(rows)) {
  window_ = std::make_shared<gui::Window>(fmt::format("##stats_plot_{}", host.uid()));
  window_->no_title_bar = true;
  window_->no_move = true;
  window_->no_resize = true;
  window_->no_scrollbar = true;
  window_->no_background = true;
  window_->no_focus_on_appearing = true;
  window_->extra_flags = ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  window_->hover_cursor = ImGuiMouseCursor_ResizeAll;
  window_->theme = overlay_theme();
  measure_theme_ = std::make_shared<gui::Theme>();
  measure_theme_->style(ImGuiStyleVar_Alpha, 0.0f);

  std::vector<gui::TableColumn> columns;
  for (auto& label : labels) columns.push_back({std::move(label)});
  table_ = window_->add<gui::Table>(std::move(columns), "##stats_table");
  table_->row_background = true;
  table_->extra_flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
  fill(*rows_);
  auto tooltip = window_->add<gui::Tooltip>();
  tooltip->target = window_;
  tooltip->add<gui::Text>("Drag to move. Right-click for analysis settings");

  std::vector<std::string> estimate_labels;
  for (const auto& column : table_->columns) estimate_labels.push_back(column.label);
  state_.est_size = {static_cast<float>(table_window_width(estimate_labels, *rows_)),
                     static_cast<float>(table_window_height(*rows_))};
  const auto area = inner_area(host);
  const ImVec2 start{std::nearbyint(area.min.x + DOCK_PAD_PX),
                     std::nearbyint(area.min.y + DOCK_PAD_PX)};
  state_.saved_pos = start;
  state_.awaiting_rows = rows_ == pending_rows();
  state_.awaiting_until = core::ui_now() + AWAIT_ROWS_S;
  window_->set_pos(start);
  window_->set_size(state_.est_size);
  table_->theme = measure_theme_;

  std::weak_ptr<gui::Item> weak_window = window_;
  window_->hooks.drag.add([this, weak_window](gui::Item&, gui::MouseButton button, ImVec2 delta) {
    if (button == gui::MouseButton::left && !weak_window.expired()) on_dragging(delta);
  });
  window_->hooks.drag_end.add([this, weak_window](gui::Item&, gui::MouseButton button, ImVec2) {
    if (button == gui::MouseButton::left && !weak_window.expired()) on_dragged();
  });
  window_->hooks.click.add(
      [on_right_click = std::move(on_right_click)](gui::Item&, gui::MouseButton button) {
        if (button == gui::MouseButton::right && on_right_click) on_right_click();
      });
  window_->hooks.render.add([this, weak_window](gui::Item&) {
    if (weak_window.expired()) return;
    pass_pointer_beside_table();
    update_position(core::ui_now());
  });
  top_ancestor(host).attach(window_);
}

ResultsTable::~ResultsTable() {
  window_->release_hooks();
  window_->remove();
}

void ResultsTable::fill(const TableRows& rows) {
  table_->clear_children();
  for (const auto& row : rows) {
    auto table_row = table_->add<gui::TableRow>();
    for (std::size_t i = 0; i < row.size() && i < table_->columns.size(); ++i)
      table_row->add<gui::Text>(row[i]);
  }
}

void ResultsTable::set_content(std::vector<std::string> labels,
                               std::optional<std::string> first_header,
                               std::shared_ptr<const TableRows> rows,
                               const std::vector<std::string>& estimate_labels) {
  if (first_header && !first_header->empty() && !labels.empty()) labels.front() = *first_header;
  table_->columns.clear();
  for (auto& label : labels) table_->columns.push_back({std::move(label)});
  rows_ = std::move(rows);
  fill(*rows_);
  window_->theme = overlay_theme();  // the active theme's colours

  const ImVec2 size{static_cast<float>(table_window_width(estimate_labels, *rows_)),
                    static_cast<float>(table_window_height(*rows_))};
  window_->set_size(size);
  const float old_width = state_.est_size.x > 0 ? state_.est_size.x : size.x;
  state_.est_size = size;
  if (size.x > old_width && state_.docked && !state_.measuring && state_.saved_pos &&
      !legend_on_right(*host_)) {
    // Keep the right edge of a right-docked table still while it grows.
    float ratio = 1.0f;
    const auto& drawn = table_->state();
    if (drawn.visible && drawn.rect.width() > 1 && old_width > 0)
      ratio = std::min(1.0f, drawn.rect.width() / old_width);
    const float shift = std::nearbyint((size.x - old_width) * ratio + 8);
    place({state_.saved_pos->x - shift, state_.saved_pos->y});
  }
  state_.table_full_size.reset();
  state_.content_changed = true;
  state_.content_settling.reset();
  state_.awaiting_rows = false;
  if (!table_->state().visible) state_.measured_size.reset();
}

bool ResultsTable::content_settled(double now) {
  if (!state_.content_changed) return true;
  const ImVec2 size = table_->state().rect.size();
  auto& seen = state_.content_settling;
  if (!seen || seen->first.x != size.x || seen->first.y != size.y) seen = std::pair{size, now};
  if (now - seen->second < MEASURE_SETTLE_S) {
    gui::ui::wake();  // the frame that finds it settled
    return false;
  }
  if (size.x <= 1) return false;  // not drawn yet: its next frame looks again
  state_.content_changed = false;
  state_.table_full_size.reset();
  return true;
}

std::vector<std::string> ResultsTable::headers() const {
  std::vector<std::string> out;
  for (const auto& column : table_->columns) out.push_back(column.label);
  return out;
}

TableRows ResultsTable::shown_rows() const {
  TableRows out;
  for (const auto& row : table_->children()) {
    TableRow cells;
    for (const auto& cell : row->children()) cells.push_back(cell->label());
    out.push_back(std::move(cells));
  }
  return out;
}

void ResultsTable::refresh_colors() { window_->theme = overlay_theme(); }

void ResultsTable::pass_pointer_beside_table() {
  // The window keeps room around the table to lay it out; only the table itself is the drag
  // and right-click surface, so that the next cell and the plot's own gestures stay reachable
  // beside it. Switched only while no button is held: a gesture keeps the surface it began on.
  // Only the room beside the table lets the pointer through: a pointer that comes from outside
  // the window straight onto the table, pressing in that same frame, still meets the table.
  if (state_.dragging || ImGui::IsAnyMouseDown()) return;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const auto& drawn = table_->state();
  const bool over_table = drawn.visible && drawn.rect.contains(mouse);
  if (window_->state().rect.contains(mouse) && !over_table)
    window_->extra_flags |= ImGuiWindowFlags_NoMouseInputs;
  else
    window_->extra_flags &= ~ImGuiWindowFlags_NoMouseInputs;
}

void ResultsTable::place(ImVec2 pos) {
  if (state_.saved_pos && state_.saved_pos->x == pos.x && state_.saved_pos->y == pos.y) return;
  state_.saved_pos = pos;
  window_->set_pos(pos);
  gui::ui::wake();
}

ImVec2 ResultsTable::table_size() const {
  const auto& drawn = table_->state();
  if (drawn.visible && drawn.rect.width() > 1 && drawn.rect.height() > 1) return drawn.rect.size();
  if (state_.measured_size) return *state_.measured_size;
  return state_.est_size;
}

ImVec2 ResultsTable::true_table_size() {
  const ImVec2 size = table_->state().rect.size();
  const ImVec2 cached = state_.table_full_size.value_or(ImVec2(0, 0));
  state_.table_full_size = ImVec2(std::max(size.x, cached.x), std::max(size.y, cached.y));
  return *state_.table_full_size;
}

void hide_floating(gui::Window& window, FloatingWindowState& state) {
  if (window.state().visible && !state.docked) {
    const auto p = window.state().rect.min;
    state.saved_pos = ImVec2(std::trunc(p.x), std::trunc(p.y));
  }
  window.set_show(false);
}

void show_floating(gui::Window& window, const FloatingWindowState& state) {
  if (state.saved_pos) window.set_pos(*state.saved_pos);
  window.set_show(true);
}

void ResultsTable::hide() { hide_floating(*window_, state_); }

void ResultsTable::show() {
  show_floating(*window_, state_);
  if (state_.docked && !state_.measuring && !state_.measured_size) begin_measure();
}

void ResultsTable::begin_measure() {
  state_.measuring = true;
  state_.last_measure.reset();
  state_.table_full_size = ImVec2(0, 0);
  table_->theme = measure_theme_;
  const auto area = inner_area(*host_);
  const ImVec2 off = state_.content_offset.value_or(ImVec2(0, 0));
  place({area.min.x + DOCK_PAD_PX - off.x, area.min.y + DOCK_PAD_PX - off.y});
}

void ResultsTable::end_measure() {
  state_.measuring = false;
  table_->theme = nullptr;
  gui::ui::wake();
}

void ResultsTable::update_position(double now) {
  const auto& cell = host_->state();
  if (!window_->show() || cell.rect.width() <= 1 || cell.rect.height() <= 1) return;
  if (state_.measuring && !state_.docked) end_measure();
  const auto& drawn = table_->state();
  if (window_->state().visible && drawn.visible)
    state_.content_offset = ImVec2(drawn.rect.min.x - window_->state().rect.min.x,
                                   drawn.rect.min.y - window_->state().rect.min.y);
  const auto area = inner_area(*host_);
  if (!state_.docked) {
    if (state_.dragging) return;  // the drag places the window
    const ImVec2 size = content_settled(now) ? true_table_size() : table_size();
    if (!state_.anchor) {
      if (window_->state().visible)
        state_.anchor = overlay_anchor(cell.rect, window_->state().rect.min, size);
      return;
    }
    const ImVec2 p = overlay_pos_from_anchor(cell.rect, *state_.anchor, size);
    place({std::trunc(p.x), std::trunc(p.y)});
    return;
  }
  if (state_.measuring) {
    gui::ui::wake();
    const ImVec2 size = drawn.rect.size();
    if (!state_.last_measure || state_.last_measure->first.x != size.x ||
        state_.last_measure->first.y != size.y) {
      state_.last_measure = std::pair{size, now};
      return;
    }
    if (!drawn.visible || size.x <= 1 || now - state_.last_measure->second < MEASURE_SETTLE_S)
      return;
    if (state_.awaiting_rows && now < state_.awaiting_until) return;
  }
  const ImVec2 display = display_size();
  const bool clipped =
      drawn.visible && (drawn.rect.max.x >= display.x - 1 || drawn.rect.max.y >= display.y - 1);
  if (clipped && !state_.measuring) {
    begin_measure();
    return;
  }
  if (drawn.visible && drawn.rect.width() > 1 && drawn.rect.height() > 1)
    state_.measured_size = drawn.rect.size();
  place(docked_overlay_pos(area.min, area.size(), legend_on_right(*host_), table_size(),
                           top_offset ? top_offset() : 0,
                           state_.content_offset.value_or(ImVec2(0, 0))));
  if (state_.measuring) end_measure();
}

void ResultsTable::on_dragging(ImVec2 delta) {
  if (!state_.dragging) {
    state_.dragging = true;
    state_.docked = false;
    state_.start_pos = window_->state().rect.min;
  }
  const auto& host = host_->state().rect;
  const ImVec2 size = true_table_size();
  const ImVec2 display = display_size();
  const float right = std::min(host.max.x, display.x) - size.x;
  const float bottom = std::min(host.max.y, display.y) - size.y;
  const float x = std::max(host.min.x, std::min(state_.start_pos.x + delta.x, right));
  const float y = std::max(host.min.y, std::min(state_.start_pos.y + delta.y, bottom));
  window_->set_pos({std::trunc(x), std::trunc(y)});
  gui::ui::wake();
}

void ResultsTable::on_dragged() {
  state_.dragging = false;
  state_.anchor = overlay_anchor(host_->state().rect, window_->state().rect.min, true_table_size());
}

}  // namespace trazzo::plotting
